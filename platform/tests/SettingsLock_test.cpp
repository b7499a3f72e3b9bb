// The lock beside a settings file: what a dead process left is cleared without writing, a live holder is waited
// for a bounded time, and a write through QSettings never waits without end.
#include "platform/SettingsLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/IniSettingsFormat.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestProcess.h"

namespace {

// The id of a process that has ended.
qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

QString ownProgram()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

// A lock as QLockFile writes it: process id, program, host, machine id, boot id.
QByteArray lockText(qint64 pid, const QString& program = ownProgram(),
                    const QString& host = QSysInfo::machineHostName(),
                    const QByteArray& boot = QSysInfo::bootUniqueId())
{
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + host.toUtf8() + '\n' +
           QSysInfo::machineUniqueId() + '\n' + boot + '\n';
}

void setAge(const QString& path, qint64 seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

struct LockCase {
    const char* name;
    std::function<QByteArray()> content;
    qint64 ageSeconds;
    bool cleared;   // the lock is judged left behind and removed
};

void PrintTo(const LockCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettingsLocks : public ::testing::TestWithParam<LockCase> {
protected:
    QTemporaryDir dir{ktest::testHome() + QStringLiteral("/lock-XXXXXX")};
    QString settings() const { return dir.filePath("cache.ini"); }
};

TEST_P(SettingsLocks, AreClearedOnlyWhenLeftBehind)
{
    const LockCase& c = GetParam();
    const QString lock = settings() + ".lock";
    ktest::writeFile(lock, c.content());
    setAge(lock, c.ageSeconds);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(platform::releaseSettingsLock(settings(), 300), c.cleared);
    EXPECT_EQ(QFile::exists(lock), !c.cleared);
    if (!c.cleared) {
        EXPECT_GE(timer.elapsed(), 300);   // waited for the holder, and then gave up
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SettingsLocks,
    ::testing::Values(
        LockCase{"DeadProcess", [] { return lockText(deadPid()); }, 0, true},
        LockCase{"LiveProcess", [] { return lockText(QCoreApplication::applicationPid()); }, 3600, false},
        // The process id now belongs to another program.
        LockCase{"ReusedProcessId", [] { return lockText(QCoreApplication::applicationPid(), "kyb"); }, 0, true},
        LockCase{"EarlierBoot",
                 [] { return lockText(QCoreApplication::applicationPid(), ownProgram(), QSysInfo::machineHostName(),
                                      "00000000-0000-0000-0000-000000000000"); },
                 0, true},
        // Made but never written (a power cut): a lock being written has content within moments.
        LockCase{"NoContentLongAgo", [] { return QByteArray(); }, 60, true},
        LockCase{"NoContentJustNow", [] { return QByteArray(); }, 0, false},
        // Another computer's process cannot be asked: it counts as gone after QSettings' own 30 s.
        LockCase{"OtherComputerRecent", [] { return lockText(1, "kyb", "elsewhere.example"); }, 5, false},
        LockCase{"OtherComputerOld", [] { return lockText(1, "kyb", "elsewhere.example"); }, 120, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock of a process killed inside a write, on a disk without room for the lock QSettings makes to remove it:
// the write fails and returns, the file stays as it was. Run in a child that a hang cannot outlive.
TEST(SettingsLock, AWriteBesideALeftLockOnAFullDiskEnds)
{
    QTemporaryDir dir(ktest::testHome() + QStringLiteral("/full-XXXXXX"));
    const QString path = dir.filePath("cache.ini");
    {
        QSettings settings(path, platform::IniSettingsFormat::format());
        settings.setValue("kept", "previous");
    }
    const QByteArray before = ktest::readFile(path);
    ktest::writeFile(path + ".lock", lockText(deadPid()));

    const int code = ktest::exitCodeInChild([&] {
        ::alarm(20);   // a write waiting without end fails the test instead of hanging it
        ktest::FileSizeLimit limit(0);
        if (!limit.active())
            return 10;
        QSettings settings(path, platform::IniSettingsFormat::format());
        return platform::writeSettings(settings, [&](QSettings& change) { change.setValue("new", "value"); }) ? 11 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ktest::readFile(path), before);
    EXPECT_FALSE(QFile::exists(path + ".lock"));

    // With room again, the next write goes through.
    QSettings settings(path, platform::IniSettingsFormat::format());
    EXPECT_TRUE(platform::writeSettings(settings, [&](QSettings& change) { change.setValue("new", "value"); }));
    EXPECT_TRUE(ktest::readFile(path).contains("new=value"));
}

}  // namespace
