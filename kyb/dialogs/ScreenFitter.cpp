#include "kyb/dialogs/ScreenFitter.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSplashScreen>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#include "kyb/dialogs/ScreenFit.h"

namespace {

// Hands a fitter to each top-level window on its first show, the splash screen included: its size hints too have
// to be ones the window manager can keep to.
class EveryWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        if (!widget->isWindow() || (type != Qt::Window && type != Qt::Dialog && type != Qt::SplashScreen) ||
            widget->findChild<ScreenFitter*>(QString(), Qt::FindDirectChildrenOnly))
            return false;
        // Installed now, the fitter's own filter still receives this show.
        if (auto* splash = qobject_cast<QSplashScreen*>(widget))
            new ScreenFitter(*splash, [splash](std::optional<QPoint>) { fitSplashIntoScreen(*splash); });
        else
            new ScreenFitter(*widget);
        return false;
    }
};

}  // namespace

ScreenFitter::ScreenFitter(QWidget& window, std::function<void(std::optional<QPoint> place)> fit)
    : QObject(&window),
      window_(window),
      fit_(fit ? std::move(fit) : [&window](std::optional<QPoint> place) { fitIntoScreen(window, place); })
{
    window.installEventFilter(this);
}

void ScreenFitter::fitBeforeFirstShow()
{
    if (fitted_)
        return;
    fitOnce();
}

void ScreenFitter::fitOnce()
{
    fitted_ = true;
    fit_(asked_);
    stepSizesFromLeastSize();
}

// Under Qt's scaling the platform asks the window manager to size the window in steps of the scale rounded (2
// device pixels at 150 % and 175 %), counted from the base size, which is none unless set. A window manager that
// keeps to the steps cuts a window whose device size lies between two of them by a device pixel, below its least
// size: a fixed-size message box then clips its text. Steps counted from the least size never cut into it.
void ScreenFitter::stepSizesFromLeastSize()
{
    if (window_.baseSize() != window_.minimumSize())
        window_.setBaseSize(window_.minimumSize());
}

void ScreenFitter::fitEveryWindow()
{
    static QPointer<EveryWindow> filter;
    if (filter || !qApp)
        return;
    filter = new EveryWindow(qApp);
    qApp->installEventFilter(filter);
}

bool ScreenFitter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched == &window_ && !watching_ && handle_.isNull()) {
            handle_ = window_.windowHandle();
            if (handle_)
                handle_->installEventFilter(this);
            watching_ = true;
        }
        // The platform window is shown next: by now the widget's own show (a message box sizes itself there) has
        // set its least size.
        if (watched == handle_.data())
            stepSizesFromLeastSize();
        refitOnceFramed();
        break;
    case QEvent::Move:
        // The program's own moves (the fits, a dialog centring itself) reach the widget unprompted by the platform;
        // the window manager frames the window where they asked.
        if (watched == &window_ && !event->spontaneous() && window_.testAttribute(Qt::WA_Moved))
            asked_ = window_.geometry().topLeft();
        refitOnceFramed();
        break;
    case QEvent::Resize:
    case QEvent::Expose:
        refitOnceFramed();
        break;
    case QEvent::Hide:
        if (watched == &window_)
            watching_ = false;
        break;
    default:
        break;
    }
    return false;
}

// Once the window manager has framed the window, the window is fitted again with the frame the platform reports,
// from where the program asked it to be. Only that first framing is answered: at a fractional scale its borders may
// still come out a pixel wider or narrower as the window settles, which nudges the window by that pixel from where
// it lies; a frame that changes otherwise (a maximise, a restore, a decoration toggle), and any frame once the
// window was maximised, is the window manager's and the user's, and the window keeps what they give it.
void ScreenFitter::refitOnceFramed()
{
    if (!watching_ || !handle_ || fitQueued_ || framingDone_)
        return;
    if (handle_->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
        framingDone_ = true;
        return;
    }
    const QMargins frame = platformFrame(window_);
    if (frame.isNull() || (framedFit_ && frame == fittedFrame_))
        return;
    const QMargins change = frame - fittedFrame_;
    if (framedFit_ && (std::abs(change.left()) > 1 || std::abs(change.top()) > 1 || std::abs(change.right()) > 1 ||
                       std::abs(change.bottom()) > 1)) {
        framingDone_ = true;
        return;
    }
    // Also where the frame was foreseen: the window manager may have placed the window otherwise. Not inside the
    // platform's own geometry change, which would set the window's old geometry again after it.
    fitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitQueued_ = false;
            fittedFrame_ = platformFrame(window_);
            if (!framedFit_) {
                framedFit_ = true;
                fitOnce();
                return;
            }
            fitted_ = true;
            fit_(window_.geometry().topLeft());
        },
        Qt::QueuedConnection);
}
