// How a call's work is shared among the threads of its crew, cut for the threads the crew was
// granted, not those asked for: every way of cutting gives the bits of one thread.
//
//   whole     the calling thread runs the call as it is;
//   runs      one coefficient, no state: the outputs cut into runs as one buffer;
//   channels  whole channels per task, each on its own state columns;
//   pieces    the channels laid end to end and cut into pieces of consecutive samples, each run on
//             a copy of the state as the stream leaves it before the piece. The copies are one per
//             thread, made by that thread; a piece's state copy holds stateLength elements, so
//             pieces are cut only where that is about the filter's length (a few cache lines
//             more): a threaded call then needs at most about threads x (N + a few cache lines)
//             elements more than one thread does.
#pragma once

#include <cstdint>

#include "rangeCut.h"
#include "workerPool.h"

namespace foldfir {

// Tasks per thread: enough that threads which finish early take more, few enough that each task
// is worth handing out.
inline constexpr std::uint64_t tasksPerThread = 4;

// Tasks per thread when whole channels are shared out: one channel a task up to this many.
inline constexpr std::uint64_t channelTasksPerThread = 64;

// Channels per thread from which whole channels are shared out even when they do not divide
// evenly: the thread with one more then works at most an eighth longer than the others.
inline constexpr std::uint64_t evenChannelsPerThread = 8;

// What a piece's state copy may hold beyond the filter's length.
inline constexpr std::uint64_t pieceStateSlackBytes = 256;

struct CallSize {
    std::uint64_t numCoeffs;
    std::uint64_t numSamples;
    std::uint64_t numChannels;
    std::uint64_t stateLength;
    std::uint64_t stateElementBytes;  // one state element: 8 or 16 (complex), half in single
    bool complexState = false;        // whether a state element is a complex value
};

enum class SplitKind { whole, runs, channels, pieces };

struct CallSplit {
    SplitKind kind;
    RangeCut cut;  // of the outputs (runs, pieces) or of the channels
};

// The split of a call among threads threads, no piece of a channel shorter than smallestPiece
// samples (at least 1) unless it is the whole channel, no run of one coefficient shorter than
// smallestPiece outputs.
CallSplit splitCall(const CallSize& size, unsigned threads, std::uint64_t smallestPiece);

// copy(first, count) over [0, total) in runs of at least shortest elements, on the crew.
template <class Copy>
void copyInRuns(WorkerCrew& crew, std::uint64_t total, std::uint64_t shortest, Copy copy) {
    const RangeCut cut{total, runsOfAtLeast(total, shortest, crew.threads() * tasksPerThread)};
    if (cut.pieces == 1) {
        copy(0, total);
        return;
    }
    auto task = [&](std::size_t r, unsigned /*seat*/) noexcept {
        copy(cut.begin(r), cut.end(r) - cut.begin(r));
    };
    crew.forEach(cut.pieces, task);
}

}  // namespace foldfir
