// foldedTapFilter with its outputs shared among the threads of a WorkerTeam, with the bits of one
// call on one thread.
//
// Each output depends only on the block, the state on entry and the coefficients, so the outputs
// can be split anywhere. Many channels are shared out whole, each task running the kernel on its
// channels' own state columns. Fewer channels than threads are cut into pieces of consecutive
// samples: a piece starting at sample j0 runs the kernel on a copy of the state as the stream
// leaves it just before j0, made from the state on entry and the block, and the state columns are
// written once the pieces are done, as the walk leaves them. The working cells are those of the
// task that computed the call's last output, and tapIndex moves as the walk moves it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foldedTapFilter.h"
#include "workerTeam.h"

namespace foldfir {

// Where tasks hand the outputs they have finished: take(context, first, count) for elements
// [first, first + count) of the output buffer, which no task writes again. take runs on the task's
// thread and must not throw.
struct FinishedOutputs {
    void (*take)(void* context, std::size_t first, std::size_t count) noexcept;
    void* context;
};

// How finely a call may be cut: no piece of a channel is much shorter than smallestPiece samples
// (at least 1), and a call of one coefficient, which has no state, is cut into runs of at least
// smallestPiece outputs.
struct SplitLimits {
    std::uint32_t smallestPiece;
};

template <class Variant>
using ParallelKernelSignature =
    void(WorkerTeam& team, const SplitLimits& limits, const FinishedOutputs& finished,
         KernelPointer<Variant> kernel, typename Variant::Output* const& outputs,
         typename Variant::State* const& states, const typename Variant::Coeff* const& coeffs,
         const typename Variant::Input* const& inputs, typename Variant::State& pairSum,
         typename Variant::Output& runningSum, const std::uint32_t& numCoeffs,
         const std::uint32_t& numSamples, const std::int32_t& stateLength,
         const std::uint32_t& numChannels, std::int32_t& tapIndex);

template <class Variant>
using ParallelKernelPointer = ParallelKernelSignature<Variant>*;

const PerVariant<ParallelKernelPointer>& parallelKernels();

// kernel (one target's foldedTapFilter) over the whole call, its work shared among the team.
// Without a worker, or when the call is too small to cut, kernel runs the call as it is.
template <class Variant>
void parallelFoldedTapFilter(WorkerTeam& team, const SplitLimits& limits,
                             const FinishedOutputs& finished, KernelPointer<Variant> kernel,
                             typename Variant::Output* const& outputs,
                             typename Variant::State* const& states,
                             const typename Variant::Coeff* const& coeffs,
                             const typename Variant::Input* const& inputs,
                             typename Variant::State& pairSum, typename Variant::Output& runningSum,
                             const std::uint32_t& numCoeffs, const std::uint32_t& numSamples,
                             const std::int32_t& stateLength, const std::uint32_t& numChannels,
                             std::int32_t& tapIndex) {
    parallelKernels().of<Variant>()(team, limits, finished, kernel, outputs, states, coeffs, inputs,
                                    pairSum, runningSum, numCoeffs, numSamples, stateLength,
                                    numChannels, tapIndex);
}

}  // namespace foldfir
