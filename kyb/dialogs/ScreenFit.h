#pragma once
// Keeps a window of a fixed design size whole on a small or strongly scaled screen (1280 x 800 at 200 % leaves
// 640 x 400): made no larger than the screen's work area (the screen less the desktop's panels), title bar and
// frame included, and moved into it.

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <optional>

class QRect;
class QScreen;
class QSplashScreen;
class QWidget;

// The screen's work area as the window manager gives it: the toolkit's available geometry, less the panels that
// the toolkit does not count (with more than one monitor it may report each whole monitor).
QRect workArea(const QScreen& screen);

// The window's frame once the window manager has framed it; none before, and while it is still framing it.
QMargins platformFrame(const QWidget& window);

// The window's frame as far as it is known: the platform's once the window manager has framed the window; before
// that (X11 frames a window only once it is mapped) the frame of another framed window of the program, which the
// window manager draws alike; none when there is neither.
QMargins expectedFrame(const QWidget& window);

// The largest size the window may take on its screen (the one it is to lie on when placed at place): the work area
// less the window's frame. Invalid when there is no screen.
QSize screenRoom(QWidget& window, std::optional<QPoint> place = std::nullopt);

// Sizes the window to the room and moves it into the work area, from place when given (where the program asked the
// window to be: while the window manager frames it, the platform may report it where it lies for a moment, and a
// request from there would be carried out after the one asked for). Before its first show a window that nobody
// placed is only sized.
void fitIntoScreen(QWidget& window, std::optional<QPoint> place = std::nullopt);

// Where the window goes for its frame to lie in the middle of the work area; none when there is no screen.
std::optional<QPoint> middleOfScreen(QWidget& window);

// The splash image scaled down, whole, where it is larger than the work area, and the splash placed inside it.
void fitSplashIntoScreen(QSplashScreen& splash);
