#pragma once
// Keeps a window whole in its screen's work area, title bar included. Before the first show it fits the window
// with the frame as far as it is known; where the window manager frames the window only once it is mapped (X11),
// it fits the window again as soon as it is framed, from the place the program asked for, not from where the
// platform reports the window for a moment while the window manager frames it. Only that first framing is answered
// (and its borders' rounding at a fractional scale): a later frame change (a maximise, a restore, a decoration
// toggle) and later shows keep what the window manager and the user gave the window. The size steps the window
// manager keeps to count from the window's least size, so that they never cut it.

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;
class QWindow;

class ScreenFitter : public QObject {
    Q_OBJECT
public:
    // fit lays the window out for its screen and places it there, from the place the program last asked for when
    // there is one; fitIntoScreen when none is given. The fitter is a child of the window.
    explicit ScreenFitter(QWidget& window, std::function<void(std::optional<QPoint> place)> fit = {});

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

    QWidget& window_;
    std::function<void(std::optional<QPoint>)> fit_;
    QPointer<QWindow> handle_;  // the platform window watched for its frame
    bool fitted_ = false;
    bool watching_ = false;     // while the window is shown the first time
    bool framedFit_ = false;    // fitted with a frame the window manager reported
    bool framingDone_ = false;  // the frame changed otherwise than by rounding, or the window was maximised
    QMargins fittedFrame_;      // the frame the last fit was made with
    bool fitQueued_ = false;
    std::optional<QPoint> asked_;  // where the program last placed the window, the fits included
};
