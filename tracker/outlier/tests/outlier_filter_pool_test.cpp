/*
 * Checks the pool's thread count for 0, 1 and 8 processors, that destroying an idle pool returns
 * within ten seconds, and that setParameters reaches every entry and its core.
 */
#include "tracker/outlier/outlier_filter_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

struct ThreadCountCase {
    unsigned processors;
    std::size_t threads;
};

class OutlierPoolThreads : public ::testing::TestWithParam<ThreadCountCase> {};

}  // namespace

TEST_P(OutlierPoolThreads, StartsOneThreadPerProcessorAndAtLeastOne) {
    pontel::OutlierFilterPool pool(GetParam().processors);
    EXPECT_EQ(pool.threadCount(), GetParam().threads);
}

INSTANTIATE_TEST_SUITE_P(Processors, OutlierPoolThreads,
                         ::testing::Values(ThreadCountCase{0, 1}, ThreadCountCase{1, 1}, ThreadCountCase{8, 8}));

TEST(OutlierPool, DestructionJoinsIdleThreadsPromptly) {
    auto pool = std::make_unique<pontel::OutlierFilterPool>(8);
    // Destruction runs on another thread so the wait below can be bounded; a join that never
    // returns fails the expectation.
    auto done = std::async(std::launch::async, [&pool] { pool.reset(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(OutlierPool, ParametersReachEveryEntryAndItsCore) {
    pontel::OutlierFilterPool pool(1);
    pool.setParameters(10, 4.0, 0.0024);  // an empty table takes them without effect
    // Entries are added only after the first call, so these values must come from the second call
    // alone.
    auto a = pool.addEntry(1);
    auto b = pool.addEntry(2);
    pool.setParameters(500, 9.5, 0.0025);
    for (const auto& entry : {a, b}) {
        // Exact equality holds because the pool stores the passed values without arithmetic.
        EXPECT_EQ(entry->maxZScoreSquared, 9.5);
        EXPECT_EQ(entry->core->maxZScoreSquared, 9.5);
        EXPECT_EQ(entry->core->minCovariance, 0.0025);
        EXPECT_EQ(entry->core->maxIterations, 500);
    }
}
