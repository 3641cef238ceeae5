#include "parallelFoldedTapFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "channelStream.h"

namespace foldfir {
namespace {

// Tasks per thread: enough that threads which finish early take more, few enough that each task
// is worth handing out.
constexpr std::uint64_t tasksPerThread = 8;

template <class V>
struct Cells {
    typename V::State pairSum{};
    typename V::Output runningSum{};
};

std::uint64_t ceilDivide(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// The arguments of one call, as its tasks read them.
template <class V>
struct Call {
    const FinishedOutputs& finished;
    KernelPointer<V> kernel;
    typename V::Output* outputs;
    typename V::State* states;
    const typename V::Coeff* coeffs;
    const typename V::Input* inputs;
    std::uint32_t numCoeffs;
    std::uint32_t numSamples;
    std::int32_t stateLength;
    std::uint32_t numChannels;
    std::int32_t tapIndex;

    // The kernel on taskSamples samples of taskChannels channels from the given buffers, with the
    // task's tapIndex and working cells; then hands over the outputs it wrote.
    void runOn(typename V::Output* taskOutputs, typename V::State* taskStates,
               const typename V::Input* taskInputs, std::uint32_t taskSamples,
               std::uint32_t taskChannels, std::int32_t& taskTapIndex, Cells<V>& cells) const {
        kernel(taskOutputs, taskStates, coeffs, taskInputs, cells.pairSum, cells.runningSum,
               numCoeffs, taskSamples, stateLength, taskChannels, taskTapIndex);
        finished.take(finished.context, static_cast<std::size_t>(taskOutputs - outputs),
                      std::size_t{taskSamples} * taskChannels);
    }
};

// One coefficient: every output is its sample's product, so the outputs are cut into runs as
// one buffer, whatever the channels.
template <class V>
void scaleInRuns(WorkerTeam& team, const SplitLimits& limits, const Call<V>& call) {
    const std::uint64_t total = std::uint64_t{call.numSamples} * call.numChannels;
    const std::uint64_t runs = std::min<std::uint64_t>(
        team.requested() * tasksPerThread, ceilDivide(total, std::max(1U, limits.smallestPiece)));
    const std::uint64_t length = ceilDivide(total, runs);
    auto task = [&](std::size_t r) noexcept {
        const std::uint64_t first = r * length;
        if (first >= total) {
            return;
        }
        const auto count = static_cast<std::uint32_t>(std::min(length, total - first));
        std::int32_t tap = call.tapIndex;
        Cells<V> cells;
        call.runOn(call.outputs + first, call.states, call.inputs + first, count, 1, tap, cells);
    };
    team.forEachSpread(runs, task);
}

// Whole channels per task, each on its own state columns.
template <class V>
void filterByChannels(WorkerTeam& team, const Call<V>& call, typename V::State& pairSum,
                      typename V::Output& runningSum, std::int32_t& tapIndex) {
    const std::uint64_t groups =
        std::min<std::uint64_t>(call.numChannels, team.requested() * tasksPerThread);
    const auto perGroup = static_cast<std::uint32_t>(ceilDivide(call.numChannels, groups));
    const auto used = static_cast<std::size_t>(ceilDivide(call.numChannels, perGroup));
    std::vector<Cells<V>> cells(used);
    std::vector<std::int32_t> taps(used, call.tapIndex);
    const auto length = static_cast<std::size_t>(call.stateLength);
    auto task = [&](std::size_t g) noexcept {
        const std::size_t first = g * perGroup;
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(perGroup, call.numChannels - first));
        call.runOn(call.outputs + first * call.numSamples, call.states + first * length,
                   call.inputs + first * call.numSamples, call.numSamples, count, taps[g],
                   cells[g]);
    };
    team.forEachSpread(used, task);
    // The last group holds the call's last output; every group's tap ends where the walk's does.
    pairSum = cells.back().pairSum;
    runningSum = cells.back().runningSum;
    tapIndex = taps.back();
}

// Every channel cut into pieces of consecutive samples, each run on its own copy of the state as
// the stream leaves it before the piece; then the state columns as the walk leaves them.
template <class V>
void filterByPieces(WorkerTeam& team, const Call<V>& call, std::uint32_t pieces,
                    typename V::State& pairSum, typename V::Output& runningSum,
                    std::int32_t& tapIndex) {
    const auto length = static_cast<std::uint32_t>(ceilDivide(call.numSamples, pieces));
    const auto perChannel = static_cast<std::uint32_t>(ceilDivide(call.numSamples, length));
    const std::size_t tasks = std::size_t{perChannel} * call.numChannels;
    const auto stateLength = static_cast<std::size_t>(call.stateLength);
    std::vector<typename V::State> copies(tasks * stateLength);
    std::vector<Cells<V>> cells(tasks);
    const auto streamOf = [&](std::size_t channel) {
        return ChannelStream<V>{call.states + channel * stateLength,
                                call.inputs + channel * call.numSamples, call.stateLength,
                                call.tapIndex};
    };
    auto task = [&](std::size_t t) noexcept {
        const std::size_t channel = t / perChannel;
        const std::uint32_t first = static_cast<std::uint32_t>(t % perChannel) * length;
        const std::uint32_t count = std::min(length, call.numSamples - first);
        typename V::State* copy = copies.data() + t * stateLength;
        streamOf(channel).stateBefore(first, copy);
        const std::size_t offset = channel * call.numSamples + first;
        std::int32_t tap = 0;
        call.runOn(call.outputs + offset, copy, call.inputs + offset, count, 1, tap, cells[t]);
    };
    team.forEachSpread(tasks, task);
    auto writeState = [&](std::size_t channel) noexcept {
        streamOf(channel).writeFinalState(call.numSamples);
    };
    team.forEach(call.numChannels, writeState);
    pairSum = cells.back().pairSum;
    runningSum = cells.back().runningSum;
    tapIndex = streamOf(0).positionOf(call.numSamples);
}

template <class V>
void parallelFilter(WorkerTeam& team, const SplitLimits& limits, const FinishedOutputs& finished,
                    KernelPointer<V> kernel, typename V::Output* const& outputs,
                    typename V::State* const& states, const typename V::Coeff* const& coeffs,
                    const typename V::Input* const& inputs, typename V::State& pairSum,
                    typename V::Output& runningSum, const std::uint32_t& numCoeffs,
                    const std::uint32_t& numSamples, const std::int32_t& stateLength,
                    const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    const Call<V> call{finished,  kernel,     outputs,     states,      coeffs,  inputs,
                       numCoeffs, numSamples, stateLength, numChannels, tapIndex};
    const std::uint64_t smallest = std::max(1U, limits.smallestPiece);
    const std::uint64_t outputCount = std::uint64_t{numSamples} * numChannels;
    const auto runWhole = [&] {
        kernel(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs, numSamples,
               stateLength, numChannels, tapIndex);
        finished.take(finished.context, 0, outputCount);
    };
    if (team.requested() == 1 || outputCount < 2 * smallest) {
        runWhole();
        return;
    }
    if (numCoeffs == 1) {
        scaleInRuns(team, limits, call);
        return;
    }
    const std::uint64_t wanted = team.requested() * tasksPerThread;
    const auto pieces = static_cast<std::uint32_t>(std::min(
        ceilDivide(wanted, numChannels), std::max<std::uint64_t>(1, numSamples / smallest)));
    try {
        if (pieces > 1) {
            filterByPieces(team, call, pieces, pairSum, runningSum, tapIndex);
        } else {
            filterByChannels(team, call, pairSum, runningSum, tapIndex);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the tasks' copies and cells: the call runs as one, with the same bits.
        runWhole();
    }
}

}  // namespace

const PerVariant<ParallelKernelPointer>& parallelKernels() {
    static constexpr PerVariant<ParallelKernelPointer> kernels = perVariant<ParallelKernelPointer>(
        []<class V>(std::type_identity<V> /*policy*/) { return &parallelFilter<V>; });
    return kernels;
}

}  // namespace foldfir
