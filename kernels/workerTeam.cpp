#include "workerTeam.h"

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

#include "workerThread.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace foldfir {
namespace {

// Workers free to be taken by a team; starts at workerBudget().
std::atomic<unsigned>& freeWorkers() {
    static std::atomic<unsigned> free{workerBudget()};
    return free;
}

// As many workers as are free, up to wanted.
unsigned takeWorkers(unsigned wanted) {
    std::atomic<unsigned>& free = freeWorkers();
    unsigned available = free.load(std::memory_order_relaxed);
    unsigned taken = 0;
    do {
        taken = std::min(available, wanted);
    } while (taken > 0 &&
             !free.compare_exchange_weak(available, available - taken, std::memory_order_relaxed));
    return taken;
}

void returnWorkers(unsigned count) {
    if (count > 0) {
        freeWorkers().fetch_add(count, std::memory_order_relaxed);
    }
}

// The claim word: the run's generation in the high half, the next task in the low half.
constexpr std::uint64_t claimOf(std::uint32_t generation, std::uint32_t next) {
    return (std::uint64_t{generation} << 32) | next;
}

// Where the next team's first worker is placed: teams started at the same time begin on
// different processors.
std::atomic<std::uint64_t> nextPlace{0};

}  // namespace

struct WorkerTeam::Workers {
    struct Seat {
        WorkerTeam* team;
        unsigned slot;
        WorkerThread thread;
    };
    Placement placement;
    std::uint64_t firstPlace;
    std::vector<Seat> seats;
};

unsigned hardwareThreads() {
    static const unsigned count = [] {
#if defined(__linux__)
        // The processors this process may run on, which a container or taskset may make fewer
        // than the machine has.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
            return static_cast<unsigned>(CPU_COUNT(&allowed));
        }
#endif
        return std::max(1U, std::thread::hardware_concurrency());
    }();
    return count;
}

unsigned workerBudget() {
    return hardwareThreads() - 1;
}

WorkerTeam& WorkerTeam::callingThread() {
    static WorkerTeam alone(1);
    return alone;
}

WorkerTeam::WorkerTeam(unsigned threads) : requested_(std::max(1U, threads)) {
    held_ = requested_ > 1 ? takeWorkers(requested_ - 1) : 0;
}

WorkerTeam::~WorkerTeam() {
    if (!started_) {
        // No worker was started: only the budget to give back. Most calls end here.
        returnWorkers(held_);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        // Every worker that is to start has started, or failed to, before any is joined.
        spawned_.wait(lock, [this] { return unspawned_ == 0; });
    }
    wake_.notify_all();
    if (workers_) {
        for (Workers::Seat& seat : workers_->seats) {
            joinWorkerThread(seat.thread);
        }
    }
    returnWorkers(held_);
}

unsigned WorkerTeam::subtreeSize(unsigned slot) const noexcept {
    if (slot >= held_) {
        return 0;
    }
    return 1 + subtreeSize(2 * slot + 2) + subtreeSize(2 * slot + 3);
}

void WorkerTeam::spawn(unsigned slot) noexcept {
    if (slot >= held_) {
        return;
    }
    bool stopping = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
    }
    // Started without the lock, so that the tree's branches start their workers at once. Only
    // this thread writes the slot, and the team reads it only once the count below says so.
    // A worker that cannot be started leaves its work to those that did start.
    Workers::Seat& seat = workers_->seats[slot];
    const bool started =
        !stopping && startWorkerThread(
                         seat.thread, workers_->placement, workers_->firstPlace + slot,
                         [](void* context) noexcept {
                             const auto& s = *static_cast<const Workers::Seat*>(context);
                             s.team->work(s.slot);
                         },
                         &seat);
    {
        // A worker that starts spawns its own subtree; one that does not leaves it unspawned.
        const std::lock_guard<std::mutex> lock(mutex_);
        unspawned_ -= started ? 1 : subtreeSize(slot);
    }
    spawned_.notify_all();
}

void WorkerTeam::startWorkers() noexcept {
    started_ = true;
    try {
        workers_ = std::make_unique<Workers>();
        workers_->seats.resize(held_);
    } catch (const std::bad_alloc&) {
        workers_.reset();
        returnWorkers(held_);
        held_ = 0;
        return;
    }
    workers_->placement = placementOfCallingThread();
    workers_->firstPlace = nextPlace.fetch_add(held_, std::memory_order_relaxed);
    for (unsigned slot = 0; slot < held_; ++slot) {
        workers_->seats[slot].team = this;
        workers_->seats[slot].slot = slot;
    }
    unspawned_ = held_;
    // A tree: this thread starts workers 0 and 1, worker k starts 2k + 2 and 2k + 3, so that the
    // last starts after a few thread starts instead of after all of them. Each begins on a
    // processor of its own, not beside the busy thread that started it.
    spawn(0);
    spawn(1);
}

void WorkerTeam::run(std::size_t count, Task task, void* context) noexcept {
    if (held_ > 0 && count > 1 && !started_) {
        startWorkers();
    }
    if (held_ == 0 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            task(context, i);
        }
        return;
    }
    std::uint32_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        context_ = context;
        count_ = count;
        remaining_.store(count, std::memory_order_relaxed);
        generation = ++generation_;
        claim_.store(claimOf(generation, 0), std::memory_order_relaxed);
    }
    wake_.notify_all();
    claimTasks(generation, task, context, count);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return remaining_.load(std::memory_order_acquire) == 0; });
}

void WorkerTeam::claimTasks(std::uint32_t generation, Task task, void* context,
                            std::size_t count) noexcept {
    std::uint64_t claim = claim_.load(std::memory_order_relaxed);
    for (;;) {
        // A task of this run only: a worker late for a run never takes one of the next.
        if ((claim >> 32) != generation || (claim & 0xffffffffU) >= count) {
            return;
        }
        if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed)) {
            continue;
        }
        task(context, static_cast<std::size_t>(claim & 0xffffffffU));
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
        claim = claim_.load(std::memory_order_relaxed);
    }
}

void WorkerTeam::work(unsigned slot) noexcept {
    spawn(2 * slot + 2);
    spawn(2 * slot + 3);
    std::uint32_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        const Task task = task_;
        void* const context = context_;
        const std::size_t count = count_;
        lock.unlock();
        claimTasks(seen, task, context, count);
        lock.lock();
    }
}

}  // namespace foldfir
