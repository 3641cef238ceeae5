// The process's pool of worker threads and a call's crew taken from it.
//
// The pool holds at most one worker fewer than the hardware threads (the budget: every calling
// thread works beside its crew), shared by every call in the process. A crew takes as many idle
// workers as the budget has free, up to what the call asks for, and never waits for workers that
// another call holds: it runs with what it gets, down to the calling thread alone. The calling
// thread starts the workers the pool lacks, so that the workers themselves allocate nothing.
//
// When the crew ends, its workers watch for the next call for the spin time, then park (no CPU),
// and end after the idle time; with an idle time of 0 they end with the crew, which waits for
// them. Workers outlive calls but not the plug-in: on Linux the library's destructor wakes and
// waits for every worker before its code is unmapped; in the Windows DLL each worker holds a
// reference to the DLL until it ends. A child of fork starts with no worker and the whole budget.
//
// A worker runs only the tasks it is handed, never calls the host, and a task must not throw and
// must touch only memory that the calling thread handed it for the call.
#pragma once

#include <cstddef>

namespace foldfir {

// The workers all crews in the process may hold at once: one fewer than the hardware threads.
unsigned workerBudget();

struct PoolWorker;

class WorkerCrew {
public:
    // task(context, index, seat): seat is the thread that runs it, from 0 (the calling thread) to
    // threads() - 1, no two threads at once on one seat.
    using Task = void (*)(void* context, std::size_t index, unsigned seat) noexcept;

    // A crew of at most threads threads, the calling thread counted. A crew of one thread takes
    // nothing from the pool and costs nothing.
    explicit WorkerCrew(unsigned threads) noexcept;
    ~WorkerCrew();
    WorkerCrew(const WorkerCrew&) = delete;
    WorkerCrew& operator=(const WorkerCrew&) = delete;

    // The calling thread and the workers the crew holds.
    unsigned threads() const { return 1 + held_; }

    // task(context, i, seat) for every i in [0, count), on the calling thread and the crew's
    // workers; returns when every task has run. Each thread that is free takes the next task in
    // an order spread over the range: first the first task of each of as many equal stretches as
    // threads run it (at most count: the run is handed to no more workers than that), then the
    // second of each, and so on, so that tasks that write neighbouring memory for the first time
    // rarely wait on the same fresh page (a huge page is zeroed by the one thread that touches it
    // first). A worker that comes late, or runs slowly, leaves the tasks it would have taken to
    // the others.
    void run(std::size_t count, Task task, void* context) noexcept;

    // f(i, seat) for every i in [0, count); f must not throw.
    template <class F>
    void forEach(std::size_t count, F& f) noexcept {
        run(
            count,
            [](void* context, std::size_t index, unsigned seat) noexcept {
                (*static_cast<F*>(context))(index, seat);
            },
            &f);
    }

private:
    // The worker after the first n on the crew's list (null past its end).
    PoolWorker* nthWorker(unsigned n) const noexcept;

    unsigned held_ = 0;              // workers taken from the budget
    PoolWorker* workers_ = nullptr;  // those that run, linked through their records
};

}  // namespace foldfir
