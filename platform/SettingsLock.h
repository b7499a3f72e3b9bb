#pragma once
// Writing settings files that other programs share (any Qt program may hold QSettings on them). A write takes the
// lock QSettings takes ("<settings file>.lock", see platform/LockFile.h), reads the file as it stands, changes only
// the keys its change touched, and replaces the file whole; the lock of a dead process is cleared without writing,
// and a live holder is waited for a bounded time. Reads take no lock: files are replaced whole, so a read sees the
// old file or the new one.

#include <QSettings>
#include <QString>

#include <functional>

namespace platform {

// Makes the changes that change makes to the QSettings it is given (which starts as settings reads, in its group)
// in settings' own file, and reports whether they reached the disk. Keys the change did not touch keep what the
// file holds at the moment of the write, whoever wrote it. Afterwards settings reads the file as it is on the disk:
// with the changes, or, when the write failed, as before them. Nothing is kept to be written later.
bool writeSettings(QSettings& settings, const std::function<void(QSettings&)>& change);

}  // namespace platform
