/*
 * Names the program's per-user settings file and opens that scope in IniSettingsFormat's format.
 */
#include "platform/DefaultSettings.h"

#include <QStandardPaths>

#include "platform/IniSettingsFormat.h"

namespace platform {

namespace {
const QString organisation = QStringLiteral("Belmo Group");
const QString application = QStringLiteral("Kestrune");
}  // namespace

QString defaultSettingsPath()
{
    // The file sits in the organisation's folder under the generic config location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organisation +
           QLatin1Char('/') + application + QStringLiteral(".conf");
}

QSettings defaultSettings()
{
    return QSettings(IniSettingsFormat::format(), QSettings::UserScope, organisation, application);
}

}  // namespace platform
