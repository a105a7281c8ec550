/*
 * Exercises the KxShared window helpers on real Qt widgets: adding a menu separator, centring a
 * dialog and bringing a window back. Each test builds its own widgets and judges the helper by the
 * state they end up in, so the tests share only the application object that the fixture obtains
 * before each body. Two tests end with a null call, which passes if it returns.
 */
#include "pluginapi/KxWindow.h"

#include "tests/pluginapi/test_utils_app.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class WindowHelpers : public ::testing::Test {
protected:
    void SetUp() override { utilstest::app(); }
};

// Each entry of `shape` is 'a' (an action) or '-' (a separator).
QString menuShape(const QMenu& menu) {
    QString s;
    for (const QAction* a : menu.actions()) s += a->isSeparator() ? QLatin1Char('-') : QLatin1Char('a');
    return s;
}

TEST_F(WindowHelpers, SeparatorIsAddedOnlyAfterAnAction) {
    const struct {
        const char* before;
        int calls;
        const char* after;
    } cases[] = {
        {"", 1, ""}, {"", 2, ""}, {"a", 1, "a-"}, {"a", 2, "a-"}, {"a-", 1, "a-"}, {"a-a", 1, "a-a-"}, {"-", 1, "-"},
    };
    for (const auto& c : cases) {
        QMenu menu;
        for (const char* p = c.before; *p; ++p) {
            if (*p == '-')
                menu.addSeparator();
            else
                menu.addAction(QStringLiteral("item"));
        }
        // Repeated calls must not pile up: for "a" with two calls the second finds a separator
        // last and leaves "a-".
        for (int i = 0; i < c.calls; ++i) KxShared::addSeparator(&menu);
        EXPECT_EQ(menuShape(menu), QString::fromLatin1(c.after)) << c.before << " x" << c.calls;
    }
    KxShared::addSeparator(nullptr);
}

TEST_F(WindowHelpers, CentresOnTheParentsTopLevelWindow) {
    QWidget parentWindow;
    parentWindow.setGeometry(10, 20, 101, 51);
    QWidget inner(&parentWindow);
    inner.setGeometry(3, 4, 5, 6);

    const struct {
        int width;
        int height;
    } sizes[] = {{41, 21}, {40, 20}, {1, 1}, {300, 200}};
    for (const auto& s : sizes) {
        QWidget dialog;
        dialog.resize(s.width, s.height);
        // Passing a child of the window centres on the window itself.
        KxShared::centerWidget(&dialog, &inner);
        // The parent spans x 10..110 and y 20..70, so its centre is (60, 45). Even sizes check the
        // rounding: width 40 has to start at x 41, as 41..80 gives 121 / 2 = 60.
        EXPECT_EQ(dialog.frameGeometry().center(), QPoint(60, 45)) << s.width << "x" << s.height;
        EXPECT_EQ(dialog.size(), QSize(s.width, s.height));
    }
}

TEST_F(WindowHelpers, CentresOnTheScreenWithoutParent) {
    QWidget dialog;
    dialog.resize(120, 80);
    KxShared::centerWidget(&dialog, nullptr);
    QScreen* screen = dialog.screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(dialog.frameGeometry().center(), screen->availableGeometry().center());
}

TEST_F(WindowHelpers, BringToFrontRestoresAMinimisedWindow) {
    QWidget window;
    window.resize(50, 50);
    // Both flags are set so that clearing only the minimised one can be told from resetting the
    // whole state.
    window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    KxShared::BringToFront(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    KxShared::BringToFront(nullptr);
}

}  // namespace
