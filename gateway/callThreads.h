// How many threads a call shares its work among, and how finely it cuts that work.
//
// Starting a worker costs far more than a short call takes, so a call uses threads only where
// they save more than they cost: with T the call's estimated time on one thread and s the cost of
// starting one worker, k threads take about T / k + s (k - 1), least for k near sqrt(T / s). Calls
// of less than about 4 s run on the calling thread alone. FOLDFIR_THREADS, read when the plug-in
// loads, caps k (1: every call on the calling thread); FOLDFIR_THREAD_START_NS replaces s (0 cuts
// every call as finely as it can be cut, for tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "callChecks.h"
#include "parallelFoldedTapFilter.h"
#include "workerTeam.h"

namespace foldfir {

struct CallThreads {
    unsigned threads;          // the calling thread included
    SplitLimits kernelLimits;  // how finely the kernel's outputs are cut
    std::size_t smallestCopy;  // the fewest elements a copy task moves
};

// For a call of this shape on operands of these kinds.
CallThreads threadsForCall(const CallShape& shape, bool complexState);

// copy(first, count) over [0, total) in runs of at least smallest elements, on the team.
template <class Copy>
void copyInRuns(WorkerTeam& team, std::size_t total, std::size_t smallest, Copy copy) {
    const std::size_t most = std::size_t{team.requested()} * 4;
    const std::size_t byLength = smallest > 0 ? total / smallest : total;
    const std::size_t runs = byLength < most ? byLength : most;
    if (runs <= 1 || team.requested() == 1) {
        copy(0, total);
        return;
    }
    const std::size_t length = (total + runs - 1) / runs;
    auto task = [&](std::size_t r) noexcept {
        const std::size_t first = r * length;
        if (first < total) {
            copy(first, total - first < length ? total - first : length);
        }
    };
    team.forEachSpread(runs, task);
}

}  // namespace foldfir
