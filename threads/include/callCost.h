// How many threads a call asks the pool for, and how finely it cuts its work.
//
// With T the call's estimated time on one thread and c what handing its work to one more worker
// costs (waking it, the hand-out, its share of the wait for the last task), k threads take about
// T / k + c (k - 1), least for k near sqrt(T / c); calls of less than about 4 c run on the calling
// thread alone, so that no call is slower for its threads. FOLDFIR_THREADS, read when the plug-in
// loads, caps k (1: no worker at all); FOLDFIR_THREAD_START_NS replaces c (0 cuts every call as
// finely as it can be cut, for tests).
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
