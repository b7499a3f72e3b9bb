#include "kyb/dialogs/ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSplashScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const QScreen* screenOf(const QWidget& window)
{
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

bool decorated(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

QSize sizeOf(const QMargins& margins)
{
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

}  // namespace

// While the window manager reparents the window, the platform may report a frame smaller than none, or one of the
// moment that has the window in its top left corner (none left or above, the whole frame right and below).
QMargins platformFrame(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0 ||
        (frame.left() == 0 && frame.top() == 0))
        return QMargins();
    return frame;
}

QMargins expectedFrame(const QWidget& window)
{
    const QMargins own = platformFrame(window);
    if (!own.isNull() || !decorated(window))
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || !decorated(*other))
            continue;
        const QMargins frame = platformFrame(*other);
        if (!frame.isNull())
            return frame;
    }
    return QMargins();
}

QSize screenRoom(QWidget& window)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return QSize();
    // The frame, which the platform may know once the window exists, counts too.
    window.winId();
    return screen->availableGeometry().size() - sizeOf(expectedFrame(window));
}

void fitIntoScreen(QWidget& window, std::optional<QPoint> place)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QSize room = screenRoom(window);
    // A least size of the design that the work area cannot hold gives way, so that the window's bottom row (its
    // buttons) stays on the screen.
    if (room.isValid() && !window.minimumSize().boundedTo(room).isEmpty() &&
        window.minimumSize().boundedTo(room) != window.minimumSize())
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QSize size = window.size().boundedTo(room);
    // A window nobody has placed yet is placed on its show, a dialog centred by the toolkit and a main window by
    // the window manager, both in the work area; what they leave outside is mended once the window is framed.
    if (!place && !window.isVisible() && !window.testAttribute(Qt::WA_Moved)) {
        window.resize(size);
        return;
    }
    // The frame's place is worked out from the window's own and the frame as the platform knows it: the widget's
    // pos() and move() take the frame it last saw on a move or resize, which a window manager framing the window in
    // place does not send. Size and place go in one request, which the window manager carries out whole.
    const QMargins margins = expectedFrame(window);
    const QPoint inset(margins.left(), margins.top());
    const QRect area = screen->availableGeometry();
    const QRect frame(place.value_or(window.geometry().topLeft()) - inset, size + sizeOf(margins));
    const int x = std::max(area.left(), std::min(frame.x(), area.x() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.y(), area.y() + area.height() - frame.height()));
    window.setGeometry(QRect(QPoint(x, y) + inset, size));
}

void fitSplashIntoScreen(QSplashScreen& splash)
{
    const QScreen* screen = screenOf(splash);
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QPixmap pixmap = splash.pixmap();
    const qreal ratio = pixmap.devicePixelRatio();
    const QSize shown = pixmap.size() / ratio;
    if (shown.width() > room.width() || shown.height() > room.height()) {
        // Scaled at the screen's own resolution, so that it stays sharp.
        const qreal screenRatio = splash.devicePixelRatioF();
        QPixmap scaled = pixmap.scaled(shown.scaled(room.size(), Qt::KeepAspectRatio) * screenRatio,
                                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(screenRatio);
        splash.setPixmap(scaled);
    }
    const QRect place(QPoint(), splash.pixmap().size() / splash.pixmap().devicePixelRatio());
    splash.move(room.center() - place.center());
}
