// A generic Qt plugin that drives a program's windows from inside its own process, for tests that run the built
// program: loaded through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=kybdriver, it polls the top-level widgets on
// the GUI thread, writes what it sees to KESTRUNE_DRIVER_LOG (one line each) and answers:
//   message boxes     the button named by KESTRUNE_DRIVER_ANSWER ("Yes" or "No"; Ok when the box has no such)
//   download dialog   Install once it is enabled
//   main window       KESTRUNE_DRIVER_WINDOW: "close" closes it, a number N ends its loop with exit(N),
//                     "install" clicks the first enabled Install or Update button of the software table,
//                     "refresh-close" clicks Refresh and closes the window while the refresh waits (Refresh is
//                     disabled, and the file KESTRUNE_DRIVER_AWAIT_LOG names, when given, has one more line
//                     holding KESTRUNE_DRIVER_AWAIT_TEXT: the request reached the server), then logs the tables'
//                     names once the program quits,
//                     "tables" logs every row of both tables with its buttons and closes it,
//                     "maximise" moves and resizes it as its user would, maximises and restores it (wmctrl asks the
//                     window manager, as a pager and the title bar's buttons do), logs whether it came back with
//                     the user's place and size, and closes it,
//                     "watch" answers nothing: the first window that waits for the user (any visible top-level
//                     widget but the splash screen) is logged as "up: <class> | <title> | <text>", its screen
//                     area first grabbed into the PNG file KESTRUNE_DRIVER_SHOT when that is set (after
//                     KESTRUNE_DRIVER_SETTLE_MS; "shot failed: <file>" when it could not be written); then the
//                     driver stops
//   login dialog      KESTRUNE_DRIVER_LOGIN "login:password": signs in with it twice, expecting refusals, and closes
//                     the dialog; logs whether it shows whole in its first, refused and retry states, with its
//                     fields and its Sign in and Cancel buttons wholly on the screen;
//                     or KESTRUNE_DRIVER_SIGNIN "login:password": signs in with it whenever a login dialog shows,
//                     and again after each of its message boxes ("Server error: ...") is answered, at most
//                     KESTRUNE_DRIVER_SIGNIN_TIMES times in all (default 2); a sign-in after such a box waits until
//                     the file KESTRUNE_DRIVER_SIGNIN_AFTER exists, when that is set
//   KESTRUNE_DRIVER_LAYOUT=1 also logs, for the splash screen (its message below the image's line too), message
//   boxes, the download dialog (with its Install and Cancel buttons) and the main window, whether they show whole
//   and lie in the work area (the screen less the desktop's panels; KESTRUNE_DRIVER_WORKAREAS "x,y,w,h;..." gives
//   each monitor's in screen pixels as the window manager is to give it) with their title bars; every window it logs is shot to KESTRUNE_DRIVER_SHOTS/<name>.png (the
//   screen) when that is set. With KESTRUNE_DRIVER_WEB=1
//   the login dialog, before it is closed, opens the web sign-in dialog, which is logged so and closed.
//   KESTRUNE_DRIVER_FRAMED=1 (a window manager runs): a window is looked at only once the window manager has
//   framed it, and the program had the chance to fit it again.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QColor>
#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <functional>
#include <optional>
#include <initializer_list>

#include "WindowLayout.h"

namespace {

class ProgramDriver : public QObject {
public:
    ProgramDriver()
        : log_(QString::fromLocal8Bit(qgetenv("KESTRUNE_DRIVER_LOG"))),
          answer_(QString::fromLatin1(qgetenv("KESTRUNE_DRIVER_ANSWER"))),
          windowAction_(QString::fromLatin1(qgetenv("KESTRUNE_DRIVER_WINDOW"))),
          shot_(QString::fromLocal8Bit(qgetenv("KESTRUNE_DRIVER_SHOT"))),
          awaitLog_(QString::fromLocal8Bit(qgetenv("KESTRUNE_DRIVER_AWAIT_LOG"))),
          awaitText_(qgetenv("KESTRUNE_DRIVER_AWAIT_TEXT")),
          login_(QString::fromUtf8(qgetenv("KESTRUNE_DRIVER_LOGIN"))),
          signInAs_(QString::fromUtf8(qgetenv("KESTRUNE_DRIVER_SIGNIN"))),
          signInAfter_(QString::fromLocal8Bit(qgetenv("KESTRUNE_DRIVER_SIGNIN_AFTER"))),
          signInsLeft_(qEnvironmentVariableIsSet("KESTRUNE_DRIVER_SIGNIN_TIMES")
                           ? qEnvironmentVariableIntValue("KESTRUNE_DRIVER_SIGNIN_TIMES")
                           : 2),
          shots_(QString::fromLocal8Bit(qgetenv("KESTRUNE_DRIVER_SHOTS"))),
          layout_(qgetenv("KESTRUNE_DRIVER_LAYOUT") == "1"),
          web_(qgetenv("KESTRUNE_DRIVER_WEB") == "1"),
          framed_(qgetenv("KESTRUNE_DRIVER_FRAMED") == "1")
    {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

private:
    void write(const QString& line)
    {
        QFile file(log_);
        if (log_.isEmpty() || !file.open(QIODevice::Append))
            return;
        QString text = line;
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        file.write(text.toUtf8() + '\n');
    }

    void poll()
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        if (windowAction_ == QLatin1String("watch")) {
            watch();
            return;
        }
        if (refreshing_) {
            auto* refresh = refreshing_->findChild<QPushButton*>(QStringLiteral("pbRefresh"));
            if (refresh && !refresh->isEnabled() && lineCount() > linesBeforeRefresh_) {
                write(QStringLiteral("main window: closed while refreshing"));
                const QPointer<QWidget> window = refreshing_;
                refreshing_.clear();
                connect(qApp, &QCoreApplication::aboutToQuit, this, [this, window] {
                    if (window)
                        writeTables(window);
                });
                window->close();
                return;
            }
        }
        if (loginDialog_ && loginStage_ != LoginStage::Closed) {
            driveLogin();
            return;
        }
        if (retryDialog_ && signInAgain())
            return;
        if (webDialog_) {
            driveWebLogin();
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || handled_.contains(widget) || !framedYet(widget))
                continue;
            if (auto* splash = qobject_cast<QSplashScreen*>(widget)) {
                if (layout_ && !splash->message().isEmpty()) {
                    handle(widget);
                    write(QStringLiteral("splash: scale ") + QString::number(widget->devicePixelRatioF(), 'f', 2) +
                          QStringLiteral(", ") + placeOnScreen(widget) + messageFault(splash));
                    shoot(widget, QStringLiteral("splash"), [] {});
                }
                continue;
            }
            if (widget->metaObject()->className() == QByteArray("LoginDialog") && !login_.isEmpty()) {
                handle(widget);
                loginDialog_ = widget;
                loginStage_ = LoginStage::First;
                driveLogin();
                return;
            }
            if (widget->metaObject()->className() == QByteArray("LoginDialog") && !signInAs_.isEmpty()) {
                handle(widget);
                signInOnce(widget);
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                handle(widget);
                QWidget* owner = box->parentWidget();
                if (!signInAs_.isEmpty() && owner && owner->metaObject()->className() == QByteArray("LoginDialog"))
                    retryDialog_ = owner;   // signed in again once the box is gone
                if (!layout_) {
                    answerBox(box);
                    return;
                }
                const QPointer<QMessageBox> guard = box;
                reportWindow(box, QStringLiteral("message box"), [this, guard] {
                    if (guard)
                        answerBox(guard);
                });
                return;
            }
            const QByteArray kind = widget->metaObject()->className();
            if (kind == "DownloadManagerDialog") {
                auto* install = widget->findChild<QPushButton*>(QStringLiteral("installButton"));
                if (!install || !install->isEnabled())
                    continue;
                handle(widget);
                write(QStringLiteral("download ready: ") + labelText(widget, "label"));
                const QPointer<QPushButton> guard = install;
                const auto clickInstall = [guard] {
                    if (guard)
                        QTimer::singleShot(0, guard, [guard] { guard->click(); });
                };
                if (layout_)
                    reportWindow(widget, QStringLiteral("download dialog"), clickInstall,
                                 {"installButton", "cancelButton"});
                else
                    clickInstall();
                return;
            }
            if (kind == "QKestrune") {
                handle(widget);
                const auto* link = widget->findChild<QLabel*>(QStringLiteral("updateVersion"));
                write(QStringLiteral("main window: update link ") +
                      (link && link->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")));
                const QPointer<QWidget> window = widget;
                const QString scale = QString::number(widget->devicePixelRatioF(), 'f', 2);
                shoot(widget, QStringLiteral("main-window"), [this, window, scale] {
                    if (!window)
                        return;
                    if (layout_)
                        write(QStringLiteral("main window: scale ") + scale + QStringLiteral(", ") +
                              placeOnScreen(window) + QStringLiteral(", ") + tableFrames(window));
                    endMainWindow(window);
                });
                return;
            }
        }
    }

    void handle(QWidget* widget) { handled_ << QPointer<QWidget>(widget); }

    // The work area of the window's screen as the window manager is to give it: the monitor's area of
    // KESTRUNE_DRIVER_WORKAREAS ("x,y,w,h;..." in screen pixels) in the toolkit's scaled pixels, whole pixels inside
    // it; the toolkit's available geometry where none is given.
    static QRect workAreaOf(const QWidget* window)
    {
        const QScreen* screen = window->screen();
        const QString given = QString::fromLatin1(qgetenv("KESTRUNE_DRIVER_WORKAREAS"));
        if (given.isEmpty())
            return screen->availableGeometry();
        const QPoint origin = screen->geometry().topLeft();
        const qreal ratio = screen->devicePixelRatio();
        const QRect monitor(origin, QSize(qRound(screen->geometry().width() * ratio),
                                          qRound(screen->geometry().height() * ratio)));
        for (const QString& text : given.split(QLatin1Char(';'))) {
            const QStringList n = text.split(QLatin1Char(','));
            if (n.size() != 4)
                continue;
            const QRect area(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
            if (!monitor.contains(area.center()))
                continue;
            const auto inward = [ratio](int at, int from, bool up) {
                const qreal scaled = (at - from) / ratio;
                return from + static_cast<int>(up ? std::ceil(scaled - 1e-6) : std::floor(scaled + 1e-6));
            };
            return QRect(QPoint(inward(area.left(), origin.x(), true), inward(area.top(), origin.y(), true)),
                         QPoint(inward(area.right() + 1, origin.x(), false) - 1,
                                inward(area.bottom() + 1, origin.y(), false) - 1));
        }
        return screen->availableGeometry();
    }

    // The window's frame as the platform knows it now; the widget's own idea of it follows only its moves and
    // resizes.
    static QRect frameOf(const QWidget* widget)
    {
        const QWindow* window = widget->windowHandle();
        return window ? window->frameGeometry() : widget->frameGeometry();
    }

    // Whether the window manager, when one runs, has framed the window and the window has settled: the program
    // fits it again once it is framed, and the window manager's answers to that come in over later polls. Settled
    // means the same place in the work area over two polls, or the same place anywhere over a hundred (then it is
    // looked at where it stays: the window manager may answer late on a busy machine). A window without decoration
    // is not waited for.
    bool framedYet(QWidget* widget)
    {
        if (!framed_ || widget->windowType() == Qt::SplashScreen)
            return true;
        const QWindow* window = widget->windowHandle();
        if (!window || !window->isExposed() || window->frameMargins().isNull())
            return false;
        Settling& settling = settling_[widget];
        const QRect place = frameOf(widget);
        settling.polls = place == settling.place ? settling.polls + 1 : 0;
        settling.place = place;
        const bool inside = workAreaOf(widget).adjusted(-1, -1, 1, 1).contains(place);
        return settling.polls >= (inside ? 2 : 100);
    }

    // A window is up once the platform shows it. After KESTRUNE_DRIVER_SETTLE_MS it is painted again, so the grab
    // that follows (a request to the display after the painting's own) sees it drawn.
    void watch()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || qobject_cast<QSplashScreen*>(widget) ||
                (widget->windowType() != Qt::Window && widget->windowType() != Qt::Dialog))
                continue;
            const QWindow* window = widget->windowHandle();
            if (!window || !window->isExposed())
                continue;
            timer_.stop();
            const QPointer<QWidget> shown(widget);
            QTimer::singleShot(qMax(0, qEnvironmentVariableIntValue("KESTRUNE_DRIVER_SETTLE_MS")), this,
                               [this, shown] {
                                   if (!shown)
                                       return;
                                   shown->repaint();
                                   QTimer::singleShot(0, this, [this, shown] {
                                       if (shown)
                                           report(shown);
                                   });
                               });
            return;
        }
    }

    void report(QWidget* widget)
    {
        if (!shot_.isEmpty()) {
            const QRect area = widget->frameGeometry();
            QScreen* screen = widget->screen();
            const QPixmap shot =
                screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()) : QPixmap();
            if (shot.isNull() || !shot.save(shot_, "PNG")) {
                write(QStringLiteral("shot failed: ") + shot_);
                return;
            }
        }
        const auto* box = qobject_cast<QMessageBox*>(widget);
        write(QStringLiteral("up: ") + QString::fromLatin1(widget->metaObject()->className()) +
              QStringLiteral(" | ") + widget->windowTitle() + QStringLiteral(" | ") +
              (box ? box->text() : QString()));
    }

    // Whole lines of the awaited log that hold the awaited text; 1 when no log is named, so nothing is awaited.
    int lineCount() const
    {
        if (awaitLog_.isEmpty())
            return 1;
        QFile file(awaitLog_);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QByteArray& line : file.readAll().split('\n'))
            count += line.contains(awaitText_) ? 1 : 0;
        return count;
    }

    // The login dialog's states, each logged once it shows: the first, the refused one after a sign-in, the retry
    // while a second sign-in waits; after the second refusal the dialog is closed.
    enum class LoginStage { First, SignedIn, Refused, Retrying, Retried, Web, Closed };
    static constexpr std::initializer_list<const char*> loginControls = {"loginEdit", "passEdit", "btSignIn",
                                                                        "btCancel"};

    void driveLogin()
    {
        QWidget* dialog = loginDialog_;
        if (!dialog->isVisible() || shooting_ || !framedYet(dialog))
            return;
        const auto shown = [dialog](const char* name) {
            const auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
            return widget && widget->isVisible();
        };
        const bool busy = shown("progressBar");
        const bool refused = shown("lblLoginOrPasswordIncorrect");
        // Logs the dialog's state, then signs in and goes on to the next stage.
        const auto reportThenSignIn = [this, dialog](const char* state, LoginStage next) {
            reportWindow(
                dialog, QStringLiteral("login dialog ") + QLatin1String(state),
                [this, next] {
                    if (loginDialog_)
                        signIn(loginDialog_);
                    loginStage_ = next;
                },
                loginControls, Middle::Alone);
        };
        switch (loginStage_) {
        case LoginStage::First:
            reportThenSignIn("first", LoginStage::SignedIn);
            break;
        case LoginStage::SignedIn:
            if (refused && !busy)
                reportThenSignIn("refused", LoginStage::Refused);
            break;
        case LoginStage::Refused:
            if (busy) {
                loginStage_ = LoginStage::Retrying;
                reportWindow(
                    dialog, QStringLiteral("login dialog retry"), [this] { loginStage_ = LoginStage::Retried; },
                    loginControls);
            }
            break;
        case LoginStage::Retrying:
            break;
        case LoginStage::Retried:
            if (!busy && web_) {
                loginStage_ = LoginStage::Web;
                auto* online = dialog->findChild<QPushButton*>(QStringLiteral("btSignInOnline"));
                if (online)
                    QTimer::singleShot(0, online, [online] { online->click(); });
                break;
            }
            if (!busy)
                closeLogin();
            break;
        case LoginStage::Web:
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->metaObject()->className() == QByteArray("WebLoginDialog"))
                    webDialog_ = widget;
            }
            if (webDialog_)
                driveWebLogin();
            else if (webShown_)
                closeLogin();
            break;
        case LoginStage::Closed:
            break;
        }
    }

    void closeLogin()
    {
        loginStage_ = LoginStage::Closed;
        write(QStringLiteral("login dialog: closed"));
        QWidget* dialog = loginDialog_;
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    }

    // The web sign-in dialog: logged once framed, with its Close button, then closed.
    void driveWebLogin()
    {
        QWidget* dialog = webDialog_;
        if (!dialog->isVisible()) {
            webDialog_.clear();
            return;
        }
        if (webShown_ || shooting_ || !framedYet(dialog))
            return;
        webShown_ = true;
        const QPointer<QWidget> guard = dialog;
        reportWindow(
            dialog, QStringLiteral("web sign-in dialog"),
            [guard] {
                if (guard)
                    QTimer::singleShot(0, guard, [guard] { guard->close(); });
            },
            {"webView", "closeButton"}, Middle::OverItsOwner);
    }

    // KESTRUNE_DRIVER_SIGNIN: one sign-in while any are left.
    void signInOnce(QWidget* dialog)
    {
        if (signInsLeft_ <= 0)
            return;
        --signInsLeft_;
        write(QStringLiteral("login dialog: sign in"));
        signIn(dialog, signInAs_);
    }

    // The dialog whose box was answered is signed in again once it is idle (no box over it, Sign in enabled) and
    // the awaited file exists. false while it waits, so that the other windows are still answered.
    bool signInAgain()
    {
        QWidget* dialog = retryDialog_;
        const auto* button = dialog->findChild<QPushButton*>(QStringLiteral("btSignIn"));
        if (!dialog->isVisible() || !button || !button->isEnabled())
            return false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QMessageBox*>(widget))
                return false;
        }
        if (!signInAfter_.isEmpty() && !QFile::exists(signInAfter_))
            return false;
        retryDialog_.clear();
        signInOnce(dialog);
        return true;
    }

    void signIn(QWidget* dialog)
    {
        signIn(dialog, login_);
    }

    void signIn(QWidget* dialog, const QString& credentials)
    {
        auto* login = dialog->findChild<QLineEdit*>(QStringLiteral("loginEdit"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("passEdit"));
        auto* signIn = dialog->findChild<QPushButton*>(QStringLiteral("btSignIn"));
        if (!login || !password || !signIn)
            return;
        login->setText(credentials.section(QLatin1Char(':'), 0, 0));
        password->setText(credentials.section(QLatin1Char(':'), 1));
        QTimer::singleShot(0, signIn, [signIn] { signIn->click(); });
    }

    // Whether the lines of both tables' frames are drawn, judged on the screen's pixels: "tables framed", or the
    // edges whose line is missing. A line is drawn where, within two pixels of the table's edge, a row (or column)
    // of pixels runs darker than the window's ground along nine tenths of the edge.
    static QString tableFrames(QWidget* window)
    {
        window->repaint();  // the grab, a later request to the display, sees it painted
        const QImage screen = window->screen()->grabWindow(0).toImage();
        const qreal ratio = window->devicePixelRatioF();
        const int ground = window->palette().color(QPalette::Window).lightness();
        QStringList missing;
        for (const char* name : {"softwareTableWidget", "hardwareTableWidget"}) {
            const auto* table = window->findChild<QTableWidget*>(QString::fromLatin1(name));
            if (!table || !table->isVisible())
                continue;
            // The grab starts at the screen's corner.
            const QPoint at = table->mapToGlobal(QPoint(0, 0)) - window->screen()->geometry().topLeft();
            const QRect edges(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                              QPoint(qRound((at.x() + table->width()) * ratio) - 1,
                                     qRound((at.y() + table->height()) * ratio) - 1));
            const auto dark = [&](int x, int y) {
                return screen.rect().contains(x, y) && QColor(screen.pixel(x, y)).lightness() < ground - 24;
            };
            // along: whether the edge runs across (a row) or down (a column); at: its row or column.
            const auto drawn = [&](bool across, int at) {
                for (int line = at - 2; line <= at + 2; ++line) {
                    const int from = (across ? edges.left() : edges.top()) + 4;
                    const int to = (across ? edges.right() : edges.bottom()) - 4;
                    int count = 0;
                    for (int i = from; i <= to; ++i)
                        count += (across ? dark(i, line) : dark(line, i)) ? 1 : 0;
                    if (count * 10 >= (to - from + 1) * 9)
                        return true;
                }
                return false;
            };
            QStringList lost;
            if (!drawn(true, edges.top()))
                lost << QStringLiteral("top");
            if (!drawn(true, edges.bottom()))
                lost << QStringLiteral("bottom");
            if (!drawn(false, edges.left()))
                lost << QStringLiteral("left");
            if (!drawn(false, edges.right()))
                lost << QStringLiteral("right");
            if (!lost.isEmpty())
                missing << QString::fromLatin1(name) + QStringLiteral(" lacks its ") + lost.join(QStringLiteral(", ")) +
                               QStringLiteral(" line");
        }
        return missing.isEmpty() ? QStringLiteral("tables framed") : missing.join(QStringLiteral("; "));
    }

    // Whether the splash's message lies below the image's separator line, judged on the screen's pixels: empty, or
    // the fault. The line is the lowest row of the image's lower half that runs darker than its ground along seven
    // tenths of it; the message's pixels are the dark ones, which nothing else in the image's lower part is.
    static QString messageFault(QSplashScreen* splash)
    {
        splash->repaint();  // the grab, a later request to the display, sees it painted
        const QImage screen = splash->screen()->grabWindow(0).toImage();
        const qreal ratio = splash->devicePixelRatioF();
        const QPoint at = splash->mapToGlobal(QPoint(0, 0)) - splash->screen()->geometry().topLeft();
        const QRect image(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
                          QSize(qRound(splash->width() * ratio), qRound(splash->height() * ratio)));
        if (!screen.rect().contains(image))
            return QStringLiteral(", not on the screen");
        const auto lightness = [&](int x, int y) { return QColor(screen.pixel(x, y)).lightness(); };
        const int ground = lightness(image.center().x(), image.top() + image.height() * 2 / 5);
        int line = -1;
        for (int y = image.top() + image.height() / 2; y <= image.bottom(); ++y) {
            int count = 0;
            for (int x = image.left(); x <= image.right(); ++x)
                count += lightness(x, y) < ground - 24 ? 1 : 0;
            if (count * 10 >= image.width() * 7)
                line = y;
        }
        if (line < 0)
            return QStringLiteral(", no separator line");
        for (int y = image.top() + image.height() * 3 / 10; y <= line; ++y) {
            for (int x = image.left(); x <= image.right(); ++x) {
                if (lightness(x, y) < 120)
                    return QStringLiteral(", message over the separator line");
            }
        }
        return QString();
    }

    // Where the window lies, frame and title bar included, on the screen's work area: "inside the work area", or
    // its place and the work area's.
    static QString placeOnScreen(QWidget* window)
    {
        const QRect room = workAreaOf(window);
        const QRect place = frameOf(window);
        if (room.contains(place))
            return QStringLiteral("inside the work area");
        // At a fractional scale the toolkit's pixels round the frame's device pixels: a frame a pixel off is judged
        // by its device pixels, as the X server holds them, against the work area as the window manager gives it.
        const std::optional<QRect> device = deviceFrameOf(window);
        const std::optional<QRect> deviceRoom = deviceWorkAreaOf(window);
        if (device && deviceRoom && deviceRoom->contains(*device) && room.adjusted(-1, -1, 1, 1).contains(place))
            return QStringLiteral("inside the work area");
        return QStringLiteral("leaves the work area (%1,%2 %3x%4 in %5,%6 %7x%8)")
            .arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())
            .arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height());
    }

    // The window's frame in the X server's pixels: the window's own place and size (xwininfo) and the frame the
    // window manager tells (_NET_FRAME_EXTENTS, xprop); none where either cannot be read.
    static std::optional<QRect> deviceFrameOf(QWidget* window)
    {
        const QString id = QStringLiteral("0x%1").arg(window->winId(), 0, 16);
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {"-id", id});
        QProcess extents;
        extents.start(QStringLiteral("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"});
        if (!info.waitForFinished(10000) || info.exitCode() != 0 || !extents.waitForFinished(10000))
            return std::nullopt;
        const QString text = QString::fromLatin1(info.readAllStandardOutput());
        const auto value = [&text](const char* name) {
            const int at = text.indexOf(QLatin1String(name));
            return at < 0 ? -1 : text.mid(at + int(qstrlen(name))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        };
        const QRect own(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                        value("Height:"));
        const QStringList sides =
            QString::fromLatin1(extents.readAllStandardOutput()).section(QLatin1Char('='), 1).split(QLatin1Char(','));
        if (sides.size() != 4)
            return own;
        return own.adjusted(-sides[0].trimmed().toInt(), -sides[2].trimmed().toInt(), sides[1].trimmed().toInt(),
                            sides[3].trimmed().toInt());
    }

    // The work area of the window's monitor as KESTRUNE_DRIVER_WORKAREAS gives it, in the X server's pixels.
    static std::optional<QRect> deviceWorkAreaOf(const QWidget* window)
    {
        const QScreen* screen = window->screen();
        const QPoint origin = screen->geometry().topLeft();
        const qreal ratio = screen->devicePixelRatio();
        const QRect monitor(origin, QSize(qRound(screen->geometry().width() * ratio),
                                          qRound(screen->geometry().height() * ratio)));
        for (const QString& text : QString::fromLatin1(qgetenv("KESTRUNE_DRIVER_WORKAREAS")).split(QLatin1Char(';'))) {
            const QStringList n = text.split(QLatin1Char(','));
            const QRect area = n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
            if (area.isValid() && monitor.contains(area.center()))
                return area;
        }
        return std::nullopt;
    }

    // Whether the window lies about the middle of the work area: its middle in the work area's middle third both
    // ways. alone: a dialog shown on its own, which the toolkit or the window manager opens there, is also not
    // against one edge of the work area with room at the other (more than twice the toolkit's guess at a title
    // bar's height, 40): its form did not change after it was placed without it being placed again.
    static bool aboutTheMiddle(QWidget* window, bool alone)
    {
        const QRect room = workAreaOf(window);
        const QRect frame = frameOf(window);
        const QPoint middle = frame.center();
        const QRect third(room.x() + room.width() / 3, room.y() + room.height() / 3, room.width() / 3,
                          room.height() / 3);
        const auto lopsided = [](int before, int after) {
            return (before <= 0 && after > 80) || (after <= 0 && before > 80);
        };
        return third.contains(middle) &&
               !(alone && (lopsided(frame.top() - room.top(), room.bottom() - frame.bottom()) ||
                           lopsided(frame.left() - room.left(), room.right() - frame.right())));
    }

    // Where a window is to lie: anywhere in the work area, about its middle over the window that owns it, or about
    // its middle as a dialog shown on its own.
    enum class Middle { Anywhere, OverItsOwner, Alone };

    // Why the named control of the window cannot be reached whole on its screen: hidden, cut off by a widget it
    // lies in (the window too), or outside the work area; empty when it can. Inside a scroll area it only has to lie
    // whole in the scrolled content and fit the view it is scrolled into; the view then has to show whole.
    static QString controlFault(QWidget* window, const char* name)
    {
        const QWidget* control = window->findChild<QWidget*>(QString::fromLatin1(name));
        if (!control || !control->isVisible())
            return QString::fromLatin1(name) + QStringLiteral(": not shown");
        QRect shown = control->rect();
        QSize whole = control->size();
        for (const QWidget* w = control; w != window; w = w->parentWidget()) {
            const QWidget* parent = w->parentWidget();
            shown.translate(w->pos());
            shown &= parent->rect();
            const QWidget* view = parent->parentWidget();
            const auto* area = view ? qobject_cast<const QAbstractScrollArea*>(view->parentWidget()) : nullptr;
            if (area && area->viewport() == view) {  // parent is what the area scrolls
                if (shown.size() != whole)
                    return QString::fromLatin1(name) + QStringLiteral(": cut off");
                if (whole.width() > view->width() || whole.height() > view->height())
                    return QString::fromLatin1(name) + QStringLiteral(": larger than its scroll view");
                whole = view->size();  // from here on the view stands for the control
                shown = QRect(-parent->pos(), whole);
            }
        }
        if (shown.size() != whole)
            return QString::fromLatin1(name) + QStringLiteral(": cut off");
        if (!workAreaOf(window).contains(QRect(window->mapToGlobal(shown.topLeft()), shown.size())))
            return QString::fromLatin1(name) + QStringLiteral(": off the work area");
        return QString();
    }

    // Logs "<what>: scale <device pixel ratio>, whole" or the faults that keep the window from showing whole, the
    // controls named among them, and with middle a place away from the work area's middle; then shoots the screen
    // when asked to, and goes on.
    void reportWindow(QWidget* window, const QString& what, const std::function<void()>& then,
                      std::initializer_list<const char*> controls = {}, Middle middle = Middle::Anywhere)
    {
        QStringList faults = ktest::layoutFaults(*window, true, window->findChild<QGraphicsView*>());
        const QString place = placeOnScreen(window);
        if (place != QLatin1String("inside the work area"))
            faults << place;
        if (middle != Middle::Anywhere && !aboutTheMiddle(window, middle == Middle::Alone)) {
            const QRect frame = frameOf(window);
            const QRect room = workAreaOf(window);
            faults << QStringLiteral("away from the middle (%1,%2 %3x%4 in %5,%6 %7x%8)")
                          .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                          .arg(room.x()).arg(room.y()).arg(room.width()).arg(room.height());
        }
        for (const char* name : controls) {
            const QString fault = controlFault(window, name);
            if (!fault.isEmpty())
                faults << fault;
        }
        write(what + QStringLiteral(": scale ") + QString::number(window->devicePixelRatioF(), 'f', 2) +
              (faults.isEmpty() ? QStringLiteral(", whole") : QStringLiteral(", ") + faults.join(QStringLiteral("; "))));
        QString name = what;
        shoot(window, name.replace(QLatin1Char(' '), QLatin1Char('-')), then);
    }

    // The screen as the X server holds it, once the window had time to paint.
    void shoot(QWidget* window, const QString& name, const std::function<void()>& then)
    {
        if (shots_.isEmpty()) {
            then();
            return;
        }
        shooting_ = true;
        const QPointer<QWidget> guard = window;
        QTimer::singleShot(700, this, [this, guard, name, then] {
            shooting_ = false;
            if (guard)
                guard->screen()->grabWindow(0).save(shots_ + QLatin1Char('/') + name + QStringLiteral(".png"));
            then();
        });
    }

    static QString labelText(QWidget* window, const char* name)
    {
        const auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    void answerBox(QMessageBox* box)
    {
        write(QStringLiteral("box: ") + box->windowTitle() + QStringLiteral(" | ") + box->text());
        QAbstractButton* chosen = nullptr;
        if (answer_ == QLatin1String("Yes"))
            chosen = box->button(QMessageBox::Yes);
        else if (answer_ == QLatin1String("No"))
            chosen = box->button(QMessageBox::No);
        if (!chosen)
            chosen = box->button(QMessageBox::Ok);
        if (!chosen)
            chosen = box->buttons().value(0);
        if (chosen)
            QTimer::singleShot(0, chosen, [chosen] { chosen->click(); });
    }

    // The name column of each table, top row first.
    void writeTables(QWidget* window)
    {
        for (const char* name : {"softwareTableWidget", "hardwareTableWidget"}) {
            const auto* table = window->findChild<QTableWidget*>(QString::fromLatin1(name));
            QStringList rows;
            for (int row = 0; table && row < table->rowCount(); ++row)
                rows << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
            write(QString::fromLatin1(name) + QStringLiteral(": ") + rows.join(QStringLiteral(", ")));
        }
    }

    // Every row of both tables, top row first: its cells' texts, a button as "[Text]" or "[Text, disabled]".
    void writeRows(QWidget* window)
    {
        for (const char* name : {"softwareTableWidget", "hardwareTableWidget"}) {
            const auto* table = window->findChild<QTableWidget*>(QString::fromLatin1(name));
            if (table && table->rowCount() == 0)
                write(QString::fromLatin1(name) + QStringLiteral(": no rows"));
            for (int row = 0; table && row < table->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < table->columnCount(); ++column) {
                    if (const auto* button = qobject_cast<QAbstractButton*>(table->cellWidget(row, column)))
                        cells << QStringLiteral("[") + button->text() +
                                     (button->isEnabled() ? QString() : QStringLiteral(", disabled")) +
                                     QStringLiteral("]");
                    else
                        cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
                }
                write(QString::fromLatin1(name) + QStringLiteral(": ") + cells.join(QStringLiteral(" | ")));
            }
        }
    }

    void endMainWindow(QWidget* window)
    {
        if (windowAction_ == QLatin1String("tables")) {
            writeRows(window);
            QTimer::singleShot(0, window, [window] { window->close(); });
            return;
        }
        if (windowAction_ == QLatin1String("install")) {
            const auto* table = window->findChild<QTableWidget*>(QStringLiteral("softwareTableWidget"));
            for (int row = 0; table && row < table->rowCount(); ++row) {
                auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, 2));
                if (!button || !button->isEnabled() ||
                    (button->text() != QLatin1String("Install") && button->text() != QLatin1String("Update")))
                    continue;
                write(QStringLiteral("main window: ") + button->text() + QLatin1Char(' ') + table->item(row, 0)->text());
                QTimer::singleShot(0, button, [button] { button->click(); });
                return;
            }
            write(QStringLiteral("main window: nothing to install"));
            return;
        }
        if (windowAction_ == QLatin1String("refresh-close")) {
            auto* refresh = window->findChild<QPushButton*>(QStringLiteral("pbRefresh"));
            if (refresh) {
                linesBeforeRefresh_ = awaitLog_.isEmpty() ? 0 : lineCount();
                refreshing_ = window;
                QTimer::singleShot(0, refresh, [refresh] { refresh->click(); });
            }
            return;
        }
        if (windowAction_ == QLatin1String("close")) {
            QTimer::singleShot(0, window, [window] { window->close(); });
            return;
        }
        if (windowAction_ == QLatin1String("maximise")) {
            moveMaximiseRestore(window);
            return;
        }
        bool ok = false;
        const int code = windowAction_.toInt(&ok);
        if (ok)
            QTimer::singleShot(0, this, [code] { QCoreApplication::exit(code); });
    }

    // Asks the window manager, as the user's pager and title bar buttons do, through wmctrl.
    static bool askWindowManager(QWidget* window, const QStringList& args)
    {
        return QProcess::execute(QStringLiteral("wmctrl"),
                                 QStringList{"-i", "-r", QStringLiteral("0x%1").arg(window->winId(), 0, 16)} + args) == 0;
    }

    // Calls then once the window has kept its frame and size over ten polls with ready true, or after 20 s.
    void awaitSettled(const QPointer<QWidget>& window, const std::function<bool()>& ready,
                      const std::function<void()>& then, QRect last = QRect(), int polls = 0, int left = 400)
    {
        QTimer::singleShot(50, this, [=] {
            if (!window)
                return;
            const QRect now = QRect(frameOf(window).topLeft(), window->size());
            const int kept = now == last && ready() ? polls + 1 : 0;
            if (kept >= 10 || left <= 0)
                then();
            else
                awaitSettled(window, ready, then, now, kept, left - 1);
        });
    }

    // "maximise": the user moves and resizes the main window, maximises and restores it, each once the window has
    // kept its place; logs whether the restored window has the user's place and size, and closes it.
    void moveMaximiseRestore(QWidget* widget)
    {
        const QPointer<QWidget> window = widget;
        const QScreen* screen = widget->screen();
        const QRect area = workAreaOf(widget);
        const QRect frame = frameOf(widget);
        const QSize size = widget->size().expandedTo(widget->minimumSize());
        const QSize wanted = QSize(size.width() - 40, size.height() - 30).expandedTo(widget->minimumSize());
        // A third of the free room right and down of the work area's corner, elsewhere than the window lies now.
        QPoint corner(area.x() + (area.width() - frame.width()) / 3, area.y() + (area.height() - frame.height()) / 3);
        if (corner == frame.topLeft())
            corner += QPoint(8, 8);
        // Asked with the window's own gravity, as a user's drag moves it: the window's own corner.
        corner += widget->geometry().topLeft() - frame.topLeft();
        const qreal ratio = screen->devicePixelRatio();
        const QPoint origin = screen->geometry().topLeft();
        const auto device = [&](int at, int from) { return QString::number(qRound(from + (at - from) * ratio)); };
        const auto maximised = [window] {
            return window->windowHandle() && window->windowHandle()->windowStates().testFlag(Qt::WindowMaximized);
        };
        if (!askWindowManager(widget, {"-e", QStringLiteral("0,%1,%2,%3,%4")
                                                 .arg(device(corner.x(), origin.x()), device(corner.y(), origin.y()))
                                                 .arg(qRound(wanted.width() * ratio))
                                                 .arg(qRound(wanted.height() * ratio))})) {
            write(QStringLiteral("main window: wmctrl failed"));
            return;
        }
        awaitSettled(window, [] { return true; }, [this, window, maximised] {
            const QRect user = frameOf(window);
            const QSize userSize = window->size();
            askWindowManager(window, {"-b", "add,maximized_vert,maximized_horz"});
            awaitSettled(window, maximised, [this, window, maximised, user, userSize] {
                const bool wasMaximised = maximised();
                askWindowManager(window, {"-b", "remove,maximized_vert,maximized_horz"});
                awaitSettled(window, [maximised] { return !maximised(); },
                             [this, window, user, userSize, wasMaximised] {
                                 const QRect back = frameOf(window);
                                 const auto text = [](const QRect& r, const QSize& s) {
                                     return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(s.width()).arg(
                                         s.height());
                                 };
                                 if (!wasMaximised)
                                     write(QStringLiteral("main window: not maximised"));
                                 else if (back.topLeft() == user.topLeft() && window->size() == userSize)
                                     write(QStringLiteral("main window: restored to the user's place and size"));
                                 else
                                     write(QStringLiteral("main window: restored at ") + text(back, window->size()) +
                                           QStringLiteral(", the user's was ") + text(user, userSize));
                                 QTimer::singleShot(0, window, [window] { window->close(); });
                             });
            });
        });
    }

    QTimer timer_;
    QString log_;
    QString answer_;
    QString windowAction_;
    QString shot_;
    QString awaitLog_;
    QByteArray awaitText_;
    int linesBeforeRefresh_ = 0;
    QString login_;
    QString signInAs_;
    QString signInAfter_;
    int signInsLeft_;
    QPointer<QWidget> retryDialog_;   // KESTRUNE_DRIVER_SIGNIN: the dialog to sign in again
    QString shots_;
    bool layout_;
    bool web_;
    bool framed_;
    QPointer<QWidget> webDialog_;
    struct Settling {
        QRect place;
        int polls = 0;  // polls the window kept its place
    };
    QHash<const QWidget*, Settling> settling_;
    bool webShown_ = false;
    QList<QPointer<QWidget>> handled_;
    QPointer<QWidget> loginDialog_;
    LoginStage loginStage_ = LoginStage::First;
    bool shooting_ = false;
    QPointer<QWidget> refreshing_;  // the main window whose Refresh was clicked, until it is closed
};

}  // namespace

class ProgramDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ProgramDriver.json")
public:
    QObject* create(const QString& name, const QString&) override
    {
        if (name.compare(QLatin1String("kybdriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new ProgramDriver;   // the application deletes its generic plugins' objects
    }
};

#include "ProgramDriverPlugin.moc"
