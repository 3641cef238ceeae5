// The worker pool as a call's tasks see it, the budget that calls share, and the one cut of a
// range into runs with the split of a call built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "callSplit.h"
#include "rangeCut.h"
#include "workerPool.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// Every task runs once, each on a seat below threads(), and no seat runs two tasks at once;
// crews that ask for more than the budget get what it has, the rest runs on the calling thread.
TEST(WorkerCrew, EveryTaskRunsOnceOnOneSeatAtATime) {
    const unsigned budget = foldfir::workerBudget();
    for (const unsigned asked : {1U, 2U, 3U, 7U, budget + 5}) {
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
            foldfir::WorkerCrew crew(asked);
            ASSERT_LE(crew.threads(), std::min(asked, budget + 1));
            std::vector<std::atomic<unsigned>> runs(count);
            std::vector<std::atomic<unsigned>> onSeat(crew.threads());
            std::atomic<bool> overlapped{false};
            std::atomic<bool> seatOutOfRange{false};
            auto task = [&](std::size_t i, unsigned seat) noexcept {
                if (seat >= crew.threads()) {
                    seatOutOfRange = true;
                    return;
                }
                if (onSeat[seat].fetch_add(1) != 0) {
                    overlapped = true;
                }
                runs[i].fetch_add(1);
                onSeat[seat].fetch_sub(1);
            };
            // Twice on one crew: its workers take the second run as they took the first.
            for (int round = 1; round <= 2; ++round) {
                crew.forEach(count, task);
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(runs[i].load(), static_cast<unsigned>(round))
                        << "asked " << asked << " count " << count << " task " << i;
                }
            }
            EXPECT_FALSE(overlapped) << "asked " << asked;
            EXPECT_FALSE(seatOutOfRange) << "asked " << asked;
        }
    }
}

// A crew never waits for workers that another holds: with the whole budget held, a new crew runs
// on its calling thread alone, and once the first has ended the budget is whole again.
TEST(WorkerCrew, ACrewTakesWhatTheBudgetHasFreeAndNeverWaits) {
    const unsigned budget = foldfir::workerBudget();
    if (budget < 2) {
        GTEST_SKIP() << "too few hardware threads for two crews";
    }
    {
        foldfir::WorkerCrew first(budget + 1);
        ASSERT_EQ(first.threads(), budget + 1) << "not every worker started";
        const foldfir::WorkerCrew second(3);
        EXPECT_EQ(second.threads(), 1U);
    }
    const foldfir::WorkerCrew later(3);
    EXPECT_EQ(later.threads(), 3U);
}

#if defined(__linux__)
cpu_set_t affinityOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
    return set;
}

// Workers begin on a processor chosen for them; once they run they may run wherever the thread
// that started them may, also when that is only some of the processors. The process starts no
// worker before this test (ctest runs each test in a process of its own).
TEST(WorkerCrew, WorkersMayRunWhereverTheStartingThreadMay) {
    if (foldfir::workerBudget() == 0) {
        GTEST_SKIP() << "one hardware thread: no worker to watch";
    }
    const cpu_set_t original = affinityOfThisThread();
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    for (int processor = 0; processor < CPU_SETSIZE && kept < 2; ++processor) {
        if (CPU_ISSET(processor, &original)) {
            CPU_SET(processor, &narrowed);
            ++kept;
        }
    }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof narrowed, &narrowed), 0);
    constexpr unsigned threads = 3;
    struct Seen {
        std::thread::id thread;
        cpu_set_t affinity;
    };
    std::vector<Seen> seen(threads);
    std::atomic<unsigned> arrived{0};
    {
        foldfir::WorkerCrew crew(threads);
        auto task = [&](std::size_t index, unsigned /*seat*/) noexcept {
            seen[index] = {std::this_thread::get_id(), affinityOfThisThread()};
            // Holds its thread until the others have taken theirs, so that the workers take some.
            arrived.fetch_add(1);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (arrived.load() < crew.threads() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
            }
        };
        crew.forEach(threads, task);
    }
    unsigned onWorkers = 0;
    for (const Seen& s : seen) {
        onWorkers += s.thread != std::this_thread::get_id() ? 1 : 0;
        EXPECT_TRUE(CPU_EQUAL(&s.affinity, &narrowed));
    }
    EXPECT_GT(onWorkers, 0U);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof original, &original), 0);
}
#endif

// Every element lies in exactly one run, the runs keep their order, and within a row no run is
// shorter than shortestRun unless it is the whole row (the cuts have at most total / shortestRun
// pieces, as the split makes them).
TEST(RangeCut, CoversTheRangeOnceAndKeepsRunsWithinARowLongEnough) {
    const foldfir::RangeCut cuts[] = {
        {0, 1},
        {1, 1},
        {10, 3},
        {10, 10},
        {7, 20},
        {100, 7, 25, 6},
        {100, 12, 25, 6},
        {64, 16, 8, 3},
        {1000, 2, 1000, 400},
        {900, 7, 300, 120},
        {30, 4, 3, 2},
        {12, 5, 4, 1},
    };
    for (const foldfir::RangeCut& cut : cuts) {
        const std::string name = "total " + std::to_string(cut.total) + " pieces " +
                                 std::to_string(cut.pieces) + " row " +
                                 std::to_string(cut.rowLength) + " shortest " +
                                 std::to_string(cut.shortestRun);
        EXPECT_EQ(cut.begin(0), 0U) << name;
        EXPECT_EQ(cut.end(cut.pieces - 1), cut.total) << name;
        for (std::uint64_t i = 0; i < cut.pieces; ++i) {
            const std::uint64_t first = cut.begin(i);
            const std::uint64_t end = cut.end(i);
            ASSERT_LE(first, end) << name << " run " << i;
            if (cut.rowLength == 0 || first == end) {
                continue;
            }
            // Each part of the run that lies in one row.
            for (std::uint64_t from = first; from < end;) {
                const std::uint64_t rowEnd = (from / cut.rowLength + 1) * cut.rowLength;
                const std::uint64_t to = std::min(end, rowEnd);
                EXPECT_TRUE(to - from >= cut.shortestRun || to - from == cut.rowLength)
                    << name << " run " << i << " holds " << to - from << " of a row";
                from = to;
            }
        }
    }
}

// The split of a call: work cut for the threads granted, pieces only where a state copy per
// thread is about the filter's length, whole channels where pieces would need long copies or
// where the channels share out evenly.
TEST(CallSplit, PiecesOnlyWhereTheStateCopiesStaySmall) {
    struct Case {
        const char* name;
        foldfir::CallSize size;
        unsigned threads;
        std::uint64_t smallest;
        foldfir::SplitKind want;
        std::uint64_t wantPieces;
    };
    using foldfir::SplitKind;
    const Case cases[] = {
        {"one thread", {63, 1024, 8, 63, 8}, 1, 1, SplitKind::whole, 1},
        {"too short to cut", {63, 10, 1, 63, 8}, 4, 8, SplitKind::whole, 1},
        {"one coefficient", {1, 1000, 2, 1, 8}, 4, 100, SplitKind::runs, 16},
        {"many channels", {63, 1024, 64, 63, 8}, 4, 16, SplitKind::channels, 64},
        {"many channels, uneven", {63, 1024, 64, 63, 8}, 15, 16, SplitKind::pieces, 60},
        {"very many channels, uneven", {63, 1024, 130, 63, 8}, 15, 16, SplitKind::channels, 130},
        {"channels beyond a task each", {3, 16, 5000, 3, 8}, 15, 1, SplitKind::channels, 960},
        {"channels as many per thread", {63, 1024, 8, 63, 8}, 4, 16, SplitKind::channels, 8},
        {"fewer channels than threads", {63, 1024, 3, 63, 8}, 4, 16, SplitKind::pieces, 16},
        {"few channels, uneven", {63, 1024, 6, 63, 8}, 4, 16, SplitKind::pieces, 16},
        {"state a little longer", {63, 1024, 1, 95, 8}, 4, 16, SplitKind::pieces, 16},
        {"long state, one channel", {3, 1 << 20, 1, 1 << 24, 8}, 15, 16, SplitKind::whole, 1},
        {"long state, channels", {3, 4096, 3, 4096, 16}, 15, 16, SplitKind::channels, 3},
        {"complex state a little longer", {63, 1024, 2, 79, 16}, 4, 16, SplitKind::pieces, 16},
        {"complex state too long", {63, 1024, 2, 80, 16}, 4, 16, SplitKind::channels, 2},
    };
    for (const Case& c : cases) {
        const foldfir::CallSplit split = foldfir::splitCall(c.size, c.threads, c.smallest);
        EXPECT_EQ(split.kind, c.want) << c.name;
        EXPECT_EQ(split.cut.pieces, c.wantPieces) << c.name;
    }
}

}  // namespace
