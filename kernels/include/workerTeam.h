// Worker threads for one call: the threads that share a large call's work with the thread that
// made the call.
//
// A team takes its workers from one budget for the whole process, so that calls made at once
// from many threads together never run more workers than the processor has hardware threads. It
// starts them on its first run and joins them when it ends: no worker outlives the team, so none
// is left running, or waiting, once the call that made the team has returned or unwound. A worker
// runs only the tasks it is handed; a task must not throw and must touch only memory that the
// calling thread obtained before the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace foldfir {

// The hardware threads this process may run on, at least 1.
unsigned hardwareThreads();

// The workers all teams in the process may hold at once: one fewer than the hardware threads, as
// every calling thread works beside its team.
unsigned workerBudget();

class WorkerTeam {
public:
    using Task = void (*)(void* context, std::size_t index) noexcept;

    // A team of at most threads threads, the calling thread counted: it holds as many workers as
    // the budget has free, up to threads - 1. A team of one thread runs everything on the caller.
    explicit WorkerTeam(unsigned threads);
    // Stops and joins the workers and returns them to the budget.
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    // The team of the calling thread alone, which every call too small for workers shares: it
    // holds no worker and runs every task where it is handed, so it keeps no state of a call.
    static WorkerTeam& callingThread();

    // The threads asked for: work is cut for this many, whatever the budget granted, so that how
    // a call is cut does not depend on what other calls run at the same time.
    unsigned requested() const { return requested_; }
    // The calling thread and the workers the team holds (not all of them may have started yet,
    // and one may fail to start).
    unsigned threads() const { return 1 + held_; }

    // task(context, i) for every i in [0, count), on the calling thread and the team's workers;
    // returns when every task has run. Starts the workers on first use; a worker that cannot be
    // started leaves its share to the others.
    void run(std::size_t count, Task task, void* context) noexcept;

    // f(i) for every i in [0, count); f must not throw.
    template <class F>
    void forEach(std::size_t count, F& f) noexcept {
        run(
            count,
            [](void* context, std::size_t index) noexcept { (*static_cast<F*>(context))(index); },
            &f);
    }

    // f(i) for every i in [0, count), the tasks the threads take at the same time spread over the
    // range: the first round takes the first task of each of threads() equal stretches, the
    // next the second, and so on. Tasks that write neighbouring memory for the first time then
    // rarely wait on the same fresh page (a huge page is zeroed by the one thread that touches
    // it first).
    template <class F>
    void forEachSpread(std::size_t count, F& f) noexcept {
        const std::size_t stretches = threads();
        const std::size_t stretch = (count + stretches - 1) / stretches;
        auto spread = [&](std::size_t claim) noexcept {
            const std::size_t task = (claim % stretches) * stretch + claim / stretches;
            if (task < count) {
                f(task);
            }
        };
        forEach(count > 1 ? stretch * stretches : count, spread);
    }

private:
    void startWorkers() noexcept;
    void spawn(unsigned slot) noexcept;
    unsigned subtreeSize(unsigned slot) const noexcept;
    void work(unsigned slot) noexcept;
    void claimTasks(std::uint32_t generation, Task task, void* context, std::size_t count) noexcept;

    unsigned requested_ = 1;
    unsigned held_ = 0;  // workers taken from the budget
    struct Workers;      // the started threads and where they were placed
    std::unique_ptr<Workers> workers_;
    bool started_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;     // a new run, or the team ends
    std::condition_variable done_;     // the run's last task has run
    std::condition_variable spawned_;  // a worker has started, or failed to
    unsigned unspawned_ = 0;           // workers still to be started
    std::uint32_t generation_ = 0;     // one more per run
    bool stopping_ = false;

    // The current run, set under the mutex before its generation is.
    Task task_ = nullptr;
    void* context_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::uint64_t> claim_{0};  // the generation and the next task to take
    std::atomic<std::size_t> remaining_{0};
};

}  // namespace foldfir
