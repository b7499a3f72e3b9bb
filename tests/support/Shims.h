#pragma once
// Programs that tests run beside the program, and libraries they preload into it (LD_PRELOAD), to stand for other
// programs and for a system that behaves otherwise.

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace ktest {

// Another program that sets one key of a settings file through Qt's own QSettings (tests/support/programs/
// QtSettingsWriter.cpp): arguments file, key, value and, to hold QSettings' lock in the middle of the write until it
// exists, a file to wait for.
inline QString qtSettingsWriter()
{
    return QStringLiteral(KESTRUNE_BINARY_DIR "/tests/support-programs/qt_settings_writer");
}

// Refuses flock and fcntl locks with ENOLCK, as an NFS home without a lock daemon does; only flock when the
// program's KTEST_REFUSED_LOCKS is "flock".
inline QString noFileLocksShim()
{
    return QStringLiteral(KESTRUNE_BINARY_DIR "/tests/shims/no_file_locks.so");
}

// The environment entries that preload shim into a program. A sanitizer build's runtime would otherwise insist on
// coming first among the preloaded libraries.
inline QMap<QString, QString> preloading(const QString& shim)
{
    const QString asan = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ASAN_OPTIONS"));
    return {{QStringLiteral("LD_PRELOAD"), shim},
            {QStringLiteral("ASAN_OPTIONS"),
             (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0")}};
}

}  // namespace ktest
