/*
 * Checks that a Poster taken from a PostReceiver carries closures from any thread onto the GUI
 * thread, in posting order even when the two event types alternate. It also checks that a
 * destroyed receiver frees its queued closures without running them, and that events it did not
 * post are dropped. Each test drains the queue itself with processEvents under a deadline.
 */
#include "platform/posting.h"
#include "platform/testing/test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::testing::app;

// Counts live instances so a test sees whether carried state was freed.
struct Tracked {
    // One counter is shared by every test, so a test that leaves a copy alive would skew the later
    // counts.
    static inline std::atomic<int> live{0};
    Tracked() { ++live; }
    Tracked(const Tracked&) { ++live; }
    ~Tracked() { --live; }
};

TEST(Posting, TasksFromAnotherThreadRunOnTheGuiThreadInOrder) {
    app();
    platform::PostReceiver receiver;
    const auto gui = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnGui = true;
    std::thread worker([poster = receiver.poster(), &order, &allOnGui, gui] {
        for (int i = 0; i < 100; ++i) {
            // Odd i posts as kTcpEvent and even i as kUdpCarrierEvent, so order[i] == i shows the
            // two types share one order.
            auto type = i % 2 ? platform::kTcpEvent : platform::kUdpCarrierEvent;
            poster.postCall(
                [i, &order, &allOnGui, gui] {
                    allOnGui = allOnGui && std::this_thread::get_id() == gui;
                    order.push_back(i);
                },
                type);
        }
    });
    // The join ensures all 100 tasks are queued before the pump runs, for up to five seconds in 50
    // ms passes.
    worker.join();
    QDeadlineTimer deadline(5000);
    while (order.size() < 100 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(allOnGui);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(Posting, QueuedTasksOfADestroyedReceiverAreFreedWithoutRunning) {
    app();
    bool ran = false;
    platform::Poster poster;
    {
        platform::PostReceiver receiver;
        poster = receiver.poster();
        // The queued closure owns the only Tracked copy, so live drops from 1 to 0 when the
        // receiver's scope ends, though the task never ran.
        EXPECT_TRUE(poster.postCall([t = Tracked(), &ran] { ran = true; }));
        EXPECT_EQ(Tracked::live.load(), 1);
    }
    EXPECT_EQ(Tracked::live.load(), 0);
    // Once the receiver is gone, postCall returns false and the closure is freed at once.
    EXPECT_FALSE(poster.postCall([t = Tracked(), &ran] { ran = true; }));
    EXPECT_EQ(Tracked::live.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// Anyone can post an event of the receiver's types; only the receiver's own
// tasks run, any other event is ignored and freed, never cast blindly.
struct ForeignEvent : QEvent {
    explicit ForeignEvent(QEvent::Type type) : QEvent(type) { ++live; }
    ~ForeignEvent() override { --live; }
    static inline int live = 0;
};

TEST(Posting, AForeignEventOfTheReceiversTypesIsIgnored) {
    app();
    platform::PostReceiver receiver;
    using Foreign = ForeignEvent;
    // Both events carry the receiver's own types; the later task still runs and live returns to 0.
    QCoreApplication::postEvent(&receiver, new Foreign(platform::kUdpCarrierEvent));
    QCoreApplication::postEvent(&receiver, new Foreign(platform::kTcpEvent));
    bool ran = false;
    ASSERT_TRUE(receiver.poster().postCall([&ran] { ran = true; }));
    QDeadlineTimer deadline(5000);
    while (!ran && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(ran) << "the task after the foreign events still ran";
    EXPECT_EQ(Foreign::live, 0);
}

}  // namespace
