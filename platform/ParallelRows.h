// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs independent row ranges of an image operation on several threads. The
// work of each row must depend only on inputs that no other range writes, so
// results are the same whatever the number of threads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kestrava {

// Rows [begin, end) of one piece of work.
struct TRowRange {
    int begin = 0;
    int end = 0;
    friend bool operator==(const TRowRange&, const TRowRange&) = default;
};

namespace detail {
inline std::atomic<int>& ParallelRowsThreadSetting() {
    static std::atomic<int> threads{0};
    return threads;
}

// Processors this process may run on (its affinity mask, so that a run under
// taskset uses as many threads as it was given cores).
inline int AvailableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

// Threads kept for the row helpers, so that an operation does not pay for
// creating threads. One piece of work at a time: a call made while the workers
// are busy (from inside a piece, or from another thread) runs its ranges
// without them.
class TRowWorkers {
public:
    struct TJob {
        void (*run)(void* context, std::size_t index) = nullptr;
        void* context = nullptr;
        std::size_t count = 0;
    };

    static TRowWorkers& Instance() {
        static TRowWorkers workers;
        return workers;
    }

    // Runs job.run(context, i) for every i in [0, count) on the calling thread
    // and up to `helpers` workers; returns when all are done. False, having
    // run nothing, when the workers are busy.
    bool Run(const TJob& job, std::size_t helpers) {
        bool expected = false;
        if (InsideJob() || !busy_.compare_exchange_strong(expected, true)) return false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            while (threads_.size() < helpers)
                threads_.emplace_back([this] { Work(); });
            job_ = job;
            next_.store(0);
            open_ = true;
            ++generation_;
        }
        wake_.notify_all();
        InsideJob() = true;
        RunPieces(job);
        InsideJob() = false;
        {
            std::unique_lock<std::mutex> guard(lock_);
            open_ = false;
            idle_.wait(guard, [this] { return active_ == 0; });
        }
        busy_.store(false);
        return true;
    }

    ~TRowWorkers() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_)
            thread.join();
    }

private:
    TRowWorkers() = default;

    static bool& InsideJob() {
        thread_local bool inside = false;
        return inside;
    }

    void RunPieces(const TJob& job) {
        for (std::size_t i = next_.fetch_add(1); i < job.count; i = next_.fetch_add(1))
            job.run(job.context, i);
    }

    void Work() {
        InsideJob() = true;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stop_ || (open_ && generation_ != seen); });
            if (stop_) return;
            seen = generation_;
            const TJob job = job_;
            ++active_;
            guard.unlock();
            RunPieces(job);
            guard.lock();
            if (--active_ == 0) idle_.notify_all();
        }
    }

    std::atomic<bool> busy_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::thread> threads_;
    TJob job_;
    std::atomic<std::size_t> next_{0};
    std::uint64_t generation_ = 0;
    int active_ = 0; // workers inside the current job
    bool open_ = false;
    bool stop_ = false;
};
} // namespace detail

// Largest number of threads the row helpers use. 0 (the default) means one per
// processor the process may run on, at most 8: the pixel loops are limited by
// memory bandwidth well before that.
inline void SetParallelRowsThreads(int threads) {
    detail::ParallelRowsThreadSetting().store(std::max(threads, 0));
}

inline int ParallelRowsThreads() {
    const int chosen = detail::ParallelRowsThreadSetting().load();
    if (chosen > 0) return chosen;
    static const int available = detail::AvailableProcessors();
    return std::clamp(available, 1, 8);
}

// Splits [0, rowCount) into at most ParallelRowsThreads() contiguous ranges of
// at least minRows rows each (one range when rowCount < 2 x minRows). Empty
// when rowCount <= 0.
inline std::vector<TRowRange> SplitRows(int rowCount, int minRows = 32) {
    std::vector<TRowRange> ranges;
    if (rowCount <= 0) return ranges;
    const int most = std::max(1, rowCount / std::max(minRows, 1));
    const int count = std::clamp(ParallelRowsThreads(), 1, most);
    ranges.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto begin = static_cast<long long>(rowCount) * i / count;
        const auto end = static_cast<long long>(rowCount) * (i + 1) / count;
        ranges.push_back({static_cast<int>(begin), static_cast<int>(end)});
    }
    return ranges;
}

// Calls body(range, index) once for each range, spread over the calling
// thread and the kept workers; returns when all are done. An exception thrown
// by a body is rethrown here (the one of the lowest index). While the workers
// are busy (a call from inside a body, or from a second thread at the same
// time) the ranges run one after another on the calling thread.
template <class Body> void RunRowRanges(std::span<const TRowRange> ranges, Body&& body) {
    if (ranges.empty()) return;
    std::vector<std::exception_ptr> failures(ranges.size());
    auto runOne = [&](std::size_t index) {
        try {
            body(ranges[index], index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    bool done = false;
    if (ranges.size() > 1) {
        using TRunOne = decltype(runOne);
        detail::TRowWorkers::TJob job;
        job.run = [](void* context, std::size_t index) {
            (*static_cast<TRunOne*>(context))(index);
        };
        job.context = &runOne;
        job.count = ranges.size();
        done = detail::TRowWorkers::Instance().Run(job, ranges.size() - 1);
    }
    if (!done) // one range, or the workers are busy
        for (std::size_t i = 0; i < ranges.size(); ++i)
            runOne(i);
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// body(begin, end) over [0, rowCount), split as SplitRows does.
template <class Body> void ParallelRows(int rowCount, Body&& body, int minRows = 32) {
    const auto ranges = SplitRows(rowCount, minRows);
    RunRowRanges(ranges,
                 [&](const TRowRange& range, std::size_t) { body(range.begin, range.end); });
}

} // namespace kestrava
