// The windows larger than a small screen (the offscreen platform's 800 x 600, as 1280 x 800 at 150 % leaves
// 853 x 533) open whole on it, at their design size as far as the screen allows.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "kyb/catalogue/ProductData.h"
#include "kyb/dialogs/ScreenFitter.h"
#include "kyb/dialogs/WebLoginDialog.h"
#include "kyb/scanners/ScannerData.h"
#include "kyb/tests/AccountSimTest.h"
#include "kyb/ui/QKestrune.h"

namespace {

class ScreenFit : public ktest::AccountSimTest {};

TEST_F(ScreenFit, LargeWindowsOpenInsideTheScreen)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(room.width(), 870) << "the screen must be smaller than the windows";
    ScannerData scanners;
    ProductData products;
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        QSize design;
    } windows[] = {
        {"web sign-in", [] { return std::make_unique<WebLoginDialog>(nullptr); }, {870, 570}},
        {"main window", [&] { return std::make_unique<QKestrune>(&scanners, &products); }, {1128, 531}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        const std::unique_ptr<QWidget> window = w.make();
        ASSERT_EQ(window->size(), w.design);
        window->move(room.right() - 100, room.top() + 50);  // mostly off the screen
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(room.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " inner " << window->y() << " room " << room.height();
        EXPECT_EQ(window->size(), w.design.boundedTo(room.size() - (frame.size() - window->size())));
        // Later sizes are the user's.
        window->resize(w.design);
        window->hide();
        window->show();
        EXPECT_EQ(window->size(), w.design);
    }
}

// While the window manager frames a window, the platform may report it for a moment where it is not going to stay
// (its frame in the screen's corner). The fit once framed starts from where the program placed the window: one
// started from the moment's place would be carried out after the program's own, and keep the window there.
TEST_F(ScreenFit, AWindowReportedElsewhereForAMomentIsFittedFromItsOwnPlace)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog dialog;
    new ScreenFitter(dialog);
    dialog.resize(300, 200);
    const QPoint placed = room.topLeft() + QPoint(100, 80);
    dialog.move(placed);
    dialog.show();  // the fit once framed is queued
    ASSERT_FALSE(dialog.windowHandle()->frameMargins().isNull()) << "the platform must report a frame";
    // Reported half off the screen before the fit runs.
    dialog.windowHandle()->setPosition(room.bottomRight() - QPoint(150, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.geometry().topLeft() == placed; }, 1000))
        << dialog.x() << "," << dialog.y();
    EXPECT_TRUE(room.contains(dialog.windowHandle()->frameGeometry()));
}

}  // namespace
