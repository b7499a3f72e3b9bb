#pragma once
// QSettings takes the lock file "<settings file>.lock" before every write and waits for it without end; the lock
// of a process that died is removed only after another lock file could be made, which a full disk refuses. Called
// before a write, this clears the way so that the write never waits without end. (A lock that a process takes and
// dies holding between this check and QSettings' own attempt, a moment later, is not covered.)

#include <QSettings>
#include <QString>

#include <functional>

namespace platform {

// Removes a lock that a dead process left beside settingsFile, told from the lock's own content, without writing
// to the disk (a process of this computer that no longer runs, or that ran before the last boot; a lock without
// readable content that has stood for seconds; one of another computer older than QSettings' own limit). Waits at
// most waitMs for a lock held by a live process. False when a lock is still there: the write must not be made.
bool releaseSettingsLock(const QString& settingsFile, int waitMs = 5000);

// Makes the changes of change in settings and writes them; true when they reached the disk. Nothing is changed
// when the lock does not come free. When the write fails, settings reads as before the change again, so neither
// it nor any QSettings of this process on the same file shows what is not on the disk.
bool writeSettings(QSettings& settings, const std::function<void()>& change);

}  // namespace platform
