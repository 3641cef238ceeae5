#include "workerTeam.h"

#include <algorithm>
#include <system_error>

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

}  // namespace

unsigned hardwareThreads() {
    static const unsigned count = std::max(1U, std::thread::hardware_concurrency());
    return count;
}

unsigned workerBudget() {
    return hardwareThreads() - 1;
}

WorkerTeam::WorkerTeam(unsigned threads) : requested_(std::max(1U, threads)) {
    held_ = takeWorkers(requested_ - 1);
}

WorkerTeam::~WorkerTeam() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    returnWorkers(held_);
}

void WorkerTeam::startWorkers() noexcept {
    started_ = true;
    try {
        workers_.reserve(held_);
        while (workers_.size() < held_) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (const std::exception&) {
        // No thread or no memory for one: the workers that did start share the work.
    }
    const auto started = static_cast<unsigned>(workers_.size());
    returnWorkers(held_ - started);
    held_ = started;
}

void WorkerTeam::run(std::size_t count, Task task, void* context) noexcept {
    if (held_ > 0 && count > 1 && !started_) {
        startWorkers();
    }
    if (workers_.empty() || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            task(context, i);
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        context_ = context;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        busy_ = static_cast<unsigned>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    claimTasks();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void WorkerTeam::claimTasks() noexcept {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
        task_(context_, i);
    }
}

void WorkerTeam::work() noexcept {
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        lock.unlock();
        claimTasks();
        lock.lock();
        if (--busy_ == 0) {
            done_.notify_one();
        }
    }
}

}  // namespace foldfir
