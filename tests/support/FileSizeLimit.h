#pragma once
// A disk that is full for this process: files it writes may not grow beyond a limit (RLIMIT_FSIZE), so a write past
// it fails with EFBIG (the signal it would raise is ignored). Holds for root too.

#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

namespace ktest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

// The arguments of "sh" that run program with args, its files limited to blocks of 512 bytes (0: no file can grow).
inline QStringList withFileSizeLimit(int blocks, const QString& program, const QStringList& args)
{
    return QStringList{QStringLiteral("-c"),
                       QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(blocks), program} +
           args;
}

}  // namespace ktest
