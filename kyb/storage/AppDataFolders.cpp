#include "storage/AppDataFolders.h"

#include <QDir>

#include "platform/UserDataFolder.h"

namespace {

// base joined with name as a filesystem path joins them: no separator is doubled, an empty base gives name.
// Built in QString, so no conversion goes through the environment's locale.
QString joined(const QString& base, const QString& name)
{
    if (base.isEmpty() || base.endsWith(QLatin1Char('/')))
        return base + name;
    return base + QLatin1Char('/') + name;
}

}  // namespace

QString appDataPath()
{
    const QString path = platform::userDataBase() + QStringLiteral("/Belmo/Kestrune/");
    QDir().mkpath(path);
    return path;
}

std::wstring appDataFolder()
{
    return joined(joined(platform::userDataBase(), QStringLiteral("Belmo")), QStringLiteral("Kestrune"))
        .toStdWString();
}

std::wstring devicesFolder()
{
    return joined(QString::fromStdWString(appDataFolder()), QStringLiteral("Devices")).toStdWString();
}
