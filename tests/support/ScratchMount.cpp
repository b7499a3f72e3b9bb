/*
 * Mounts a private tmpfs of a given size on a fresh temporary folder, then can fill it or make it
 * read-only. The destructor unmounts it and removes the folder, on the failure paths as well.
 */
#include "tests/support/ScratchMount.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ktest {

ScratchMount::ScratchMount(qint64 sizeBytes)
{
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/ktest-mount-XXXXXX"));
    // mkdtemp rewrites the XXXXXX in place, so folder must be a writable buffer.
    if (!::mkdtemp(folder.data())) {
        reason_ = QStringLiteral("no mount point: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    path_ = QFile::decodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
    if (::mount("ktest", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        reason_ = QStringLiteral("mounting a tmpfs is not allowed here (%1)")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::rmdir(folder.constData());
        return;
    }
    mounted_ = true;
}

ScratchMount::~ScratchMount()
{
    // Unmounting fails while a file on it is still open, so the mount is detached lazily instead.
    if (mounted_ && ::umount2(QFile::encodeName(path_).constData(), 0) != 0)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);   // a file still open: detach it
    if (!path_.isEmpty())
        ::rmdir(QFile::encodeName(path_).constData());
}

bool ScratchMount::fill(qint64 leaveBytes)
{
    const QByteArray filler = QFile::encodeName(path_ + QStringLiteral("/.filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    for (;;) {
        struct statvfs fs;
        if (::fstatvfs(fd, &fs) != 0)
            break;
        // Free space counts only blocks an unprivileged writer may use (f_bavail).
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (free <= leaveBytes)
            break;
        // Never writes past leaveBytes: with 10000 free and leaveBytes 6000, the chunk is
        // min(4096, 4000) = 4000 bytes, and the next pass stops.
        const qint64 chunk = qMin<qint64>(block.size(), qMax<qint64>(free - leaveBytes, 1));
        // A failed or empty write, such as ENOSPC, ends the filling.
        if (::write(fd, block.constData(), size_t(chunk)) <= 0)
            break;
    }
    ::close(fd);
    // True even when filling stopped early, as long as the filler file opened.
    return true;
}

bool ScratchMount::remountReadOnly()
{
    return ::mount("ktest", QFile::encodeName(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
}

}  // namespace ktest
