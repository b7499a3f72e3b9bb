#pragma once
// An advisory lock on a file (flock), held for the life of the object and released by the kernel when the process
// ends however it ends, so a lock is never left behind. Taking it writes nothing once the file exists, so it works
// on a full or read-only file system too. The descriptor is not passed on to programs this process starts.

#include <QString>

namespace platform {

class InstanceLock {
public:
    enum class State {
        Taken,        // this process holds the lock
        HeldElsewhere,// another process holds it
        Unavailable   // the file can be neither opened nor made
    };

    // Makes the file (and its folder) when missing; opens an existing one read-only where it cannot be written.
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

}  // namespace platform
