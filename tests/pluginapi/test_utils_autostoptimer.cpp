/*
 * Checks a scope guard that stops a QTimer, pushes a wait cursor and runs pending events, then
 * undoes this when it is destroyed. The timer is observed through isActive(), the cursor through
 * Qt's override cursor stack, and event handling through queued calls. That stack is global to the
 * application, so the fixture empties it before each test and the tests pop what they push
 * themselves.
 */
#include "pluginapi/CAutoStopTimer.h"

#include "tests/pluginapi/test_utils_app.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using KxShared::CAutoStopTimer;

// The shape of the top override cursor, or -1 when none is set.
int cursorShape() {
    // Only the top of the stack is visible. To see an entry below it, a test has to pop first.
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? static_cast<int>(c->shape()) : -1;
}

class WaitCursorGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before the cursor stack is touched.
        utilstest::app();
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }
};

TEST_F(WaitCursorGuard, PausesTheTimerAndShowsTheWaitCursorForItsScope) {
    // Whether the timer ran before, it runs afterwards with its interval.
    for (const bool runningBefore : {true, false}) {
        SCOPED_TRACE(runningBefore ? "running timer" : "stopped timer");
        QTimer timer;
        timer.setInterval(250);
        if (runningBefore) timer.start();
        {
            CAutoStopTimer guard(&timer);
            EXPECT_FALSE(timer.isActive());
            EXPECT_EQ(cursorShape(), static_cast<int>(Qt::WaitCursor));
        }
        // Leaving the scope starts the timer even if it was stopped on entry, so callers cannot
        // use the guard to preserve a stopped state.
        EXPECT_TRUE(timer.isActive());
        EXPECT_EQ(timer.interval(), 250);
        EXPECT_EQ(cursorShape(), -1);
    }
}

// Without a timer the guard still pushes and pops its cursor. Its pop must uncover the caller's
// pointing hand, not clear the whole stack.
TEST_F(WaitCursorGuard, NullTimerOnlyChangesTheCursor) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    {
        CAutoStopTimer guard(nullptr);
        EXPECT_EQ(cursorShape(), static_cast<int>(Qt::WaitCursor));
    }
    EXPECT_EQ(cursorShape(), static_cast<int>(Qt::PointingHandCursor));
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(cursorShape(), -1);
}

TEST_F(WaitCursorGuard, RestoresWhenTheScopeIsLeftByAnException) {
    QTimer timer;
    timer.setInterval(100);
    timer.start();
    try {
        CAutoStopTimer guard(&timer);
        ASSERT_FALSE(timer.isActive());
        throw std::runtime_error("router gone");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(cursorShape(), -1);
}

TEST_F(WaitCursorGuard, NestedGuardsEachPushAndPopTheirCursor) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    QTimer timer;
    timer.setInterval(100);
    timer.start();
    {
        CAutoStopTimer outer(&timer);
        {
            CAutoStopTimer inner(&timer);
            EXPECT_FALSE(timer.isActive());
            EXPECT_EQ(cursorShape(), static_cast<int>(Qt::WaitCursor));
        }
        // The inner guard already restarts the timer; the outer entry stays.
        EXPECT_TRUE(timer.isActive());
        EXPECT_EQ(cursorShape(), static_cast<int>(Qt::WaitCursor));
        // Popping the outer guard's entry reveals the hand directly below, which proves that the
        // inner guard removed its own. The entry is then pushed back, so that the outer destructor
        // has one to pop.
        QGuiApplication::restoreOverrideCursor();
        EXPECT_EQ(cursorShape(), static_cast<int>(Qt::PointingHandCursor));
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    EXPECT_EQ(cursorShape(), static_cast<int>(Qt::PointingHandCursor));
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(cursorShape(), -1);
}

TEST_F(WaitCursorGuard, ProcessesPendingEventsOnEntryAndExit) {
    QTimer timer;
    timer.setInterval(100);
    QObject receiver;
    int calls = 0;
    bool timerActiveInCall = true;
    // Posted before the guard exists, this call can only run once events are processed, which
    // happens in the guard's constructor.
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            ++calls;
            timerActiveInCall = timer.isActive();
        },
        Qt::QueuedConnection);
    timer.start();
    {
        CAutoStopTimer guard(&timer);
        EXPECT_EQ(calls, 1);
        // Queued work runs after the timer was stopped.
        EXPECT_FALSE(timerActiveInCall);
        QMetaObject::invokeMethod(
            &receiver, [&] { ++calls; }, Qt::QueuedConnection);
        EXPECT_EQ(calls, 1);
    }
    // The second call was still waiting inside the scope, so the destructor must have run it.
    EXPECT_EQ(calls, 2);
}

// The guard has to notice that its timer is gone, as restarting a deleted object would be
// undefined behaviour. The cursor is still restored.
TEST_F(WaitCursorGuard, TimerDeletedDuringTheWorkIsNotTouched) {
    auto* timer = new QTimer;
    timer->start(100);
    {
        CAutoStopTimer guard(timer);
        delete timer;
    }
    EXPECT_EQ(cursorShape(), -1);
}

}  // namespace
