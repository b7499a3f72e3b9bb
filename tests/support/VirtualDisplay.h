#pragma once
// An X server of its own for one run: Xvfb picks a free display itself and reports it (-displayfd), so parallel
// test runs never race for a display number or a lock file. On request a window manager (openbox or fluxbox) runs
// on it, as on a desktop: windows get title bars, and the panels make the work area smaller than the screen. Two
// monitors side by side are two RandR outputs of an Xorg server with the dummy video driver, as a graphics card
// with two screens gives them.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace ktest {

enum class WindowManager { Openbox, Fluxbox };

// Rows of screen pixels kept free at the top and the bottom of the (first) monitor, as a top bar and a bottom task
// bar would: by openbox's margins, or by panel windows that reserve their rows (_NET_WM_STRUT_PARTIAL) as desktop
// panels do; the latter on two monitors and under fluxbox always.
struct Panels {
    int top = 0;
    int bottom = 0;
    WindowManager manager = WindowManager::Openbox;
    bool asWindows = false;
};

// How the screen tells its density: as desktops do, exactly through the Xft.dpi resource (RESOURCE_MANAGER on the
// root window), or only through its size in millimetres, from which the toolkit works out a near value.
enum class DpiSource { Resource, ScreenSize };

class VirtualDisplay {
public:
    // dpi 0: the server's default density and a 1024 x 768 screen; otherwise a screen of that many pixels
    // ("1280x800") of that density, told as source says, or two monitors side by side, top edges in line
    // ("1366x768+1920x1080"; the first is primary, or the one marked "*": "1366x768+*1920x1080"; the pointer lies
    // on the primary one, where the toolkit opens dialogs). With panels, the
    // window manager runs and is managing the screen, the panels up, once the constructor returns.
    explicit VirtualDisplay(int dpi = 0, const QString& screen = QStringLiteral("1280x800"),
                            std::optional<Panels> panels = std::nullopt, DpiSource source = DpiSource::Resource);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"; empty when the server, the window manager or the density resource asked for did not start
    QString name() const { return name_; }

    // The work area of each monitor as the window manager is to give it, in screen pixels: the monitor less the
    // panels' rows. "x,y,w,h" each, joined by ";".
    QString workAreas() const;

    // Why this desktop cannot be made here (a program it needs is not installed, two monitors without root), or
    // empty when it can.
    static QString unavailable(const QString& screen, const std::optional<Panels>& panels);

private:
    struct Monitor {
        QRect rect;
        bool primary = false;
    };
    std::optional<QByteArray> run(const QString& program, const QStringList& args) const;
    std::optional<QByteArray> xprop(const QStringList& args) const;
    bool startServer(int dpi);
    bool setMonitors();
    bool setDpiResource(int dpi);
    bool startWindowManager(const Panels& panels);
    bool startPanels(const Panels& panels);

    QList<Monitor> monitors_;
    std::optional<Panels> panels_;
    QProcess server_;
    QProcess windowManager_;
    QList<QProcess*> panelWindows_;
    QTemporaryDir config_;
    QString name_;
};

}  // namespace ktest
