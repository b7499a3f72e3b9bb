#include "platform/LockFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A lock file is written right after it is made: one still without content after this long was left so.
constexpr qint64 unwrittenLockMs = 2000;
// How long QSettings itself lets a lock stand that it cannot judge by its process.
constexpr qint64 settingsStaleLockMs = 30000;
constexpr int pollMs = 20;

int openNoInterrupt(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The file name of the program that process pid runs ("" when it cannot be read). A program file replaced or
// removed while it runs reads "<path> (deleted)": it still names the same program.
QByteArray programOf(const QString& exeLink)
{
    QByteArray target = QFile::encodeName(QFile::symLinkTarget(exeLink));
    static const QByteArray deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target.mid(target.lastIndexOf('/') + 1);
}

QByteArray lockContent()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + programOf(QStringLiteral("/proc/self/exe")) + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

// What the kernel says of the locks on fd: held by a process, free, or unknown (the file system refuses both
// probes). The flock probe takes a shared lock for a moment; it is tried only on a lock file with content, which
// its maker wrote after taking its own locks.
enum class KernelLock { Held, Free, Unknown };

KernelLock kernelLock(int fd, bool hasContent)
{
    bool answered = false;
    struct flock query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &query) == 0) {
        if (query.l_type != F_UNLCK)
            return KernelLock::Held;
        answered = true;
    }
    if (hasContent) {
        int result;
        do
            result = ::flock(fd, LOCK_SH | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0) {
            ::flock(fd, LOCK_UN);
            answered = true;
        } else if (errno == EWOULDBLOCK) {
            return KernelLock::Held;
        }
    }
    return answered ? KernelLock::Free : KernelLock::Unknown;
}

// The lines of a lock that nobody holds: process id, program name, host name, machine id, boot id.
LockFile::Holder judgeText(const QByteArray& content, qint64 ageMs)
{
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return ageMs > unwrittenLockMs ? LockFile::Holder::Dead : LockFile::Holder::Alive;
    const QByteArray program = lines.value(1);
    const QByteArray host = lines.value(2);
    const QByteArray machine = lines.value(3);
    const QByteArray boot = lines.value(4);
    const bool otherComputer = (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8()) ||
                               (!machine.isEmpty() && machine != QSysInfo::machineUniqueId());
    if (otherComputer)
        return std::abs(ageMs) > settingsStaleLockMs ? LockFile::Holder::Dead : LockFile::Holder::Alive;
    if (!boot.isEmpty() && boot != QSysInfo::bootUniqueId())
        return LockFile::Holder::Dead;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return LockFile::Holder::Dead;
    const QByteArray running = programOf(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!running.isEmpty() && !program.isEmpty() && running != program)
        return LockFile::Holder::Dead;   // the process id went to another program
    return LockFile::Holder::Alive;
}

}  // namespace

LockFile::LockFile(const QString& path) : path_(path) {}

LockFile::~LockFile()
{
    unlock();
}

LockFile::Holder LockFile::holder(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Holder::None : Holder::Alive;
    const qint64 ageMs = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
    const int fd = openNoInterrupt(encoded, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    QByteArray content;
    if (fd >= 0) {
        content.resize(4096);
        ssize_t n;
        do
            n = ::read(fd, content.data(), size_t(content.size()));
        while (n < 0 && errno == EINTR);
        content.truncate(n > 0 ? int(n) : 0);
        const KernelLock kernel = kernelLock(fd, !content.isEmpty());
        ::close(fd);
        if (kernel == KernelLock::Held)
            return Holder::Alive;
    }
    return judgeText(content, ageMs);
}

bool LockFile::removeDead(const QString& path)
{
    const Holder judged = holder(path);
    if (judged != Holder::Dead)
        return judged == Holder::None;
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = openNoInterrupt(encoded, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    // Held for the removal, so that two removers never take away a lock one of them made meanwhile.
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && ::lstat(encoded.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            removed = ::unlink(encoded.constData()) == 0;
        else
            removed = true;   // already replaced by another lock: this one is gone
    }
    ::close(fd);
    return removed;
}

bool LockFile::tryLock(int waitMs)
{
    if (isLocked())
        return true;
    const QByteArray encoded = QFile::encodeName(path_);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        const int fd = openNoInterrupt(encoded, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            // Where the file system refuses a kind of lock, the file and its text still stand for the lock.
            (void)::flock(fd, LOCK_EX | LOCK_NB);
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            (void)::fcntl(fd, F_SETLK, &whole);
            const QByteArray content = lockContent();
            // A full disk leaves the file without text: while the locks are held, that changes nothing.
            (void)!::write(fd, content.constData(), size_t(content.size()));
            fd_ = fd;
            return true;
        }
        if (errno != EEXIST)
            return false;
        switch (holder(path_)) {
        case Holder::None:
            continue;
        case Holder::Dead:
            if (!removeDead(path_))
                return false;   // a lock that cannot be removed (a read-only folder) cannot be passed
            continue;
        case Holder::Alive:
            break;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(pollMs);
    }
}

void LockFile::unlock()
{
    if (fd_ < 0)
        return;
    const QByteArray encoded = QFile::encodeName(path_);
    struct stat held;
    struct stat named;
    if (::fstat(fd_, &held) == 0 && ::lstat(encoded.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(encoded.constData());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
