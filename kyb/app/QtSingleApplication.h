#pragma once
// The program's application object, one instance per user: the first process takes an advisory lock on a file in
// the per-user data folder and holds it until it ends; every later one finds the lock held and reports isRunning().
// The kernel releases the lock when its process ends, so a process that died leaves none behind, and taking it
// writes nothing, so a full or read-only disk changes nothing once the file exists. Where no lock can be had in the
// per-user data folder (it cannot be made, or nothing can be opened in it), a private folder below the temporary
// folder holds it instead.

#include <QApplication>
#include <QString>

#include <memory>

namespace platform {
class InstanceLock;
}

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    // The application id defaults to one derived from the executable's path.
    QtSingleApplication(int& argc, char** argv, bool guiEnabled = true);
    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    // True exactly when another process of the same id holds the lock.
    bool isRunning() const { return running_; }
    QString id() const { return id_; }
    QString lockFilePath() const;
    QString fallbackLockFilePath() const;

    // The id the parameterless constructor uses.
    static QString defaultId();

private:
    void takeLock();

    QString id_;
    std::unique_ptr<platform::InstanceLock> lock_;
    bool running_ = false;
};
