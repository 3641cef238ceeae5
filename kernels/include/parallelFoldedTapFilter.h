// foldedTapFilter with its outputs shared among the threads of a WorkerCrew, with the bits of one
// call on one thread.
//
// Each output depends only on the block, the state on entry and the coefficients, so the outputs
// can be split anywhere; callSplit.h says how a call is cut. Whole channels run the kernel on
// their own state columns. A piece starting at sample j0 runs the kernel on a copy of the state as
// the stream leaves it just before j0, made from the state on entry and the block in the copy of
// the thread that runs it; a channel's state column is written as the walk leaves it by the piece
// that makes the last copy of the channel's state, in the same run of the crew, and tapIndex moves
// as the walk moves it. What the tasks need is allocated by the calling thread before they run and
// freed when the call ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filterBlock.h"
#include "workerPool.h"

namespace foldfir {

// Where tasks hand the outputs they have finished: take(context, first, count) for elements
// [first, first + count) of the output buffer, which no task writes again. take runs on the task's
// thread and must not throw.
struct FinishedOutputs {
    void (*take)(void* context, std::size_t first, std::size_t count) noexcept;
    void* context;
};

// How finely a call may be cut: no piece of a channel is shorter than smallestPiece samples (at
// least 1) unless it is the whole channel, and a call of one coefficient, which has no state, is
// cut into runs of at least smallestPiece outputs.
struct SplitLimits {
    std::uint64_t smallestPiece;
};

template <class Variant>
using ParallelKernelPointer = void (*)(WorkerCrew& crew, const SplitLimits& limits,
                                       const FinishedOutputs& finished,
                                       KernelPointer<Variant> kernel, FilterBlock<Variant>& block);

const PerVariant<ParallelKernelPointer>& parallelKernels();

// kernel (one target's kernel) over the whole block, its work shared among the crew. Without a
// worker, or when the block is too small to cut, kernel runs the block as it is.
template <class Variant>
void parallelFoldedTapFilter(WorkerCrew& crew, const SplitLimits& limits,
                             const FinishedOutputs& finished, KernelPointer<Variant> kernel,
                             FilterBlock<Variant>& block) {
    parallelKernels().of<Variant>()(crew, limits, finished, kernel, block);
}

}  // namespace foldfir
