#include "workerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "threadSettings.h"
#include "workerThread.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace foldfir {
namespace {

using Clock = std::chrono::steady_clock;

// A moment's pause in a loop that watches memory another thread writes.
inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// One run of a crew: the tasks and the next claim.
struct Job {
    WorkerCrew::Task task;
    void* context;
    std::size_t count;
    std::size_t stretches;  // the crew's threads
    std::size_t stretch;    // tasks per stretch, rounded up
    // Claims are taken in order by whichever thread is free; on a line of its own, so that taking
    // one does not take from the others the line of what they read for every claim.
    alignas(64) std::atomic<std::size_t> nextClaim;

    Job(WorkerCrew::Task t, void* c, std::size_t n, std::size_t threads) noexcept
        : task(t),
          context(c),
          count(n),
          stretches(threads),
          stretch((n + threads - 1) / threads),
          nextClaim(0) {}

    // Claim c: task c / stretches of stretch c % stretches, run on the thread at seat.
    void runClaim(std::size_t c, unsigned seat) noexcept {
        const std::size_t t = (c % stretches) * stretch + c / stretches;
        if (t < count) {
            task(context, t, seat);
        }
    }

    // Claims until none is left. No claim belongs to a seat: a thread that comes late, or runs
    // slowly because its processor is shared, leaves its share to the others instead of holding
    // it up to the end. The counter is read before it is taken from, so that threads finding it
    // spent do not contend for it.
    void work(unsigned seat) noexcept {
        const std::size_t claims = stretch * stretches;
        while (nextClaim.load(std::memory_order_relaxed) < claims) {
            const std::size_t c = nextClaim.fetch_add(1, std::memory_order_relaxed);
            if (c >= claims) {
                return;
            }
            runClaim(c, seat);
        }
    }
};

}  // namespace

// A worker's record: its mailbox, how it sleeps, and the list it is on. The calling thread of a
// crew allocates and frees it; the worker itself only reads and writes it.
struct PoolWorker {
    std::atomic<Job*> offered{nullptr};
    // Set by the worker when it has run its part of the job it took, the last it touches of a
    // run; cleared by the calling thread before the offer. On the line the offer comes on, so
    // that a run's end costs the calling thread one read of each worker's record, not a counter
    // that every worker changes in turn.
    std::atomic<bool> ranOffer{false};
    std::atomic<bool> ending{false};  // told to end by a crew or the pool
    std::atomic<bool> parked{false};  // asleep on wake, or about to be
    std::mutex mutex;
    std::condition_variable wake;
    unsigned seat = 0;           // its seat in the crew that holds it, set before an offer
    bool idle = false;           // on the pool's idle list (under the pool's mutex)
    PoolWorker* next = nullptr;  // the idle list, a crew's list or the finished list
    Placement placement{};
    WorkerThread thread;
};

namespace {

class Pool {
public:
    Pool();
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    std::mutex mutex;
    unsigned free;                   // the budget not held by a crew
    PoolWorker* idle = nullptr;      // not held: spinning, parked, or about to end
    PoolWorker* finished = nullptr;  // ended by themselves, still to be waited for (Linux)
    bool closed = false;             // the plug-in is going: no more workers
    std::uint64_t nextPlace = 0;     // where the next new worker is placed first
    const std::uint64_t spinNs;
    const std::uint64_t idleNs;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

void tellToEnd(PoolWorker& w) noexcept {
    w.ending.store(true);
    if (w.parked.load()) {
        // Taken and let go so that a worker between its last look and its sleep is asleep now.
        { const std::lock_guard<std::mutex> lock(w.mutex); }
        w.wake.notify_one();
    }
}

// Offers job to the worker; wakeIfParked, after it, wakes the worker if it sleeps. Against the
// worker's store of parked and its read of offered, the worker sees the offer or this thread sees
// that it sleeps.
void offer(PoolWorker& w, Job* job) noexcept {
    w.ranOffer.store(false, std::memory_order_relaxed);
    w.offered.store(job);
}

void wakeIfParked(PoolWorker& w) noexcept {
    if (w.parked.load()) {
        { const std::lock_guard<std::mutex> lock(w.mutex); }
        w.wake.notify_one();
    }
}

// Waits for every worker on the list to have ended and frees the records.
void waitAndFree(PoolWorker* list) noexcept {
    while (list != nullptr) {
        PoolWorker* const next = list->next;
        waitForWorkerThread(list->thread);
        delete list;
        list = next;
    }
}

// Takes the worker off the idle list, unless a crew has taken it: true when it is to end.
bool retireIfIdle(PoolWorker& w) noexcept {
    Pool& p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    if (!w.idle) {
        return false;
    }
    for (PoolWorker** link = &p.idle; *link != nullptr; link = &(*link)->next) {
        if (*link == &w) {
            *link = w.next;
            break;
        }
    }
    w.idle = false;
#if !defined(_WIN32)
    // Its thread is still on its way out through this library's code: whoever next takes workers,
    // or the library's destructor, waits for it.
    w.next = p.finished;
    p.finished = &w;
#endif
    return true;
}

enum class Next { job, endedByOthers, endedByItself };

struct Awaited {
    Next next;
    Job* job;
};

// The next job offered to the worker: watched for while the spin time lasts, then slept for
// until the idle time has passed, when the worker ends unless a crew has just taken it.
Awaited awaitOffer(PoolWorker& w) noexcept {
    const Pool& p = pool();
    const Clock::time_point spinEnd = Clock::now() + std::chrono::nanoseconds(p.spinNs);
    for (unsigned round = 0;; ++round) {
        if (w.offered.load(std::memory_order_relaxed) != nullptr) {
            if (Job* job = w.offered.exchange(nullptr)) {
                return {Next::job, job};
            }
        }
        if (w.ending.load(std::memory_order_relaxed)) {
            return {Next::endedByOthers, nullptr};
        }
        relax();
        if (round % 16 == 15 && Clock::now() >= spinEnd) {
            break;
        }
    }
    std::unique_lock<std::mutex> lock(w.mutex);
    w.parked.store(true);
    Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(p.idleNs);
    for (;;) {
        if (Job* job = w.offered.exchange(nullptr)) {
            w.parked.store(false);
            return {Next::job, job};
        }
        if (w.ending.load()) {
            w.parked.store(false);
            return {Next::endedByOthers, nullptr};
        }
        if (w.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
            w.offered.load() == nullptr && !w.ending.load()) {
            lock.unlock();
            const bool retired = retireIfIdle(w);
            lock.lock();
            if (retired) {
                w.parked.store(false);
                return {Next::endedByItself, nullptr};
            }
            // A crew holds it: its offer, or its order to end, is on the way.
            deadline = Clock::time_point::max();
        }
    }
}

void workerMain(void* context) noexcept {
    PoolWorker& w = *static_cast<PoolWorker*>(context);
    for (;;) {
        const Awaited awaited = awaitOffer(w);
        if (awaited.next == Next::endedByOthers) {
            return;  // who told it to end waits for it and frees the record
        }
        if (awaited.next == Next::endedByItself) {
#if defined(_WIN32)
            // Nobody waits for it: the reference it holds keeps the DLL's code mapped until it
            // has left.
            CloseHandle(w.thread.handle);
            delete &w;
#endif
            return;
        }
        awaited.job->work(w.seat);
        // The job lives in the calling thread's frame: nothing of it is touched after this.
        w.ranOffer.store(true, std::memory_order_release);
    }
}

#if !defined(_WIN32)
// fork copies only the forking thread: the child has none of the parent's workers, and no crew
// but those of that thread. The pool's mutex is held across the fork, so that the child finds the
// lists whole; the child drops them (their threads do not exist there) and has the whole budget.
void beforeFork() noexcept {
    pool().mutex.lock();
}
void afterForkInParent() noexcept {
    pool().mutex.unlock();
}
void afterForkInChild() noexcept {
    Pool& p = pool();
    p.idle = nullptr;
    p.finished = nullptr;
    p.free = workerBudget();
    p.mutex.unlock();
}
#endif

Pool::Pool()
    : free(workerBudget()),
      spinNs(loadedThreadSettings().spinNs),
      idleNs(loadedThreadSettings().idleNs) {
#if !defined(_WIN32)
    // Unregistered when the library is unloaded, with its destructors.
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
#endif
}

Pool::~Pool() {
#if !defined(_WIN32)
    // The library is being unloaded, or the process is ending: every worker is woken and waited
    // for before the code it runs goes. A crew that ends after this waits for its own workers.
    PoolWorker* ending = nullptr;
    PoolWorker* ended = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        ending = idle;
        ended = finished;
        idle = nullptr;
        finished = nullptr;
        for (PoolWorker* w = ending; w != nullptr; w = w->next) {
            w->idle = false;
        }
    }
    for (PoolWorker* w = ending; w != nullptr; w = w->next) {
        tellToEnd(*w);
    }
    waitAndFree(ending);
    waitAndFree(ended);
#endif
    // In the Windows DLL this runs only when no worker holds the DLL, or at the end of the
    // process, whose other threads the system has already stopped: nothing to wait for.
}

}  // namespace

unsigned workerBudget() {
    return hardwareThreads() - 1;
}

WorkerCrew::WorkerCrew(unsigned threads) noexcept {
    if (threads <= 1) {
        return;
    }
    Pool& p = pool();
    PoolWorker* ended = nullptr;
    unsigned missing = 0;
    std::uint64_t firstPlace = 0;
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        if (p.closed) {
            return;
        }
        held_ = std::min(threads - 1, p.free);
        p.free -= held_;
        // The workers that ran last first: they are the likeliest to be spinning still.
        unsigned taken = 0;
        while (taken < held_ && p.idle != nullptr) {
            PoolWorker* const w = p.idle;
            p.idle = w->next;
            w->idle = false;
            w->next = workers_;
            workers_ = w;
            ++taken;
        }
        missing = held_ - taken;
        ended = p.finished;
        p.finished = nullptr;
        firstPlace = p.nextPlace;
        p.nextPlace += missing;
    }
    waitAndFree(ended);
    unsigned failed = 0;
    if (missing > 0) {
        const Placement placement = placementOfCallingThread();
        for (unsigned k = 0; k < missing; ++k) {
            auto* const w = new (std::nothrow) PoolWorker;
            if (w != nullptr) {
                w->placement = placement;
                if (startWorkerThread(w->thread, w->placement, firstPlace + k, workerMain, w)) {
                    w->next = workers_;
                    workers_ = w;
                    continue;
                }
                delete w;
            }
            // No memory or no thread: its share goes to the others.
            ++failed;
        }
    }
    if (failed > 0) {
        held_ -= failed;
        const std::lock_guard<std::mutex> lock(p.mutex);
        p.free += failed;
    }
    unsigned seat = 1;
    for (PoolWorker* w = workers_; w != nullptr; w = w->next) {
        w->seat = seat++;
    }
}

WorkerCrew::~WorkerCrew() {
    if (held_ == 0) {
        return;
    }
    Pool& p = pool();
    bool endThem = p.idleNs == 0;
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        endThem = endThem || p.closed;
        if (!endThem) {
            while (workers_ != nullptr) {
                PoolWorker* const w = workers_;
                workers_ = w->next;
                w->idle = true;
                w->next = p.idle;
                p.idle = w;
            }
            p.free += held_;
            return;
        }
    }
    for (PoolWorker* w = workers_; w != nullptr; w = w->next) {
        tellToEnd(*w);
    }
    waitAndFree(workers_);
    const std::lock_guard<std::mutex> lock(p.mutex);
    p.free += held_;
}

PoolWorker* WorkerCrew::nthWorker(unsigned n) const noexcept {
    PoolWorker* w = workers_;
    for (unsigned k = 0; k < n && w != nullptr; ++k) {
        w = w->next;
    }
    return w;
}

void WorkerCrew::run(std::size_t count, Task task, void* context) noexcept {
    if (held_ == 0 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            task(context, i, 0);
        }
        return;
    }
    // No more workers than there are tasks beside the calling thread's: a worker with nothing to
    // do would only add its hand-out and its wait. They are the first on the list, whose seats
    // are 1 .. helpers.
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(held_, count - 1));
    const std::size_t stretches = std::size_t{helpers} + 1;
    Job job(task, context, count, stretches);
    PoolWorker* const afterHelpers = nthWorker(helpers);
    // Every offer first, then the wakes, which take a system call each: the workers still
    // watching start at once, not after the wakes of those that sleep.
    for (PoolWorker* w = workers_; w != afterHelpers; w = w->next) {
        offer(*w, &job);
    }
    for (PoolWorker* w = workers_; w != afterHelpers; w = w->next) {
        wakeIfParked(*w);
    }
    job.work(0);
    // Every claim has been taken. Offers not yet taken are taken back, so that the call does not
    // wait for a worker slow to wake.
    for (PoolWorker* w = workers_; w != afterHelpers; w = w->next) {
        Job* expected = &job;
        if (w->offered.compare_exchange_strong(expected, nullptr)) {
            w->ranOffer.store(true, std::memory_order_relaxed);
        }
    }
    unsigned round = 0;
    for (PoolWorker* w = workers_; w != afterHelpers; w = w->next) {
        while (!w->ranOffer.load(std::memory_order_acquire)) {
            if (round++ < 4096) {
                relax();
            } else {
                std::this_thread::yield();
            }
        }
    }
}

}  // namespace foldfir
