#include "platform/paint_pacer.h"
#include "platform/testing/test_app.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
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

// The pacer under test, on the application; a filter leaves the
// application's list when it is destroyed.
struct PaintPacerTest : ::testing::Test {
    std::unique_ptr<platform::PaintPacer> pacer;
    void SetUp() override { app(); }
    void pace(int intervalMs) {
        pacer = std::make_unique<platform::PaintPacer>(intervalMs);
        app().installEventFilter(pacer.get());
    }
    void show(CountingWindow& window) {
        window.show();
        ASSERT_TRUE(waitFor([&] { return !window.paints.empty(); }));
    }
};

TEST_F(PaintPacerTest, AWindowChangedOnEveryPassPaintsAtMostOncePerInterval) {
    pace(50);
    CountingWindow window;
    show(window);
    const std::size_t before = window.paints.size();
    QElapsedTimer elapsed;
    elapsed.start();
    changeContinuously(window, 300);
    const qint64 ms = elapsed.elapsed();
    EXPECT_LE(window.paints.size() - before, static_cast<std::size_t>(ms / 50 + 2));
    EXPECT_GE(window.paints.size() - before, 2u);
}

TEST_F(PaintPacerTest, AChangeHeldBackIsPaintedAtTheIntervalsEnd) {
    pace(200);
    CountingWindow window;
    show(window);
    // The first change paints at once, the second falls inside the interval.
    window.update();
    ASSERT_TRUE(waitFor([&] { return window.paints.size() >= 2; }));
    const std::size_t before = window.paints.size();
    const qint64 changed = window.clock.elapsed();
    window.update();
    EXPECT_TRUE(waitFor([&] { return window.paints.size() > before; }));
    ASSERT_GT(window.paints.size(), before);
    EXPECT_GE(window.paints.back(), changed);
}

TEST_F(PaintPacerTest, AWindowDestroyedWhileHeldIsForgotten) {
    pace(100);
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
}

}  // namespace
