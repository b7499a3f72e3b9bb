#include "kyb/dialogs/ScreenFit.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSplashScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "platform/DesktopWorkArea.h"

namespace {

// The screen the window lies on, or is to lie on when placed at place: with more than one monitor the platform
// window's screen follows the window only once it has moved there.
const QScreen* screenOf(const QWidget& window, std::optional<QPoint> place = std::nullopt)
{
    if (place || window.isVisible() || window.testAttribute(Qt::WA_Moved)) {
        const QRect rect(place.value_or(window.geometry().topLeft()), window.size());
        if (const QScreen* screen = QGuiApplication::screenAt(rect.center()))
            return screen;
    }
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

bool decorated(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

// At a fractional scale a border of whole device pixels comes out a pixel wider or narrower as the window moves
// (19 device pixels at 125 % are 15 or 16): where the room allows, a framed side keeps a pixel from the work area's
// edge.
QMargins roundingRoom(const QMargins& frame, const QScreen& screen)
{
    const qreal ratio = screen.devicePixelRatio();
    if (qFuzzyCompare(ratio, std::round(ratio)))
        return QMargins();
    const auto one = [](int side) { return side > 0 ? 1 : 0; };
    return QMargins(one(frame.left()), one(frame.top()), one(frame.right()), one(frame.bottom()));
}

// at, within from and to; from where to lies before it.
int clamped(int at, int from, int to)
{
    return std::max(from, std::min(at, to));
}

QSize sizeOf(const QMargins& margins)
{
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

}  // namespace

QRect workArea(const QScreen& screen)
{
    const QRect available = screen.availableGeometry();
    // The toolkit places a screen at its device origin and scales what lies on it from there.
    const QPoint origin = screen.geometry().topLeft();
    const qreal ratio = screen.devicePixelRatio();
    const QRect monitor(origin, QSize(qRound(screen.geometry().width() * ratio),
                                      qRound(screen.geometry().height() * ratio)));
    const std::optional<QRect> given = platform::desktopWorkArea(monitor);
    if (!given)
        return available;
    // Whole pixels inside the area given.
    const auto inward = [ratio](int at, int from, bool up) {
        const qreal scaled = (at - from) / ratio;
        return from + static_cast<int>(up ? std::ceil(scaled - 1e-6) : std::floor(scaled + 1e-6));
    };
    const QRect logical(QPoint(inward(given->left(), origin.x(), true), inward(given->top(), origin.y(), true)),
                        QPoint(inward(given->right() + 1, origin.x(), false) - 1,
                               inward(given->bottom() + 1, origin.y(), false) - 1));
    const QRect area = available & logical;
    return area.isEmpty() ? available : area;
}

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

QSize screenRoom(QWidget& window, std::optional<QPoint> place)
{
    const QScreen* screen = screenOf(window, place);
    if (!screen)
        return QSize();
    // The frame, which the platform may know once the window exists, counts too.
    window.winId();
    return workArea(*screen).size() - sizeOf(expectedFrame(window));
}

void fitIntoScreen(QWidget& window, std::optional<QPoint> place)
{
    const QScreen* screen = screenOf(window, place);
    if (!screen)
        return;
    const QSize room = screenRoom(window, place);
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
    const QRect area = workArea(*screen);
    const QRect frame(place.value_or(window.geometry().topLeft()) - inset, size + sizeOf(margins));
    const QMargins spare = roundingRoom(margins, *screen);
    const auto placed = [](int at, int from, int to, int before, int after) {
        return from + before <= to - after ? clamped(at, from + before, to - after) : clamped(at, from, to);
    };
    const int x = placed(frame.x(), area.left(), area.x() + area.width() - frame.width(), spare.left(), spare.right());
    const int y = placed(frame.y(), area.top(), area.y() + area.height() - frame.height(), spare.top(), spare.bottom());
    window.setGeometry(QRect(QPoint(x, y) + inset, size));
}

std::optional<QPoint> middleOfScreen(QWidget& window)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return std::nullopt;
    const QMargins margins = expectedFrame(window);
    const QRect area = workArea(*screen);
    const QSize frame = window.size() + sizeOf(margins);
    return QPoint(area.x() + (area.width() - frame.width()) / 2 + margins.left(),
                  area.y() + (area.height() - frame.height()) / 2 + margins.top());
}

void fitSplashIntoScreen(QSplashScreen& splash)
{
    const QScreen* screen = screenOf(splash);
    if (!screen)
        return;
    const QRect room = workArea(*screen);
    const QPixmap pixmap = splash.pixmap();
    const qreal ratio = pixmap.devicePixelRatio();
    const QSize shown = pixmap.size() / ratio;
    if (shown.width() > room.width() || shown.height() > room.height()) {
        // Scaled at the screen's own resolution, so that it stays sharp.
        const qreal screenRatio = splash.devicePixelRatioF();
        const QSize fitted = shown.scaled(room.size(), Qt::KeepAspectRatio);
        QPixmap scaled = pixmap.scaled(fitted * screenRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(screenRatio);
        splash.setPixmap(scaled);
        // The message keeps its place on the image: its font scales with it.
        QFont font = splash.font();
        const qreal scale = qreal(fitted.height()) / shown.height();
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale);
        else
            font.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
        splash.setFont(font);
    }
    const QSize size = splash.pixmap().size() / splash.pixmap().devicePixelRatio();
    // Of one size only: the window manager has nothing to step.
    splash.setFixedSize(size);
    const QRect place(QPoint(), size);
    splash.move(room.center() - place.center());
}
