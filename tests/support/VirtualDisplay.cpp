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

VirtualDisplay::VirtualDisplay(int dpi, const QString& screen, std::optional<Panels> panels, DpiSource source)
{
    // -noreset: the root window's resources outlive the client that set them.
    QStringList args{"-displayfd", "1", "-screen", "0", dpi ? screen + "x24" : "1024x768x24", "-nolisten", "tcp",
                     "-noreset"};
    if (dpi)
        args << "-dpi" << QString::number(dpi);
    server_.start(QStringLiteral("Xvfb"), args);
    if (!server_.waitForStarted(30000))
        return;
    const QByteArray number = firstLine(server_);
    if (number.isEmpty())
        return;
    name_ = QStringLiteral(":") + QString::fromLatin1(number);
    if ((dpi && source == DpiSource::Resource && !setDpiResource(dpi)) || (panels && !startWindowManager(*panels)))
        name_.clear();
}

// Runs xprop on the display; its output, or nothing when it failed.
std::optional<QByteArray> VirtualDisplay::xprop(const QStringList& args) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xprop"), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Writes the resource database as a desktop session does, before any client reads it, and reads it back from
// another client: it is still there once the one that wrote it has gone.
bool VirtualDisplay::setDpiResource(int dpi)
{
    const QStringList root{"-root", "-format", "RESOURCE_MANAGER", "8s"};
    if (!xprop(root + QStringList{"-set", "RESOURCE_MANAGER", QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)}))
        return false;
    const std::optional<QByteArray> set = xprop(root + QStringList{"RESOURCE_MANAGER"});
    return set && set->contains(QStringLiteral("Xft.dpi:\\t%1\\n").arg(dpi).toLatin1());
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
