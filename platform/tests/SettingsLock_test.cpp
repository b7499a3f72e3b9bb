// Settings files that other programs share: the lock beside one is taken away only from a dead holder (told without
// writing) and a live holder is waited for a bounded time, whatever its lock's text says; reads never wait; a write
// changes only the keys it touched, is judged by what happened to the file in that write, and never ends the run.
#include "platform/SettingsLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QSysInfo>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <future>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/DefaultSettings.h"
#include "platform/IniSettingsFormat.h"
#include "platform/LockFile.h"
#include "platform/Registry.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/Shims.h"
#include "tests/support/TemporaryRegistry.h"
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
    const QByteArray content = ktest::readFile(lock);
    QElapsedTimer timer;
    timer.start();
    platform::LockFile writeLock(lock);
    EXPECT_EQ(writeLock.tryLock(300), c.cleared);
    if (!c.cleared) {
        EXPECT_GE(timer.elapsed(), 300);   // waited for the holder, and then gave up
        EXPECT_EQ(ktest::readFile(lock), content);
    }
    writeLock.unlock();
    EXPECT_EQ(QFile::exists(lock), !c.cleared);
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
        const bool written =
            platform::writeSettings(settings, [&](QSettings& change) { change.setValue("new", "value"); });
        return written ? 11 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ktest::readFile(path), before);
    EXPECT_FALSE(QFile::exists(path + ".lock"));

    // With room again, the next write goes through.
    QSettings settings(path, platform::IniSettingsFormat::format());
    EXPECT_TRUE(platform::writeSettings(settings, [&](QSettings& change) { change.setValue("new", "value"); }));
    EXPECT_TRUE(ktest::readFile(path).contains("new=value"));
}

using platform::Registry;

const QString offerKey = QStringLiteral("SOFTWARE\\Belmo Group\\Belmo Studio\\3.0.0");
const QString installerKey = QStringLiteral("SOFTWARE\\Belmo Group\\Belmo Studio");
// The installer's value as QSettings names it in HKCU.ini.
const QString installerSetting = QStringLiteral("SOFTWARE/Belmo_20Group/Belmo_20Studio/InstallPath");

// What makes the text of a live holder's lock mislead a judge that reads only the text.
struct HolderCase {
    const char* name;
    std::function<void(const QString& lock, const QString& program)> disguise;
};

void PrintTo(const HolderCase& c, std::ostream* out)
{
    *out << c.name;
}

void replaceProgram(const QString& lock, const QString& program)
{
    // A package upgrade: a new program file renamed over the one that runs.
    ASSERT_TRUE(QFile::copy(ktest::qtSettingsWriter(), program + ".new"));
    ASSERT_EQ(::rename(QFile::encodeName(program + ".new").constData(), QFile::encodeName(program).constData()), 0);
    const QByteArray pid = ktest::readFile(lock).split('\n').value(0);
    char target[4096] = {};
    ASSERT_GT(::readlink(("/proc/" + pid + "/exe").constData(), target, sizeof target - 1), 0);
    ASSERT_TRUE(QByteArray(target).endsWith(" (deleted)")) << target;
}

void fromAnotherComputerWithAnEarlierClock(const QString& lock, const QString&)
{
    // A shared home: the holder runs on another computer, whose clock is two minutes behind. The text changes in
    // place, so the holder keeps its locks on the file.
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    ASSERT_TRUE(file.resize(0));
    file.write(lines.at(0) + '\n' + lines.at(1) + "\nelsewhere.example\n0123456789abcdef0123456789abcdef\n\n");
    file.close();
    setAge(lock, 120);
}

class LiveHolders : public ::testing::TestWithParam<HolderCase> {
protected:
    QTemporaryDir dir{ktest::testHome() + QStringLiteral("/holder-XXXXXX")};
    ktest::TemporaryRegistry registry;
};

// Another program writes HKCU.ini through QSettings and holds its lock in the middle of the write (after it read
// the file, before it writes it). Reads here go on at once; a write here waits for the holder; neither loses the
// other's value.
TEST_P(LiveHolders, AreWaitedForByWritesOnlyAndNothingIsLost)
{
    Registry hkcu(Registry::Hive::CurrentUser);
    ASSERT_TRUE(hkcu.setValue(offerKey, "updaterLastVersion", "3.0.0"));
    const QString file = hkcu.writeFile();

    const QString program = dir.filePath("installer");
    ASSERT_TRUE(QFile::copy(ktest::qtSettingsWriter(), program));
    const QString go = dir.filePath("go");
    QProcess other;
    other.start(program, {file, installerSetting, "/opt/belmo/studio-3.1", go});
    ASSERT_TRUE(other.waitForReadyRead(30000)) << other.readAllStandardError().toStdString();
    ASSERT_EQ(other.readLine().trimmed().toStdString(), "holding");
    ASSERT_TRUE(QFile::exists(file + ".lock"));
    GetParam().disguise(file + ".lock", program);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(hkcu.value(offerKey, "updaterLastVersion").value_or("none").toStdString(), "3.0.0");
    EXPECT_TRUE(hkcu.keyExists(offerKey));
    EXPECT_LT(timer.elapsed(), 4000);   // judging the lock first waited 5 s

    auto written = std::async(std::launch::async, [] {
        Registry writer(Registry::Hive::CurrentUser);
        return writer.setValue(offerKey, "updaterLastCheck", "2026-12-01T10:00:00.000+01:00");
    });
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the holder's lock was taken away";
    ktest::writeFile(go, "");
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_TRUE(written.get());

    const QByteArray text = ktest::readFile(file);
    EXPECT_TRUE(text.contains("InstallPath=/opt/belmo/studio-3.1")) << text.toStdString();
    EXPECT_TRUE(text.contains("updaterLastCheck=")) << text.toStdString();
    EXPECT_EQ(hkcu.value(installerKey, "InstallPath").value_or("none").toStdString(), "/opt/belmo/studio-3.1");
    EXPECT_EQ(hkcu.value(offerKey, "updaterLastVersion").value_or("none").toStdString(), "3.0.0");
    EXPECT_FALSE(QFile::exists(file + ".lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LiveHolders,
    ::testing::Values(HolderCase{"AsItsTextSays", [](const QString&, const QString&) {}},
                      HolderCase{"ItsProgramFileReplaced", replaceProgram},
                      HolderCase{"OnAnotherComputerWithASkewedClock", fromAnotherComputerWithAnEarlierClock}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails (a file-size limit stands for a full disk), then another program changes the file: opening it
// to read afterwards writes nothing, and the other program's change stays.
TEST(SharedSettings, AFailedWriteNeverRevertsWhatAnotherProgramWroteLater)
{
    ktest::TemporaryRegistry registry;
    Registry hkcu(Registry::Hive::CurrentUser);
    ASSERT_TRUE(hkcu.setValue(installerKey, "InstallPath", "/opt/belmo/studio-3.0"));
    ASSERT_TRUE(hkcu.setValue(offerKey, "updaterLastVersion", "3.0.0"));
    const QString file = hkcu.writeFile();
    {
        ktest::FileSizeLimit limit(1);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(hkcu.setValue(offerKey, "updaterLastVersion", "3.1.0"));
        EXPECT_FALSE(hkcu.createKey(offerKey + "\\Extra"));
    }
    const ktest::ProcessResult installer = ktest::runProgram(
        ktest::qtSettingsWriter(), {file, installerSetting, "/opt/belmo/studio-3.1"});
    ASSERT_TRUE(installer.ok()) << installer.err.toStdString();
    const QByteArray theirs = ktest::readFile(file);
    ASSERT_TRUE(theirs.contains("studio-3.1"));

    // The program reads what the disk holds: its own keys as before the failed writes, and theirs.
    EXPECT_EQ(hkcu.value(installerKey, "InstallPath").value_or("none").toStdString(), "/opt/belmo/studio-3.1");
    EXPECT_FALSE(hkcu.keyExists(offerKey + "\\Extra"));
    EXPECT_EQ(hkcu.subKeys(installerKey), QStringList{"3.0.0"});
    EXPECT_EQ(hkcu.value(offerKey, "updaterLastVersion").value_or("none").toStdString(), "3.0.0");
    EXPECT_EQ(ktest::readFile(file).toStdString(), theirs.toStdString());
    EXPECT_FALSE(QFile::exists(file + ".lock"));

    // The next write that succeeds changes its own key and keeps theirs.
    EXPECT_TRUE(hkcu.setValue(offerKey, "updaterLastVersion", "3.1.0"));
    EXPECT_EQ(hkcu.value(installerKey, "InstallPath").value_or("none").toStdString(), "/opt/belmo/studio-3.1");
    EXPECT_EQ(hkcu.value(offerKey, "updaterLastVersion").value_or("none").toStdString(), "3.1.0");
}

// Values of Qt's own forms that another program stored (a window's geometry) stay Qt's after a write of another key.
TEST(SharedSettings, QtGeometryValuesOfOthersSurviveAWrite)
{
    QTemporaryDir dir(ktest::testHome() + QStringLiteral("/geometry-XXXXXX"));
    const QString path = dir.filePath("Kestrune.conf");
    ktest::writeFile(path, "[window]\ngeometry=@Rect(10 -20 800 600)\npos=@Point(3 4)\nsize=@Size(640 480)\n");
    QSettings settings(path, platform::IniSettingsFormat::format());
    EXPECT_EQ(settings.value("window/geometry"), QVariant(QRect(10, -20, 800, 600)));
    ASSERT_TRUE(platform::writeSettings(settings, [](QSettings& change) { change.setValue("Login", "a@b.example"); }));
    EXPECT_EQ(ktest::readFile(path).toStdString(),
              "[General]\nLogin=a@b.example\n\n"
              "[window]\ngeometry=@Rect(10 -20 800 600)\npos=@Point(3 4)\nsize=@Size(640 480)\n");
}

// The user's own file is written while a read-only fallback file of the scope (a system-wide file readable by root
// only) cannot be read: the write is judged by the user's file alone, and what it wrote is read back. Run as a user
// who is not root, in a child.
TEST(SharedSettings, AWriteBesideAnUnreadableFallbackFileIsKept)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root, to run the write as the user nobody beside a file only root may read";
    QTemporaryDir dir(QStringLiteral("/tmp/kestrune-fallback-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString config = dir.filePath("config");
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_EQ(::chown(QFile::encodeName(config).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString fallback = config + "/Belmo Group.conf";
    ktest::writeFile(fallback, "[General]\nLanguage=de\n");
    ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0600), 0);

    const int code = ktest::exitCodeInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            return 10;
        if (QFile(fallback).open(QIODevice::ReadOnly))
            return 11;
        QSettings::setPath(platform::IniSettingsFormat::format(), QSettings::UserScope, config);
        {
            QSettings scope = platform::defaultSettings();
            const auto setLogin = [](QSettings& change) { change.setValue("Login", "demo@belmo.example"); };
            if (!platform::writeSettings(scope, setLogin))
                return 12;
        }
        return platform::defaultSettings().value("Login").toString() == "demo@belmo.example" ? 0 : 13;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ktest::readFile(config + "/Belmo Group/Kestrune.conf").contains("Login=demo@belmo.example"));
}

}  // namespace
