// The threads of a worker team: started, on Linux, on a processor chosen for them and let go at
// once, and joined.
//
// A new thread is queued where the scheduler puts it first, and some schedulers put it beside
// the thread that starts it, which is busy with the call: it then waits there for a load balance,
// milliseconds, before it runs. Placed on an idle processor from its start it runs within
// microseconds. Once it runs, it may run anywhere the calling thread may, as any thread it started
// would: the placement is only where it begins.
#pragma once

#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#else
#include <thread>
#endif

namespace foldfir {

// Where a team places its workers: the processors the calling thread may run on, less the one it
// runs on when the team starts.
struct Placement {
#if defined(__linux__)
    cpu_set_t allowed;
    int callerProcessor;
#endif
    unsigned count;  // processors to place on, 0 where threads are not placed
};

// The calling thread's placement.
Placement placementOfCallingThread() noexcept;

// One started worker and what it runs.
struct WorkerThread {
    void (*entry)(void* context) noexcept = nullptr;
    void* context = nullptr;
    const Placement* placement = nullptr;
#if defined(__linux__)
    pthread_t handle{};
#else
    std::thread thread;
#endif
    bool started = false;
};

// Starts entry(context) on a new thread, placed first on processor (index mod count) of the
// placement, which must outlive the thread. False when no thread could be started. thread must
// stay where it is until it is joined.
bool startWorkerThread(WorkerThread& thread, const Placement& placement, std::uint64_t index,
                       void (*entry)(void* context) noexcept, void* context) noexcept;

// Waits for a started thread to end.
void joinWorkerThread(WorkerThread& thread) noexcept;

}  // namespace foldfir
