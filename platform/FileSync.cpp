/*
 * Thin wrappers over POSIX and Linux calls that make file-system changes durable. flushToDisk
 * empties Qt's buffer and then runs fdatasync on the descriptor. syncFileSystem and syncFolder
 * open the folder through onFolder and pass its descriptor to syncfs or fsync. exchangePaths calls
 * renameat2 with RENAME_EXCHANGE, relative to the working folder.
 */
#include "platform/FileSync.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens the folder at path, applies call to its descriptor and closes it; true when call returned 0.
bool onFolder(const QString& path, int (*call)(int))
{
    int fd;
    // Retried on EINTR, so a signal arriving during open is not taken for a failure.
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool ok = call(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool flushToDisk(QFileDevice& file)
{
    // Qt's own buffer must be emptied first, because fdatasync only reaches data the kernel
    // already holds.
    if (!file.flush())
        return false;
    const int fd = file.handle();
    if (fd < 0)
        return false;
    int result;
    do
        result = ::fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL;
}

bool syncFileSystem(const QString& path)
{
    return onFolder(path, ::syncfs);
}

bool syncFolder(const QString& path)
{
    return onFolder(path, ::fsync);
}

bool exchangePaths(const QString& a, const QString& b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE) == 0;
}

}  // namespace platform
