#pragma once
// Making file-system changes durable: a flush of everything written to a file system, a flush of one folder's
// entries, and an atomic exchange of two paths.

#include <QString>

class QFileDevice;

namespace platform {

// Writes what file buffers, and then its data, to the disk; false when any of it did not get there. A file that
// cannot be synced (EINVAL: nothing to wait for) counts as written.
bool flushToDisk(QFileDevice& file);

// Writes every change cached for the file system that holds path (file data and folder entries) to the disk.
bool syncFileSystem(const QString& path);

// Writes the entries of the folder at path (names created, renamed or removed in it) to the disk.
bool syncFolder(const QString& path);

// Swaps the two existing paths in one step, so that each name at every moment names one of the two
// complete objects. Fails where the file system cannot do it; nothing is changed then.
bool exchangePaths(const QString& a, const QString& b);

}  // namespace platform
