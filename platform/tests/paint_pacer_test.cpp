#include "platform/paint_pacer.h"
#include "platform/testing/test_app.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::app;
using platform::testing::waitFor;

// A window that notes when it is painted.
class CountingWindow : public QWidget {
public:
    std::vector<qint64> paints;
    QElapsedTimer clock;
    CountingWindow() {
        clock.start();
        resize(100, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override { paints.push_back(clock.elapsed()); }
};

// A window changed on every pass of the event loop for `ms`.
void changeContinuously(CountingWindow& window, int ms) {
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) {
        window.update();
        QCoreApplication::processEvents();
    }
}

struct PaintPacerTest : ::testing::Test {
    void SetUp() override { app(); }
    void show(CountingWindow& window) {
        window.show();
        ASSERT_TRUE(waitFor([&] { return !window.paints.empty(); }));
    }
};

TEST_F(PaintPacerTest, AWindowChangedOnEveryPassPaintsAtMostOncePerInterval) {
    platform::PaintPacer pacer(50);
    app().installEventFilter(&pacer);
    CountingWindow window;
    show(window);
    const std::size_t before = window.paints.size();
    QElapsedTimer elapsed;
    elapsed.start();
    changeContinuously(window, 300);
    const qint64 ms = elapsed.elapsed();
    app().removeEventFilter(&pacer);
    EXPECT_LE(window.paints.size() - before, static_cast<std::size_t>(ms / 50 + 2));
    EXPECT_GE(window.paints.size() - before, 2u);
}

TEST_F(PaintPacerTest, AChangeHeldBackIsPaintedAtTheIntervalsEnd) {
    platform::PaintPacer pacer(200);
    app().installEventFilter(&pacer);
    CountingWindow window;
    show(window);
    // The first change paints at once, the second falls inside the interval.
    window.update();
    ASSERT_TRUE(waitFor([&] { return window.paints.size() >= 2; }));
    const std::size_t before = window.paints.size();
    const qint64 changed = window.clock.elapsed();
    window.update();
    EXPECT_TRUE(waitFor([&] { return window.paints.size() > before; }));
    app().removeEventFilter(&pacer);
    ASSERT_GT(window.paints.size(), before);
    EXPECT_GE(window.paints.back(), changed);
}

TEST_F(PaintPacerTest, AWindowDestroyedWhileHeldIsForgotten) {
    platform::PaintPacer pacer(100);
    app().installEventFilter(&pacer);
    {
        CountingWindow window;
        show(window);
        window.update();
        QCoreApplication::processEvents();
        window.update();
        QCoreApplication::processEvents();
    }
    // The held window's timer dies with it; a new window paints as usual.
    CountingWindow next;
    show(next);
    next.update();
    EXPECT_TRUE(waitFor([&] { return next.paints.size() >= 2; }));
    app().removeEventFilter(&pacer);
}

}  // namespace
