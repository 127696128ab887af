/*
 * Checks the gate that bounds results waiting to be handed on, both by item count and by bytes.
 * Each admitted place is held by a ticket and given back when that ticket is destroyed, on
 * whatever thread that happens. A refusal is counted as a drop. claimNotice lets one notice about
 * drops out at a time, until takeDrops collects the count and zeroes it.
 */
#include "core/messaging/handoff_gate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using comm_io::HandoffGate;

// The limits are three items and 1000 bytes. 400 and 400 pass, and 300 would make 1100, so it is
// refused. 200 makes exactly 1000 and passes, so the byte bound is inclusive; the fourth item is
// then refused even at zero bytes.
TEST(HandoffGate, AdmitsUpToItsItemsAndBytesAndTakesPlacesBackFromTheirTickets) {
    auto gate = std::make_shared<HandoffGate>(HandoffGate::Limits{3, 1000});
    std::vector<HandoffGate::Ticket> waiting;
    waiting.push_back(HandoffGate::admit(gate, 400));
    waiting.push_back(HandoffGate::admit(gate, 400));
    EXPECT_FALSE(HandoffGate::admit(gate, 300)) << "past the byte budget";
    waiting.push_back(HandoffGate::admit(gate, 200));
    EXPECT_FALSE(HandoffGate::admit(gate, 0)) << "past the item bound";
    EXPECT_TRUE(gate->full());
    EXPECT_EQ(gate->waitingItems(), 3u);
    EXPECT_EQ(gate->waitingBytes(), 1000u);
    // Destroying the first ticket gives back its 400 bytes and its item: 1000 - 400 = 600.
    waiting.erase(waiting.begin());
    EXPECT_EQ(gate->waitingItems(), 2u);
    EXPECT_EQ(gate->waitingBytes(), 600u);
    EXPECT_TRUE(HandoffGate::admit(gate, 400));  // its ticket is freed at once
    waiting.clear();
    EXPECT_EQ(gate->waitingItems(), 0u);
    EXPECT_EQ(gate->waitingBytes(), 0u);
    EXPECT_TRUE(HandoffGate::admit(gate, 5000)) << "one result always passes while none waits";
    // Only the two refusals are counted; the 5000-byte result that passed is not a drop.
    EXPECT_EQ(gate->takeDrops(), 2u);
}

TEST(HandoffGate, OneNoticeAtATimeAndEveryDropInSomeCount) {
    auto gate = std::make_shared<HandoffGate>(HandoffGate::Limits{1, 1000});
    auto held = HandoffGate::admit(gate, 1);
    EXPECT_FALSE(HandoffGate::admit(gate, 1));
    EXPECT_TRUE(gate->claimNotice());
    EXPECT_FALSE(HandoffGate::admit(gate, 1));
    EXPECT_FALSE(gate->claimNotice()) << "one is on its way";
    // Collecting the two drops also frees the notice, so the next refusal can claim one again, and
    // a second takeDrops returns zero.
    EXPECT_EQ(gate->takeDrops(), 2u);
    EXPECT_FALSE(HandoffGate::admit(gate, 1));
    EXPECT_TRUE(gate->claimNotice());
    EXPECT_EQ(gate->takeDrops(), 1u);
    EXPECT_EQ(gate->takeDrops(), 0u);
}

TEST(HandoffGate, TicketsGivenBackOnAnotherThreadLeaveItEmpty) {
    auto gate = std::make_shared<HandoffGate>(HandoffGate::Limits{100000, 1 << 30});
    std::vector<HandoffGate::Ticket> tickets;
    for (int i = 0; i < 20000; ++i)
        tickets.push_back(HandoffGate::take(gate, 10));
    // The first 20000 tickets are destroyed on this thread while the main thread takes and at once
    // drops 20000 more, so both threads change the counts at the same time.
    std::thread releaser([moved = std::move(tickets)]() mutable { moved.clear(); });
    for (int i = 0; i < 20000; ++i)
        (void)HandoffGate::take(gate, 10);
    releaser.join();
    EXPECT_EQ(gate->waitingItems(), 0u);
    EXPECT_EQ(gate->waitingBytes(), 0u);
}

}  // namespace
