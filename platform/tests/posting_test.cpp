#include "platform/posting.h"
#include "platform/tests/test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform_test::app;

// Counts live instances so a test sees whether carried state was freed.
struct Tracked {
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
            auto type = i % 2 ? platform::kTcpEvent : platform::kUdpCarrierEvent;
            poster.postCall([i, &order, &allOnGui, gui] {
                allOnGui = allOnGui && std::this_thread::get_id() == gui;
                order.push_back(i);
            }, type);
        }
    });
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
        EXPECT_TRUE(poster.postCall([t = Tracked(), &ran] { ran = true; }));
        EXPECT_EQ(Tracked::live.load(), 1);
    }
    EXPECT_EQ(Tracked::live.load(), 0);
    EXPECT_FALSE(poster.postCall([t = Tracked(), &ran] { ran = true; }));
    EXPECT_EQ(Tracked::live.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
