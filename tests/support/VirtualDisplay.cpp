#include "tests/support/VirtualDisplay.h"

#include <QByteArray>
#include <QFile>
#include <QDir>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <utility>

#include <unistd.h>

#include "tests/support/TestProcess.h"

namespace ktest {

namespace {

// Asks the process to end, and ends it when it has not within grace milliseconds (fluxbox at times does not).
void stop(QProcess& process, int grace = 10000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(grace)) {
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
    : panels_(panels)
{
    int x = 0;
    for (QString size : (dpi ? screen : QStringLiteral("1024x768")).split(QLatin1Char('+'))) {
        const bool primary = size.startsWith(QLatin1Char('*'));
        size.remove(QLatin1Char('*'));
        const QSize pixels(size.section(QLatin1Char('x'), 0, 0).toInt(), size.section(QLatin1Char('x'), 1, 1).toInt());
        monitors_ << Monitor{QRect(QPoint(x, 0), pixels), primary};
        x += pixels.width();
    }
    if (std::none_of(monitors_.cbegin(), monitors_.cend(), [](const Monitor& m) { return m.primary; }))
        monitors_.first().primary = true;
    if (!startServer(dpi))
        return;
    if ((monitors_.size() > 1 && !setMonitors()) || (dpi && source == DpiSource::Resource && !setDpiResource(dpi)) ||
        (panels && (!startWindowManager(*panels) || !startPanels(*panels))))
        name_.clear();
}

QString VirtualDisplay::unavailable(const QString& screen, const std::optional<Panels>& panels)
{
    const QString notFound = QStringLiteral(" not found (scripts/setup test installs it)");
    QStringList needed{QStringLiteral("xprop")};
    if (screen.contains(QLatin1Char('+'))) {
        if (::geteuid() != 0)
            return QStringLiteral("two monitors need Xorg with the dummy driver, which starts only as root");
        if (!QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so")))
            return QStringLiteral("the dummy video driver of Xorg") + notFound;
        needed << QStringLiteral("Xorg") << QStringLiteral("xrandr");
    } else {
        needed << QStringLiteral("Xvfb");
    }
    if (panels)
        needed << (panels->manager == WindowManager::Fluxbox ? QStringLiteral("fluxbox") : QStringLiteral("openbox"));
    if (panels && (panels->asWindows || panels->manager == WindowManager::Fluxbox || screen.contains('+')))
        needed << QStringLiteral("python3");
    for (const QString& program : needed) {
        if (!haveProgram(program))
            return program + notFound;
    }
    return QString();
}

// One monitor: Xvfb. Two: Xorg with the dummy driver, its outputs set up by setMonitors; a screen as large as both.
bool VirtualDisplay::startServer(int dpi)
{
    QStringList args;
    if (monitors_.size() == 1) {
        // -noreset: the root window's resources outlive the client that set them.
        args = QStringList{"-displayfd", "1", "-screen", "0",
                           QStringLiteral("%1x%2x24").arg(monitors_[0].rect.width()).arg(monitors_[0].rect.height()),
                           "-nolisten", "tcp", "-noreset"};
        server_.setProgram(QStringLiteral("Xvfb"));
    } else {
        if (!config_.isValid() || !QDir().mkpath(config_.filePath(QStringLiteral("xorg.conf.d"))))
            return false;
        QRect desktop;
        for (const Monitor& monitor : monitors_)
            desktop |= monitor.rect;
        QFile conf(config_.filePath(QStringLiteral("xorg.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n"
                                  "  VideoRam 256000\nEndSection\n"
                                  "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n"
                                  "  VertRefresh 5.0-200.0\nEndSection\n"
                                  "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n"
                                  "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n"
                                  "    Depth 24\n    Virtual %1 %2\n  EndSubSection\nEndSection\n")
                       .arg(desktop.width())
                       .arg(desktop.height())
                       .toUtf8());
        conf.close();
        args = QStringList{"-config", conf.fileName(), "-configdir", config_.filePath(QStringLiteral("xorg.conf.d")),
                           "-logfile", config_.filePath(QStringLiteral("xorg.log")), "-displayfd", "1",
                           "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts"};
        server_.setProgram(QStringLiteral("Xorg"));
    }
    if (dpi)
        args << "-dpi" << QString::number(dpi);
    server_.setArguments(args);
    server_.start();
    if (!server_.waitForStarted(30000))
        return false;
    const QByteArray number = firstLine(server_);
    if (number.isEmpty())
        return false;
    name_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

// The dummy driver's outputs DUMMY0, DUMMY1 ... as the monitors, each with a mode of its size.
bool VirtualDisplay::setMonitors()
{
    QStringList outputs;
    for (int i = 0; i < monitors_.size(); ++i) {
        const QRect& rect = monitors_[i].rect;
        const QString mode = QStringLiteral("test%1x%2").arg(rect.width()).arg(rect.height());
        const QString output = QStringLiteral("DUMMY%1").arg(i);
        const auto number = [](int value) { return QString::number(value); };
        // Timings the driver's monitor range takes; a dummy screen shows nothing with them.
        run(QStringLiteral("xrandr"), {"--newmode", mode, "100", number(rect.width()), number(rect.width() + 8),
                                       number(rect.width() + 16), number(rect.width() + 24), number(rect.height()),
                                       number(rect.height() + 1), number(rect.height() + 2),
                                       number(rect.height() + 3)});
        if (!run(QStringLiteral("xrandr"), {"--addmode", output, mode}))
            return false;
        outputs << "--output" << output << "--mode" << mode << "--pos"
                << QStringLiteral("%1x%2").arg(rect.x()).arg(rect.y());
        if (monitors_[i].primary)
            outputs << "--primary";
    }
    if (!run(QStringLiteral("xrandr"), outputs))
        return false;
    // The user's pointer on the primary monitor, where the toolkit opens a dialog of its own.
    for (const Monitor& monitor : monitors_) {
        if (monitor.primary &&
            !run(QStringLiteral("python3"), {sourcePath(QStringLiteral("tests/support/warp_pointer.py")),
                                             QString::number(monitor.rect.center().x()),
                                             QString::number(monitor.rect.center().y())}))
            return false;
    }
    const std::optional<QByteArray> listed = run(QStringLiteral("xrandr"), {"--listmonitors"});
    return listed && listed->startsWith(QStringLiteral("Monitors: %1").arg(monitors_.size()).toLatin1());
}

QString VirtualDisplay::workAreas() const
{
    QStringList areas;
    for (int i = 0; i < monitors_.size(); ++i) {
        QRect area = monitors_[i].rect;
        if (panels_ && i == 0)
            area.adjust(0, panels_->top, 0, -panels_->bottom);
        areas << QStringLiteral("%1,%2,%3,%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    }
    return areas.join(QLatin1Char(';'));
}

// Runs a program on the display; its output, or nothing when it failed.
std::optional<QByteArray> VirtualDisplay::run(const QString& program, const QStringList& args) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::optional<QByteArray> VirtualDisplay::xprop(const QStringList& args) const
{
    return run(QStringLiteral("xprop"), args);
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

// The window manager, its files kept in a folder of its own: openbox with margins for the panels unless they are
// windows of their own (its start-up command runs once it manages the screen and has published the work area), or
// fluxbox without its own tool bar, managing once it has told the root window so.
bool VirtualDisplay::startWindowManager(const Panels& panels)
{
    if (!config_.isValid())
        return false;
    const bool margins = panels.manager == WindowManager::Openbox && !panels.asWindows && monitors_.size() == 1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(folder), config_.path());
    windowManager_.setProcessEnvironment(env);
    windowManager_.setProcessChannelMode(QProcess::SeparateChannels);
    if (panels.manager == WindowManager::Fluxbox) {
        // In its own folder, which it would otherwise make and fill with its defaults, the given file included.
        const QString init = config_.filePath(QStringLiteral(".fluxbox/init"));
        QFile file(init);
        if (!QDir().mkpath(config_.filePath(QStringLiteral(".fluxbox"))) || !file.open(QIODevice::WriteOnly))
            return false;
        // Of the version it writes itself, so that it takes the file as it is.
        file.write("session.configVersion: 13\n"
                   "session.screen0.toolbar.visible: false\n"
                   "session.screen0.workspaces: 1\n"
                   "session.screen0.slit.autoHide: true\n");
        file.close();
        windowManager_.start(QStringLiteral("fluxbox"), {"-rc", init});
        if (!windowManager_.waitForStarted(30000))
            return false;
        for (int tries = 0; tries < 300 && windowManager_.state() == QProcess::Running; ++tries) {
            const std::optional<QByteArray> check = xprop({"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
            if (check && check->contains("window id") && check->contains("_NET_WORKAREA(CARDINAL)"))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    const QString rc = config_.filePath(QStringLiteral("rc.xml"));
    QFile file(rc);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                              "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                              "  <margins><top>%1</top><bottom>%2</bottom><left>0</left><right>0</right></margins>\n"
                              "  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>\n"
                              "</openbox_config>\n")
                   .arg(margins ? panels.top : 0)
                   .arg(margins ? panels.bottom : 0)
                   .toUtf8());
    file.close();
    windowManager_.start(QStringLiteral("openbox"),
                         {"--sm-disable", "--config-file", rc, "--startup", "echo managing"});
    if (!windowManager_.waitForStarted(30000))
        return false;
    return firstLine(windowManager_) == "managing";
}

// The panels as windows that reserve their rows on the first monitor, where the window manager keeps no margins.
bool VirtualDisplay::startPanels(const Panels& panels)
{
    if (panels.manager == WindowManager::Openbox && !panels.asWindows && monitors_.size() == 1)
        return true;
    const QRect monitor = monitors_.first().rect;
    const QList<std::pair<int, QString>> wanted{{panels.top, QStringLiteral("top")},
                                                {panels.bottom, QStringLiteral("bottom")}};
    for (const auto& [rows, edge] : wanted) {
        if (rows <= 0)
            continue;
        auto* panel = new QProcess;
        panelWindows_ << panel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        panel->setProcessEnvironment(env);
        const int y = edge == QLatin1String("top") ? monitor.top() : monitor.bottom() + 1 - rows;
        panel->start(QStringLiteral("python3"),
                     {sourcePath(QStringLiteral("tests/support/strut_panel.py")), QString::number(monitor.x()),
                      QString::number(y), QString::number(monitor.width()), QString::number(rows), edge});
        if (!panel->waitForStarted(30000) || firstLine(*panel) != "up")
            return false;
    }
    return true;
}

VirtualDisplay::~VirtualDisplay()
{
    for (QProcess* panel : panelWindows_) {
        stop(*panel);
        delete panel;
    }
    stop(windowManager_, 2000);
    stop(server_);
}

}  // namespace ktest
