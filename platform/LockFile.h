#pragma once
// A lock file as QLockFile makes it, so that Qt programs and this one exclude each other: made exclusively, holding
// flock and fcntl locks while taken, and holding the lines: process id, program name, host name, machine id and
// boot id.
//
// A lock file that a process holds (the kernel reports a flock or fcntl lock on it) is alive whatever its text
// says. Only one that nobody holds is judged by its text: a process of this computer that no longer runs, or runs
// another program, or ran before the last boot; one without content that has stood for seconds; one of another
// computer older than QSettings' own limit. Judging writes nothing to the disk.

#include <QString>

namespace platform {

class LockFile {
public:
    enum class Holder { None, Dead, Alive };

    explicit LockFile(const QString& path);
    ~LockFile();   // releases the lock and removes the file when taken
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the lock, removing first what a dead holder left; waits at most waitMs for a live holder. False when
    // the lock stays held or the file cannot be made (a read-only folder).
    bool tryLock(int waitMs);
    void unlock();
    bool isLocked() const { return fd_ >= 0; }

    // Who holds the lock file at path now (None: there is none).
    static Holder holder(const QString& path);
    // Removes the lock file at path when its holder is dead; true when none stands there any more.
    static bool removeDead(const QString& path);

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace platform
