#pragma once
// A small file system of its own for a test (a tmpfs), to fill up or make read-only as a real disk is. Mounting
// needs root and may be refused (a CI container): isMounted() is then false and the test skips with reason().
// Unmounted when the object goes, whether the test passed or not.

#include <QString>

namespace ktest {

class ScratchMount {
public:
    explicit ScratchMount(qint64 sizeBytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isMounted() const { return mounted_; }
    QString reason() const { return reason_; }
    QString path() const { return path_; }

    // Takes all room but about leaveBytes with a filler file; false when it could not.
    bool fill(qint64 leaveBytes = 0);
    bool remountReadOnly();

private:
    QString path_;
    QString reason_;
    bool mounted_ = false;
};

}  // namespace ktest
