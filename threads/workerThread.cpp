#include "workerThread.h"

#include <cstddef>

namespace foldfir {

#if defined(_WIN32)

namespace {

DWORD WINAPI runHoldingTheDll(void* argument) {
    const WorkerThread& thread = *static_cast<const WorkerThread*>(argument);
    const HMODULE module = thread.module;
    thread.entry(thread.context);
    // The record may be gone once entry returns; the reference is dropped after the last
    // instruction of this DLL that the thread runs.
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

Placement placementOfCallingThread() noexcept {
    return {0};
}

bool startWorkerThread(WorkerThread& thread, const Placement& placement, std::uint64_t /*index*/,
                       void (*entry)(void* context) noexcept, void* context) noexcept {
    thread.entry = entry;
    thread.context = context;
    thread.placement = &placement;
    // One more reference to the DLL that holds this function, for the thread to drop.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&runHoldingTheDll), &module) == 0) {
        return false;
    }
    thread.module = module;
    thread.handle = CreateThread(nullptr, 0, runHoldingTheDll, &thread, 0, nullptr);
    if (thread.handle == nullptr) {
        FreeLibrary(module);
        thread.module = nullptr;
        return false;
    }
    thread.started = true;
    return true;
}

void waitForWorkerThread(WorkerThread& thread) noexcept {
    if (thread.started) {
        WaitForSingleObject(thread.handle, INFINITE);
        CloseHandle(thread.handle);
        thread.started = false;
    }
}

#else

namespace {

// A worker's stack. A task uses no more of it than a call uses of the calling thread's (16 KiB),
// a large lane scratch coming from the heap; this leaves room for many times that, also under
// the sanitizers.
constexpr std::size_t workerStackBytes = std::size_t{1} << 20;

#if defined(__linux__)
// The processor at position index among the placement's, in increasing order.
int processorAt(const Placement& placement, unsigned index) {
    unsigned seen = 0;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &placement.allowed) && processor != placement.callerProcessor) {
            if (seen == index) {
                return processor;
            }
            ++seen;
        }
    }
    return -1;
}
#endif

void* runPlaced(void* argument) {
    const WorkerThread& thread = *static_cast<const WorkerThread*>(argument);
#if defined(__linux__)
    if (thread.placement->count > 0) {
        // From here on the scheduler may move it wherever the starting thread may run.
        pthread_setaffinity_np(pthread_self(), sizeof thread.placement->allowed,
                               &thread.placement->allowed);
    }
#endif
    thread.entry(thread.context);
    return nullptr;
}

}  // namespace

Placement placementOfCallingThread() noexcept {
    Placement placement{};
#if defined(__linux__)
    CPU_ZERO(&placement.allowed);
    placement.callerProcessor = sched_getcpu();
    if (pthread_getaffinity_np(pthread_self(), sizeof placement.allowed, &placement.allowed) != 0) {
        return {};
    }
    const int allowed = CPU_COUNT(&placement.allowed);
    const bool callerAmongThem = placement.callerProcessor >= 0 &&
                                 placement.callerProcessor < CPU_SETSIZE &&
                                 CPU_ISSET(placement.callerProcessor, &placement.allowed);
    if (!callerAmongThem) {
        placement.callerProcessor = -1;
    }
    placement.count = static_cast<unsigned>(allowed - (callerAmongThem ? 1 : 0));
#endif
    return placement;
}

bool startWorkerThread(WorkerThread& thread, const Placement& placement, std::uint64_t index,
                       void (*entry)(void* context) noexcept, void* context) noexcept {
    thread.entry = entry;
    thread.context = context;
    thread.placement = &placement;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attributes, workerStackBytes);
#if defined(__linux__)
    if (placement.count > 0) {
        const int processor =
            processorAt(placement, static_cast<unsigned>(index % placement.count));
        if (processor >= 0) {
            cpu_set_t first;
            CPU_ZERO(&first);
            CPU_SET(processor, &first);
            // Without the placement the thread still starts, where the scheduler puts it.
            pthread_attr_setaffinity_np(&attributes, sizeof first, &first);
        }
    }
#else
    static_cast<void>(index);
#endif
    thread.started = pthread_create(&thread.handle, &attributes, runPlaced, &thread) == 0;
    pthread_attr_destroy(&attributes);
    return thread.started;
}

void waitForWorkerThread(WorkerThread& thread) noexcept {
    if (thread.started) {
        pthread_join(thread.handle, nullptr);
        thread.started = false;
    }
}

#endif

}  // namespace foldfir
