#pragma once
// Libraries that tests preload into programs (LD_PRELOAD) to stand for a system that behaves otherwise.

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace ktest {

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
