// The single-instance lock: held exactly while its process lives, however the process ends, and taken on a disk
// that has no room left.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestProcess.h"

using platform::InstanceLock;

namespace {

int stateCode(InstanceLock::State state)
{
    switch (state) {
    case InstanceLock::State::Taken: return 20;
    case InstanceLock::State::HeldElsewhere: return 21;
    case InstanceLock::State::Unavailable: return 22;
    }
    return 23;
}

// The state another process finds, in a child of this one (flock locks of one process do not exclude each other
// through separate opens, so the check runs where a second program would).
int stateInOtherProcess(const QString& path, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    return ktest::exitCodeInChild([&] {
        ktest::FileSizeLimit limit(fileSizeLimit);
        InstanceLock lock(path);
        return stateCode(lock.state());
    });
}

class InstanceLockTest : public ::testing::Test {
protected:
    QTemporaryDir dir{ktest::testHome() + QStringLiteral("/instance-XXXXXX")};
    QString path() const { return dir.filePath("instances/kyb-0123.lock"); }
};

TEST_F(InstanceLockTest, IsHeldWhileItsProcessLivesAndFreeWhenItEndsHoweverItEnds)
{
    {
        InstanceLock lock(path());
        ASSERT_EQ(lock.state(), InstanceLock::State::Taken);
        EXPECT_EQ(stateInOtherProcess(path()), 21);
        // A full disk changes nothing for the second start.
        EXPECT_EQ(stateInOtherProcess(path(), 0), 21);
    }
    EXPECT_EQ(stateInOtherProcess(path()), 20);

    // A holder killed (SIGKILL, SIGTERM without a handler, a crash) leaves its file but no lock.
    for (const int signal : {SIGKILL, SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(signal);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            InstanceLock lock(path());
            const char taken = lock.state() == InstanceLock::State::Taken ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char taken = 0;
        ASSERT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(taken, 'y');
        EXPECT_EQ(stateInOtherProcess(path()), 21);
        ::kill(holder, signal);
        int status = 0;
        ::waitpid(holder, &status, 0);
        EXPECT_TRUE(QFile::exists(path()));
        // The next start on a full disk takes it.
        EXPECT_EQ(stateInOtherProcess(path(), 0), 20);
    }
}

TEST_F(InstanceLockTest, IsTakenOnAFullDiskAndNeverWhereNoFileCanBeMade)
{
    // A first start on a full disk holds its lock: a second start finds it.
    const int code = ktest::exitCodeInChild([&] {
        ktest::FileSizeLimit limit(0);
        InstanceLock lock(path());
        if (lock.state() != InstanceLock::State::Taken)
            return 30;
        return stateInOtherProcess(path());
    });
    EXPECT_EQ(code, 21);

    // No file can be made where a file stands in for the folder: no lock, and no other instance.
    const QString blocked = dir.filePath("blocker/kyb.lock");
    ktest::writeFile(dir.filePath("blocker"), "not a folder");
    EXPECT_EQ(InstanceLock(blocked).state(), InstanceLock::State::Unavailable);
}

// On a read-only file system the lock file is opened for reading and locked all the same.
TEST(InstanceLockMount, IsTakenOnAReadOnlyFileSystem)
{
    ktest::ScratchMount disk(256 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString path = disk.path() + "/instances/kyb-0123.lock";
    { InstanceLock first(path); }
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_TRUE(disk.remountReadOnly());
    InstanceLock lock(path);
    EXPECT_EQ(lock.state(), InstanceLock::State::Taken);
    EXPECT_EQ(stateInOtherProcess(path), 21);
}

}  // namespace
