#include "filterBlockGateway.h"

#include <cstdint>
#include <type_traits>

#include "arrayLibrary.h"
#include "callChecks.h"
#include "callCost.h"
#include "fastFoldedTapFilter.h"
#include "filterWorkspace.h"
#include "hostConventions.h"
#include "parallelFoldedTapFilter.h"
#include "workerPool.h"

namespace foldfir {
namespace {

// Runs the variant's kernel on a block of the workspace's buffers and sizes: the block is the
// gateway's own copy, so nothing the kernel does to it reaches the workspace, and only the tap
// comes back.
template <class V, class Real>
void runVariant(const FilterWorkspace<Real>& w, Real* realOutputs, WorkerCrew& crew,
                const SplitLimits& limits, const FinishedOutputs& finished,
                std::int32_t& tapIndex) {
    FilterBlock<V> block{bufferOf<typename V::Output>(w.cplxOutputs, realOutputs),
                         bufferOf<typename V::State>(w.cplxStates, w.realStates),
                         bufferOf<typename V::Coeff>(w.cplxCoeffs, w.realCoeffs),
                         bufferOf<typename V::Input>(w.cplxInputs, w.realInputs),
                         static_cast<std::uint32_t>(w.numCoeffs),
                         static_cast<std::uint32_t>(w.numSamples),
                         w.stateLength,
                         static_cast<std::uint32_t>(w.numChannels),
                         tapIndex};
    parallelFoldedTapFilter<V>(crew, limits, finished, fastestKernels().of<V>(), block);
    tapIndex = block.tapIndex;
}

// The kernel, writing real outputs straight into y where y holds them as the output buffer
// would, which spares a pass over them; otherwise into the output buffer, each task copying the
// outputs it has finished into y while they are in its cache.
template <class Real>
void runKernel(const FilterWorkspace<Real>& w, WorkerCrew& crew, const SplitLimits& limits,
               const UnfilledArray& y, std::int32_t& tapIndex) {
    Real* const inY = w.realOutputsIn(y);
    struct Fill {
        const FilterWorkspace<Real>& workspace;
        const UnfilledArray& y;
    } fill{w, y};
    const FinishedOutputs finished{
        [](void* context, std::size_t first, std::size_t count) noexcept {
            const Fill& f = *static_cast<const Fill*>(context);
            f.workspace.fillOutputs(f.y, first, count);
        },
        &fill};
    const FinishedOutputs alreadyInY{
        [](void* /*context*/, std::size_t /*first*/, std::size_t /*count*/) noexcept {}, nullptr};
    Real* const realOutputs = inY != nullptr ? inY : w.realOutputs;
    w.withPolicy([&]<class V>(std::type_identity<V> /*policy*/) {
        runVariant<V>(w, realOutputs, crew, limits, inY != nullptr ? alreadyInY : finished,
                      tapIndex);
    });
}

// The call from the tap cell on, on arrays of Real elements.
template <class Real>
void filterIn(const CallShape& shape, ovArray* outputs[], const ovArray* const inputs[]) {
    const ovArray* coeffs = inputs[0];
    const ovArray* block = inputs[1];
    const ovArray* states = inputs[2];
    const ovArray* tapInput = inputs[3];

    auto* tapCell = static_cast<std::int32_t*>(ovCalloc(1, sizeof(std::int32_t)));
    // Truncation toward zero: 2.9 is used as 2, -0.7 as 0; the checks keep it in range.
    *tapCell = static_cast<std::int32_t>(tapInput->realData[0]);

    const OperandKinds kinds{ovIsComplex(coeffs), ovIsComplex(block), ovIsComplex(states)};
    // The workers share the staging, the kernel and the assembly; the host is called on this
    // thread only, in between. They go back to the pool when the crew ends, also when a host
    // failure unwinds the call, and touch nothing of the call after that. Any complex operand
    // makes the state complex.
    const std::uint64_t stateElementBytes = (kinds.any() ? 2 : 1) * sizeof(Real);
    const CallPlan plan = planCall({shape.numCoeffs, shape.numSamples, shape.numChannels,
                                    shape.stateLength, stateElementBytes, kinds.any()});
    WorkerCrew crew(plan.threads);
    const CopyThreads copyThreads{crew, plan.smallestCopy};
    const FilterWorkspace<Real> workspace(coeffs, states, block, kinds, copyThreads);

    // y is made before the kernel runs, so that the kernel or its tasks fill it. The kernel calls
    // nothing of the host, so the host sees its calls in the same order as when y is made after.
    const UnfilledArray y = workspace.makeOutputArray();
    runKernel(workspace, crew, {plan.smallestPiece}, y, *tapCell);
    outputs[0] = y.array;
    outputs[1] = workspace.makeFinalStateArray();
    outputs[2] = ovCreateDoubleScalar(static_cast<double>(*tapCell));
    ovFree(tapCell);
}

}  // namespace

void filterBlockGateway(int numOutputs, ovArray* outputs[], int numInputs,
                        const ovArray* inputs[]) {
    const CallShape shape = checkCall(numOutputs, numInputs, inputs);
    if (shape.precision == Precision::Single) {
        filterIn<float>(shape, outputs, inputs);
    } else {
        filterIn<double>(shape, outputs, inputs);
    }
}

}  // namespace foldfir
