#include "tests/support/VirtualDisplay.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>

namespace ktest {

namespace {

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Reads the process's output until a whole line came or the process ended.
QByteArray firstLine(QProcess& process)
{
    QByteArray out;
    while (!out.contains('\n') && process.state() == QProcess::Running && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    return out.trimmed();
}

}  // namespace

VirtualDisplay::VirtualDisplay(int dpi, const QString& screen, std::optional<Panels> panels)
{
    QStringList args{"-displayfd", "1", "-screen", "0", dpi ? screen + "x24" : "1024x768x24", "-nolisten", "tcp"};
    if (dpi)
        args << "-dpi" << QString::number(dpi);
    server_.start(QStringLiteral("Xvfb"), args);
    if (!server_.waitForStarted(30000))
        return;
    const QByteArray number = firstLine(server_);
    if (number.isEmpty())
        return;
    const QString name = QStringLiteral(":") + QString::fromLatin1(number);
    name_ = name;
    if (panels && !startWindowManager(*panels))
        name_.clear();
}

// openbox with margins for the panels, its files kept in a folder of its own. Its start-up command runs once it
// manages the screen and has published the work area.
bool VirtualDisplay::startWindowManager(const Panels& panels)
{
    if (!config_.isValid())
        return false;
    const QString rc = config_.filePath(QStringLiteral("rc.xml"));
    QFile file(rc);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                              "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                              "  <margins><top>%1</top><bottom>%2</bottom><left>0</left><right>0</right></margins>\n"
                              "  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>\n"
                              "</openbox_config>\n")
                   .arg(panels.top)
                   .arg(panels.bottom)
                   .toUtf8());
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(folder), config_.path());
    windowManager_.setProcessEnvironment(env);
    windowManager_.setProcessChannelMode(QProcess::SeparateChannels);
    windowManager_.start(QStringLiteral("openbox"),
                         {"--sm-disable", "--config-file", rc, "--startup", "echo managing"});
    if (!windowManager_.waitForStarted(30000))
        return false;
    return firstLine(windowManager_) == "managing";
}

VirtualDisplay::~VirtualDisplay()
{
    stop(windowManager_);
    stop(server_);
}

}  // namespace ktest
