// SPDX-License-Identifier: GPL-3.0-or-later
// The row helpers: every range runs once, failures come back in order, and
// calls from inside a range or from a second thread at the same time finish.

#include "platform/ParallelRows.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrava {
namespace {

struct TThreadCount {
    explicit TThreadCount(int threads) { SetParallelRowsThreads(threads); }
    ~TThreadCount() { SetParallelRowsThreads(0); }
};

// Sum of f(row) over [0, rows), one slot per row, so that a row run twice or
// never shows.
std::vector<int> RowsRun(int rows, int minRows = 1) {
    std::vector<int> runs(static_cast<std::size_t>(rows), 0);
    ParallelRows(
        rows,
        [&](int begin, int end) {
            for (int y = begin; y < end; ++y)
                ++runs[static_cast<std::size_t>(y)];
        },
        minRows);
    return runs;
}

TEST(ParallelRows, EveryRowRunsOnceForAnyThreadCount) {
    for (int threads : {1, 2, 3, 8}) {
        TThreadCount count(threads);
        for (int rows : {0, 1, 7, 100, 1001})
            EXPECT_EQ(RowsRun(rows), std::vector<int>(static_cast<std::size_t>(rows), 1))
                << rows << " rows, " << threads << " threads";
    }
}

TEST(ParallelRows, TheFailureOfTheLowestRangeComesBack) {
    TThreadCount count(4);
    const auto ranges = SplitRows(400, 1);
    ASSERT_EQ(ranges.size(), 4u);
    std::atomic<int> ran{0};
    try {
        RunRowRanges(ranges, [&](const TRowRange&, std::size_t index) {
            ++ran;
            if (index >= 1) throw std::runtime_error("range " + std::to_string(index));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "range 1");
    }
    EXPECT_EQ(ran.load(), 4) << "the other ranges still ran";
    EXPECT_EQ(RowsRun(50), std::vector<int>(50, 1)) << "the workers are free again";
}

TEST(ParallelRows, CallsFromInsideARangeAndFromTwoThreadsFinish) {
    TThreadCount count(3);
    // Nested: each range of the outer call runs an inner call of its own.
    std::vector<std::vector<int>> inner(3);
    RunRowRanges(SplitRows(3, 1), [&](const TRowRange& range, std::size_t) {
        inner[static_cast<std::size_t>(range.begin)] = RowsRun(64);
    });
    for (const auto& runs : inner)
        EXPECT_EQ(runs, std::vector<int>(64, 1));

    // Two threads at once: one gets the workers, the other runs on its own.
    std::vector<int> first, second;
    std::thread other([&] {
        for (int i = 0; i < 50; ++i)
            first = RowsRun(300);
    });
    for (int i = 0; i < 50; ++i)
        second = RowsRun(300);
    other.join();
    EXPECT_EQ(first, std::vector<int>(300, 1));
    EXPECT_EQ(second, std::vector<int>(300, 1));
}

TEST(ParallelRows, SplitRowsKeepsTheLeastRowsPerRange) {
    TThreadCount count(8);
    EXPECT_TRUE(SplitRows(0).empty());
    EXPECT_EQ(SplitRows(63, 32), (std::vector<TRowRange>{{0, 63}}));
    EXPECT_EQ(SplitRows(64, 32), (std::vector<TRowRange>{{0, 32}, {32, 64}}));
    EXPECT_EQ(SplitRows(1000, 32).size(), 8u);
}

} // namespace
} // namespace kestrava
