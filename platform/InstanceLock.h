#pragma once
// An advisory lock on a file (flock and fcntl), held for the life of the object and released by the kernel when the
// process ends however it ends, so a lock is never left behind. Taking it writes nothing once the file exists, so it
// works on a full or read-only file system too. The descriptor is not passed on to programs this process starts.
//
// Where the file system refuses both kinds of lock (an NFS home without a lock daemon), a lock file beside the file
// ("<path>.lock", see platform/LockFile.h) takes their place: one that a process killed left behind is judged by its
// text and removed.

#include <QString>

#include <memory>

namespace platform {

class LockFile;

class InstanceLock {
public:
    enum class State {
        Taken,        // this process holds the lock
        HeldElsewhere,// another process holds it
        Unavailable   // neither the file nor a lock file beside it can be opened or made
    };

    // Makes the file (and its folder) when missing; opens an existing one read-only where it cannot be written.
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    std::unique_ptr<LockFile> lockFile_;
    State state_ = State::Unavailable;
};

}  // namespace platform
