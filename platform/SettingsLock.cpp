#include "platform/SettingsLock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

namespace {

// A lock file is written right after it is made: one still without content after this long was left so.
constexpr qint64 unwrittenLockMs = 2000;
// How long QSettings itself lets a lock stand that it cannot judge by its process.
constexpr qint64 settingsStaleLockMs = 30000;

enum class Holder { None, Dead, Alive };

struct LockFile {
    QByteArray content;
    ino_t inode = 0;
    qint64 ageMs = 0;
};

bool readLock(const QString& path, LockFile* out)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    out->inode = st.st_ino;
    out->ageMs = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
    QFile file(path);
    out->content = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    return true;
}

// The file name of the program that process pid runs, empty when it cannot be read.
QByteArray programOf(qint64 pid)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    return QFileInfo(exe).fileName().toUtf8();
}

// A lock holds the lines: process id, program name, host name, and since Qt 5.10 machine id and boot id.
Holder judge(const LockFile& lock)
{
    const QList<QByteArray> lines = lock.content.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return lock.ageMs > unwrittenLockMs ? Holder::Dead : Holder::Alive;
    const QByteArray program = lines.value(1);
    const QByteArray host = lines.value(2);
    const QByteArray machine = lines.value(3);
    const QByteArray boot = lines.value(4);
    const bool otherComputer = (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8()) ||
                               (!machine.isEmpty() && machine != QSysInfo::machineUniqueId());
    if (otherComputer)
        return std::abs(lock.ageMs) > settingsStaleLockMs ? Holder::Dead : Holder::Alive;
    if (!boot.isEmpty() && boot != QSysInfo::bootUniqueId())
        return Holder::Dead;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return Holder::Dead;
    const QByteArray running = programOf(pid);
    if (!running.isEmpty() && !program.isEmpty() && running != program)
        return Holder::Dead;   // the process id went to another program
    return Holder::Alive;
}

}  // namespace

bool releaseSettingsLock(const QString& settingsFile, int waitMs)
{
    const QString path = settingsFile + QStringLiteral(".lock");
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        LockFile lock;
        if (!readLock(path, &lock))
            return true;
        if (judge(lock) == Holder::Dead) {
            // Only the file judged: one that another process made in its place meanwhile stays.
            LockFile again;
            if (readLock(path, &again) && again.inode == lock.inode && again.content == lock.content &&
                !QFile::remove(path) && QFileInfo::exists(path))
                return false;   // a lock that cannot be removed (a read-only folder) keeps QSettings waiting
            continue;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

bool writeSettings(QSettings& settings, const std::function<void()>& change)
{
    if (!releaseSettingsLock(settings.fileName()))
        return false;
    // What the file holds before the change, without the read-only fallback files.
    const bool fallbacks = settings.fallbacksEnabled();
    const QString group = settings.group();
    while (!settings.group().isEmpty())
        settings.endGroup();
    settings.setFallbacksEnabled(false);
    QSettings::SettingsMap before;
    for (const QString& key : settings.allKeys())
        before.insert(key, settings.value(key));
    settings.setFallbacksEnabled(fallbacks);
    if (!group.isEmpty())
        settings.beginGroup(group);

    change();
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;

    // Not written: QSettings keeps the changes for the file in this process; put back what the disk holds.
    while (!settings.group().isEmpty())
        settings.endGroup();
    settings.setFallbacksEnabled(false);
    settings.remove(QString());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.setFallbacksEnabled(fallbacks);
    if (!group.isEmpty())
        settings.beginGroup(group);
    return false;
}

}  // namespace platform
