#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/LockFile.h"

namespace platform {

namespace {

enum class Attempt { Taken, Held, Refused };

int openFile(const QByteArray& path, int flags)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

Attempt byFlock(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Attempt::Taken;
    return errno == EWOULDBLOCK ? Attempt::Held : Attempt::Refused;
}

// A write lock needs a descriptor open for writing; on one open only for reading, another's lock is still seen.
Attempt byFcntl(int fd, bool writable)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (!writable) {
        if (::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK)
            return Attempt::Held;
        return Attempt::Refused;
    }
    int result;
    do
        result = ::fcntl(fd, F_SETLK, &whole);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Attempt::Taken;
    return errno == EAGAIN || errno == EACCES ? Attempt::Held : Attempt::Refused;
}

}  // namespace

InstanceLock::InstanceLock(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray encoded = QFile::encodeName(path);
    bool writable = true;
    fd_ = openFile(encoded, O_RDWR | O_CREAT);
    if (fd_ < 0) {
        writable = false;
        fd_ = openFile(encoded, O_RDONLY);
    }
    if (fd_ >= 0) {
        // Both kinds, so that a second start sees the lock whichever kind its file system grants it.
        const Attempt flocked = byFlock(fd_);
        const Attempt fcntled = flocked == Attempt::Held ? Attempt::Held : byFcntl(fd_, writable);
        if (flocked == Attempt::Held || fcntled == Attempt::Held) {
            state_ = State::HeldElsewhere;
        } else if (flocked == Attempt::Taken || fcntled == Attempt::Taken) {
            state_ = State::Taken;
            return;
        }
        ::close(fd_);
        fd_ = -1;
        if (state_ == State::HeldElsewhere)
            return;
    }
    // Neither kind of lock is granted here: a lock file stands for the lock.
    const QString lockPath = path + QStringLiteral(".lock");
    auto lockFile = std::make_unique<LockFile>(lockPath);
    if (lockFile->tryLock(0)) {
        lockFile_ = std::move(lockFile);
        state_ = State::Taken;
    } else if (LockFile::holder(lockPath) == LockFile::Holder::Alive) {
        state_ = State::HeldElsewhere;
    }
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace platform
