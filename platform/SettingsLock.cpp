#include "platform/SettingsLock.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

#include "platform/FileSync.h"
#include "platform/IniSettingsFormat.h"
#include "platform/LockFile.h"

namespace platform {

namespace {

constexpr int writeLockWaitMs = 5000;

// Every key settings' own file holds, as settings reads it (its read-only fallback files left out).
QSettings::SettingsMap ownKeys(QSettings& settings)
{
    const bool fallbacks = settings.fallbacksEnabled();
    const QString group = settings.group();
    while (!settings.group().isEmpty())
        settings.endGroup();
    settings.setFallbacksEnabled(false);
    QSettings::SettingsMap keys;
    for (const QString& key : settings.allKeys())
        keys.insert(key, settings.value(key));
    settings.setFallbacksEnabled(fallbacks);
    if (!group.isEmpty())
        settings.beginGroup(group);
    return keys;
}

// A QSettings that keeps its changes in memory: its file would lie below /dev/null, where nothing can be made,
// so it neither reads nor writes a file (nor a lock beside one).
QString inMemoryFile()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("/dev/null/settings-change-%1.conf").arg(counter.fetchAndAddRelaxed(1));
}

struct Change {
    QSettings::SettingsMap set;
    QStringList removed;
    bool isEmpty() const { return set.isEmpty() && removed.isEmpty(); }
};

// The keys that change touched: those it removed, and those it added or gave another value.
Change changeOf(const QSettings::SettingsMap& before, QSettings& settings,
                const std::function<void(QSettings&)>& change)
{
    QSettings::SettingsMap after;
    {
        QSettings scratch(inMemoryFile(), IniSettingsFormat::format());
        scratch.setFallbacksEnabled(false);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            scratch.setValue(it.key(), it.value());
        if (!settings.group().isEmpty())
            scratch.beginGroup(settings.group());
        change(scratch);
        while (!scratch.group().isEmpty())
            scratch.endGroup();
        for (const QString& key : scratch.allKeys())
            after.insert(key, scratch.value(key));
    }
    Change result;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            result.removed << it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || old.value() != it.value() || old.value().userType() != it.value().userType())
            result.set.insert(it.key(), it.value());
    }
    return result;
}

// Applies change to the file at path as it stands under its lock, and replaces the file when every byte of the
// new one reached the disk.
bool writeChange(const QString& path, const Change& change)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    LockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(writeLockWaitMs))
        return false;

    QByteArray text;
    QFile current(path);
    const bool exists = current.exists();
    if (exists) {
        if (!current.open(QIODevice::ReadOnly))
            return false;   // what the file holds cannot be kept: it is not replaced
        text = current.readAll();
        if (current.error() != QFileDevice::NoError)
            return false;
    }
    QSettings::SettingsMap keys;
    IniSettingsFormat::parse(text, &keys);
    for (const QString& key : change.removed)
        keys.remove(key);
    for (auto it = change.set.cbegin(); it != change.set.cend(); ++it)
        keys.insert(it.key(), it.value());
    const QByteArray replacement = IniSettingsFormat::serialize(keys);
    if (exists && replacement == text)
        return true;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSettings takes a file of the size and time it last read as unchanged: the new file is never of the time
    // of the old one (the kernel's file times are coarser than a millisecond).
    QDateTime stamp = QDateTime::currentDateTime();
    if (exists)
        stamp = std::max(stamp, QFileInfo(path).lastModified().addMSecs(1));
    if (file.write(replacement) != replacement.size() || !file.flush() ||
        !file.setFileTime(stamp, QFileDevice::FileModificationTime) || !flushToDisk(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

bool writeSettings(QSettings& settings, const std::function<void(QSettings&)>& change)
{
    settings.sync();   // reads the file again where another program changed it
    const Change touched = changeOf(ownKeys(settings), settings, change);
    const bool written = touched.isEmpty() || writeChange(settings.fileName(), touched);
    settings.sync();
    return written;
}

}  // namespace platform
