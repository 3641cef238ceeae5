#include "workerThread.h"

#include <cstddef>
#include <exception>

#include "fastPathTuning.h"

namespace foldfir {

#if defined(__linux__)

namespace {

// A worker's stack. A task uses no more of it than a call uses of the calling thread's
// (tuning::callStackBytes), a large lane scratch coming from the heap; this leaves room for many
// times that, also under the sanitizers. The C library keeps freed stacks of this size for the
// next threads, where it maps the default 8 MiB afresh for each: the workers of the next call
// start in about half the time.
constexpr std::size_t workerStackBytes = std::size_t{1} << 20;
static_assert(workerStackBytes >= 8 * tuning::callStackBytes);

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

void* runPlaced(void* argument) {
    const WorkerThread& thread = *static_cast<const WorkerThread*>(argument);
    // From here on the scheduler may move it wherever the calling thread may run.
    pthread_setaffinity_np(pthread_self(), sizeof thread.placement->allowed,
                           &thread.placement->allowed);
    thread.entry(thread.context);
    return nullptr;
}

}  // namespace

Placement placementOfCallingThread() noexcept {
    Placement placement{};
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
    thread.started = pthread_create(&thread.handle, &attributes, runPlaced, &thread) == 0;
    pthread_attr_destroy(&attributes);
    return thread.started;
}

void joinWorkerThread(WorkerThread& thread) noexcept {
    if (thread.started) {
        pthread_join(thread.handle, nullptr);
        thread.started = false;
    }
}

#else

Placement placementOfCallingThread() noexcept {
    return {0};
}

bool startWorkerThread(WorkerThread& thread, const Placement& placement, std::uint64_t /*index*/,
                       void (*entry)(void* context) noexcept, void* context) noexcept {
    thread.entry = entry;
    thread.context = context;
    thread.placement = &placement;
    try {
        thread.thread = std::thread(entry, context);
        thread.started = true;
    } catch (const std::exception&) {
        // No thread or no memory for one.
        thread.started = false;
    }
    return thread.started;
}

void joinWorkerThread(WorkerThread& thread) noexcept {
    if (thread.started) {
        thread.thread.join();
        thread.started = false;
    }
}

#endif

}  // namespace foldfir
