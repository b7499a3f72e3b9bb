#pragma once
// An X server of its own for one run: Xvfb picks a free display itself and reports it (-displayfd), so parallel
// test runs never race for a display number or a lock file. On request a window manager (openbox) runs on it, as
// on a desktop: windows get title bars, and the panels it keeps free at the screen's top and bottom make the work
// area smaller than the screen.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace ktest {

// Rows of screen pixels that the window manager keeps free, as a top bar and a bottom task bar would.
struct Panels {
    int top = 0;
    int bottom = 0;
};

// How the screen tells its density: as desktops do, exactly through the Xft.dpi resource (RESOURCE_MANAGER on the
// root window), or only through its size in millimetres, from which the toolkit works out a near value.
enum class DpiSource { Resource, ScreenSize };

class VirtualDisplay {
public:
    // dpi 0: the server's default density and a 1024 x 768 screen; otherwise a screen of that many pixels
    // ("1280x800") of that density, told as source says. With panels, the window manager runs and is managing the
    // screen once the constructor returns.
    explicit VirtualDisplay(int dpi = 0, const QString& screen = QStringLiteral("1280x800"),
                            std::optional<Panels> panels = std::nullopt, DpiSource source = DpiSource::Resource);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"; empty when the server, the window manager or the density resource asked for did not start
    QString name() const { return name_; }

private:
    std::optional<QByteArray> xprop(const QStringList& args) const;
    bool setDpiResource(int dpi);
    bool startWindowManager(const Panels& panels);

    QProcess server_;
    QProcess windowManager_;
    QTemporaryDir config_;
    QString name_;
};

}  // namespace ktest
