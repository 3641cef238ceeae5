#include "parallelFoldedTapFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A call's outputs cut into pieces: the channels laid end to end, cut into stretches of nearly
// equal length, one per thread, and each stretch into perStretch pieces whose lengths fall in equal
// steps, from about twice the mean to a perStretch-th of it. Task t is piece t / stretches of
// stretch t % stretches, so that the threads take the long pieces first and the short ones last: a
// thread that runs slower than the others, or starts later, holds up the end of the call by a
// short piece only. Round r of the claims takes piece r of every stretch, so that the threads work
// far apart in memory and rarely wait on the same fresh page (a huge page is zeroed by the one
// thread that touches it first).
struct PieceCut {
    std::uint64_t total;       // outputs
    std::uint64_t numSamples;  // per channel
    std::uint64_t smallest;    // the shortest run of a channel worth a task's state copy
    std::uint64_t stretches;
    std::uint64_t perStretch;

    std::size_t tasks() const { return static_cast<std::size_t>(stretches * perStretch); }

    // Where task t's outputs begin and end.
    std::uint64_t begin(std::size_t t) const {
        return t < stretches ? startOf(t) : end(t - stretches);
    }
    std::uint64_t end(std::size_t t) const { return boundary(t % stretches, t / stretches); }

private:
    std::uint64_t startOf(std::uint64_t s) const { return snapped(s * total / stretches); }

    // The end of piece k of stretch s: at a fraction 1 - (1 - (k + 1) / perStretch)^2 of it.
    std::uint64_t boundary(std::uint64_t s, std::uint64_t k) const {
        const std::uint64_t first = s * total / stretches;
        const std::uint64_t length = (s + 1) * total / stretches - first;
        const std::uint64_t after = perStretch - k - 1;
        return snapped(first + length - length * after * after / (perStretch * perStretch));
    }

    // b, or the start or end of its channel where b would leave less than smallest samples of
    // it on that side: every run of a channel is then at least smallest long.
    std::uint64_t snapped(std::uint64_t b) const {
        const std::uint64_t into = b % numSamples;
        if (into < smallest) {
            return b - into;
        }
        return numSamples - into < smallest ? b - into + numSamples : b;
    }
};

// The cut for the threads the team was asked for, with no more stretches than are at least
// smallest long, and as many pieces per stretch as keep the shortest about as long.
PieceCut cutFor(const WorkerTeam& team, std::uint64_t numSamples, std::uint64_t numChannels,
                std::uint64_t smallest) {
    const std::uint64_t total = numSamples * numChannels;
    const std::uint64_t stretches =
        std::clamp<std::uint64_t>(total / smallest, 1, team.requested());
    PieceCut cut{total, numSamples, smallest, stretches, tasksPerThread};
    const std::uint64_t shortestStretch = total / stretches;
    while (cut.perStretch > 1 && shortestStretch / (cut.perStretch * cut.perStretch) < smallest) {
        --cut.perStretch;
    }
    return cut;
}

// Every piece run on its own copy of the state as the stream leaves it before the piece, a piece
// that crosses the end of a channel as one run per channel; then the state columns as the walk
// leaves them.
template <class V>
void filterByPieces(WorkerTeam& team, const Call<V>& call, std::uint64_t smallest,
                    typename V::State& pairSum, typename V::Output& runningSum,
                    std::int32_t& tapIndex) {
    const PieceCut cut = cutFor(team, call.numSamples, call.numChannels, smallest);
    const auto stateLength = static_cast<std::size_t>(call.stateLength);
    // Left uninitialised: each task writes its copy whole before the kernel reads it, and clearing
    // them all would hold up the start of the run.
    const auto copies =
        std::make_unique_for_overwrite<typename V::State[]>(cut.tasks() * stateLength);
    std::vector<Cells<V>> cells(cut.tasks());
    const auto streamOf = [&](std::size_t channel) {
        return ChannelStream<V>{call.states + channel * stateLength,
                                call.inputs + channel * call.numSamples, call.stateLength,
                                call.tapIndex};
    };
    auto task = [&](std::size_t t) noexcept {
        typename V::State* copy = copies.get() + t * stateLength;
        const std::uint64_t end = cut.end(t);
        for (std::uint64_t from = cut.begin(t); from < end;) {
            const auto channel = static_cast<std::size_t>(from / call.numSamples);
            const auto first = static_cast<std::uint32_t>(from % call.numSamples);
            const auto count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(end - from, call.numSamples - first));
            streamOf(channel).stateBefore(first, copy);
            std::int32_t tap = 0;
            call.runOn(call.outputs + from, copy, call.inputs + from, count, 1, tap, cells[t]);
            from += count;
        }
    };
    team.forEach(cut.tasks(), task);
    auto writeState = [&](std::size_t channel) noexcept {
        streamOf(channel).writeFinalState(call.numSamples);
    };
    team.forEach(call.numChannels, writeState);
    // The working cells of the task that computed the call's last output.
    for (std::size_t t = 0; t < cut.tasks(); ++t) {
        if (cut.begin(t) < cut.total && cut.end(t) == cut.total) {
            pairSum = cells[t].pairSum;
            runningSum = cells[t].runningSum;
        }
    }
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
    // Whole channels when there are enough of them for every thread to take a few.
    const bool fewChannels =
        numChannels < team.requested() * tasksPerThread && numSamples >= 2 * smallest;
    try {
        if (fewChannels) {
            filterByPieces(team, call, smallest, pairSum, runningSum, tapIndex);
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
