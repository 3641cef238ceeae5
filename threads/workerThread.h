// The operating system's side of a pool worker: starting its thread, letting it leave, and
// waiting for it to be gone.
//
// On Linux a new thread is first placed on an idle processor and let go at once: some schedulers
// queue a new thread beside the busy thread that starts it, where it waits milliseconds for a load
// balance; placed from its start it runs within microseconds, and from then on it may run wherever
// the starting thread may.
//
// In the Windows DLL every worker holds a reference to the DLL, taken before its thread starts,
// and drops it as it ends, through FreeLibraryAndExitThread: the host's FreeLibrary never unmaps
// code that a worker still runs, and once the last worker has left nothing keeps the DLL loaded.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace foldfir {

// Where new workers are placed first: the processors the starting thread may run on, less the
// one it runs on now.
struct Placement {
#if defined(__linux__)
    cpu_set_t allowed;
    int callerProcessor;
#endif
    unsigned count;  // processors to place on, 0 where threads are not placed
};

// The calling thread's placement.
Placement placementOfCallingThread() noexcept;

// One worker's thread. entry(context) runs on it; the record must stay where it is until the
// thread has been waited for.
struct WorkerThread {
    void (*entry)(void* context) noexcept = nullptr;
    void* context = nullptr;
    const Placement* placement = nullptr;
#if defined(_WIN32)
    HANDLE handle = nullptr;
    HMODULE module = nullptr;  // the reference to this DLL that the thread holds
#else
    pthread_t handle{};
#endif
    bool started = false;
};

// Starts the thread, placed first on processor (index mod count) of the placement, which, like
// the record, must stay until the thread has been waited for. False when no thread could be
// started; nothing is then held.
bool startWorkerThread(WorkerThread& thread, const Placement& placement, std::uint64_t index,
                       void (*entry)(void* context) noexcept, void* context) noexcept;

// Waits until a started thread has ended: on Windows also until it has dropped its reference.
void waitForWorkerThread(WorkerThread& thread) noexcept;

}  // namespace foldfir
