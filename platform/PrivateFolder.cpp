/*
 * Makes sure a folder exists and only its owner can use it, and builds the names of two per-user
 * folders below the temporary folder. ensurePrivateFolder creates the folder, then checks the
 * entry itself without following links, and tightens loose modes. The two path builders only
 * compute names: callers must pass them to ensurePrivateFolder before use.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}
}  // namespace

bool ensurePrivateFolder(const QString& path, QString* error, uid_t owner)
{
    // An owner of -1 means the calling process's effective user.
    if (owner == static_cast<uid_t>(-1))
        owner = geteuid();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return fail(error, QStringLiteral("no folder given"));
    // An existing entry (EEXIST) is not an error here; the checks below decide whether it is
    // acceptable. The umask can only clear bits from 0700, so a new folder is never wider.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));

    struct stat info {};
    // lstat rather than stat, so a symbolic link is reported as itself and not as the folder it
    // points to.
    if (::lstat(native.constData(), &info) != 0)
        return fail(error, QStringLiteral("cannot examine %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(info.st_mode))
        return fail(error, QStringLiteral("%1 is a symbolic link").arg(path));
    if (!S_ISDIR(info.st_mode))
        return fail(error, QStringLiteral("%1 is not a folder").arg(path));
    if (info.st_uid != owner)
        return fail(error, QStringLiteral("%1 belongs to another user").arg(path));
    // chmod runs only when group or other bits are set, so a folder already at 0700 is left
    // untouched.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(error, QStringLiteral("cannot restrict %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

QString installerCacheFolderPath()
{
    // The effective user id in the name keeps users who share one temporary folder apart.
    return QDir::tempPath() + QStringLiteral("/Kestrune-") + QString::number(geteuid());
}

QString instanceLockFallbackFolderPath()
{
    return installerCacheFolderPath() + QStringLiteral("-instances");
}

}  // namespace platform
