#pragma once
// Keeps a window whole in its screen's work area, title bar included. Before the first show it fits the window
// with the frame as far as it is known; where the window manager frames the window only once it is mapped (X11),
// it fits the window again as soon as it is framed (and when the reported frame changes during that first show).
// A window manager may carry out an earlier placing after a later one (the fit made while it was still framing
// the window): the window is then placed again. Later shows keep the user's size and place. The size steps the window manager keeps to count from the window's
// least size, so that they never cut it below.

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVector>
#include <functional>

class QWidget;
class QWindow;

class ScreenFitter : public QObject {
    Q_OBJECT
public:
    // fit lays the window out for its screen and places it there; fitIntoScreen when none is given. The fitter is
    // a child of the window.
    explicit ScreenFitter(QWidget& window, std::function<void()> fit = {});

    // From the window's setVisible, before the platform shows it; only the first call fits.
    void fitBeforeFirstShow();

    // Gives every top-level window that the program shows (message boxes, dialogs) a fitter of its own on its
    // first show, unless it has one.
    static void fitEveryWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitOnce();
    void stepSizesFromLeastSize();
    void refitOnceFramed();
    void refitAfterOlderPlacing();
    void queueFit();

    QWidget& window_;
    std::function<void()> fit_;
    QPointer<QWindow> handle_;  // the platform window watched for its frame
    bool fitted_ = false;
    bool watching_ = false;     // while the window is shown the first time
    bool framedFit_ = false;    // fitted with a frame the window manager reported
    bool fitQueued_ = false;
    QMargins fittedFrame_;      // that frame
    QVector<QPoint> placed_;    // where the fits placed the window during its first show, the latest last
};
