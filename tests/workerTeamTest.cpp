// The worker team's threads as its tasks see them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "workerTeam.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

#if defined(__linux__)
cpu_set_t affinityOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
    return set;
}

// Workers begin on a processor chosen for them; once they run they may run wherever the calling
// thread may, also when the calling thread may run on only some of the processors.
TEST(WorkerTeam, WorkersMayRunWhereverTheCallingThreadMay) {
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
    for (const cpu_set_t* callerSet : {&original, static_cast<const cpu_set_t*>(&narrowed)}) {
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof *callerSet, callerSet), 0);
        constexpr unsigned threads = 3;
        struct Seen {
            std::thread::id thread;
            cpu_set_t affinity;
        };
        std::vector<Seen> seen(threads);
        std::atomic<unsigned> arrived{0};
        {
            foldfir::WorkerTeam team(threads);
            auto task = [&](std::size_t index) noexcept {
                seen[index] = {std::this_thread::get_id(), affinityOfThisThread()};
                // Holds its thread until the others have taken theirs, so that the workers take
                // some, or until a worker that could not start is given up on.
                arrived.fetch_add(1);
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (arrived.load() < team.threads() &&
                       std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::yield();
                }
            };
            team.forEach(threads, task);
        }
        unsigned onWorkers = 0;
        for (const Seen& s : seen) {
            onWorkers += s.thread != std::this_thread::get_id() ? 1 : 0;
            EXPECT_TRUE(CPU_EQUAL(&s.affinity, callerSet));
        }
        EXPECT_GT(onWorkers, 0U);
    }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof original, &original), 0);
}
#endif

}  // namespace
