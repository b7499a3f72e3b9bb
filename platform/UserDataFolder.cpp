/*
 * Chooses the per-user data and config base folders from environment variables and drops relative
 * XDG variables, so that every reader agrees on them. Only absolute XDG values count.
 */
#include "platform/UserDataFolder.h"

#include <QDir>
#include <QFile>

namespace platform {

namespace {
const char* const dataHome = "XDG_DATA_HOME";
const char* const configHome = "XDG_CONFIG_HOME";
}  // namespace

bool xdgFolderIsSet(const char* variable)
{
    // Unset, empty and relative values all fail this test.
    return qgetenv(variable).startsWith('/');
}

const char* userDataBaseVariable()
{
    // APPDATA is taken as it stands, whether absolute or not.
    if (!qgetenv("APPDATA").isEmpty())
        return "APPDATA";
    return xdgFolderIsSet(dataHome) ? dataHome : "HOME";
}

const char* userConfigBaseVariable()
{
    return xdgFolderIsSet(configHome) ? configHome : "HOME";
}

QString userDataBase()
{
    const QByteArray variable(userDataBaseVariable());
    QString base = variable == "HOME" ? QDir::homePath() + QStringLiteral("/.local/share")
                                      : QFile::decodeName(qgetenv(variable.constData()));
    // Trailing separators are trimmed but a lone "/" is kept; "/data//" becomes "/data".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

void ignoreRelativeXdgFolders()
{
    for (const char* variable : {dataHome, configHome}) {
        if (!qEnvironmentVariableIsEmpty(variable) && !xdgFolderIsSet(variable))
            qunsetenv(variable);
    }
}

}  // namespace platform
