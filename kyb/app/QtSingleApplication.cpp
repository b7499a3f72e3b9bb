#include "kyb/app/QtSingleApplication.h"

#include <QCryptographicHash>
#include <QDir>

#include "platform/DynamicLibrary.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateFolder.h"
#include "platform/UserDataFolder.h"

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
{
    id_ = defaultId();
    takeLock();
}

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), id_(id)
{
    takeLock();
}

QtSingleApplication::~QtSingleApplication() = default;

QString QtSingleApplication::defaultId()
{
    // The path's own bytes: read as text, names that are not valid UTF-8 would meet.
    QByteArray path = QByteArray::fromStdString(platform::executablePath());
    if (path.isEmpty())
        path = QCoreApplication::applicationFilePath().toUtf8();
    return QStringLiteral("kyb-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16));
}

namespace {

QString lockFileName(QString id)
{
    // The id is hex digits of our own making or the caller's; keep it to one file name either way.
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    return id + QStringLiteral(".lock");
}

}  // namespace

QString QtSingleApplication::lockFilePath() const
{
    return platform::userDataBase() + QStringLiteral("/Belmo/Kestrune/instances/") + lockFileName(id_);
}

QString QtSingleApplication::fallbackLockFilePath() const
{
    return platform::instanceLockFallbackFolderPath() + QLatin1Char('/') + lockFileName(id_);
}

void QtSingleApplication::takeLock()
{
    lock_ = std::make_unique<platform::InstanceLock>(lockFilePath());
    if (lock_->state() == platform::InstanceLock::State::Unavailable &&
        platform::ensurePrivateFolder(platform::instanceLockFallbackFolderPath()))
        lock_ = std::make_unique<platform::InstanceLock>(fallbackLockFilePath());
    // Only a lock held by another process means another instance; where no lock at all can be had (no folder or
    // permission in either place) nothing tells, and the program runs without one.
    running_ = lock_->state() == platform::InstanceLock::State::HeldElsewhere;
    if (lock_->state() != platform::InstanceLock::State::Taken)
        lock_.reset();
}
