// How many threads a call asks the pool for, and how finely it cuts its work.
//
// With K the call's estimated kernel time on one thread, c what handing its work to one more
// worker costs (waking it, the hand-out, its share of the wait for the last task) and H what the
// calling thread pays for the cache lines of the call's arrays when workers have read or written
// all of them, k threads take about K / k + c (k - 1) + H (k - 1) / k, least for k near
// sqrt((K - H) / c). A call runs on the calling thread alone unless that saves at least a fifth
// of K, so that no call is slower for its threads. FOLDFIR_THREADS, read when the plug-in loads,
// caps k (1: no worker at all); FOLDFIR_THREAD_START_NS replaces c (0 cuts every call as finely
// as it can be cut, for tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "callSplit.h"

namespace foldfir {

struct CallPlan {
    unsigned threads;             // asked for, the calling thread included
    std::uint64_t smallestPiece;  // the shortest piece of a channel worth a task
    std::size_t smallestCopy;     // the fewest elements a copy task moves
};

CallPlan planCall(const CallSize& size);

}  // namespace foldfir
