#include "parallelFoldedTapFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "callSplit.h"
#include "channelStream.h"
#include "laneScratch.h"

namespace foldfir {
namespace {

template <class V>
struct Cells {
    typename V::State pairSum{};
    typename V::Output runningSum{};
};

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

    ChannelStream<V> streamOf(std::size_t channel) const {
        return ChannelStream<V>{states + channel * static_cast<std::size_t>(stateLength),
                                inputs + channel * numSamples, stateLength, tapIndex};
    }
};

// The lane kernels' scratch for every thread of a crew, in one block that the calling thread
// allocates before the tasks run: a task lends its thread's part to the kernel, so that no worker
// allocates. Throws std::bad_alloc when there is no room.
class SeatScratch {
public:
    explicit SeatScratch(unsigned threads)
        : perSeat_(largestLaneScratchDoubles()),
          block_(static_cast<double*>(::operator new (
              std::size_t{threads} * perSeat_ * sizeof(double), std::align_val_t{64}))) {}
    ~SeatScratch() { ::operator delete (block_, std::align_val_t{64}); }
    SeatScratch(const SeatScratch&) = delete;
    SeatScratch& operator=(const SeatScratch&) = delete;

    LaneScratchLoan lend(unsigned seat) const noexcept {
        return {block_ + std::size_t{seat} * perSeat_, perSeat_};
    }

private:
    std::size_t perSeat_;
    double* block_;
};

// One coefficient: every output is its sample's product, so the outputs are cut into runs as
// one buffer, whatever the channels.
template <class V>
void scaleInRuns(WorkerCrew& crew, const RangeCut& cut, const Call<V>& call) {
    auto task = [&](std::size_t r, unsigned /*seat*/) noexcept {
        const std::uint64_t first = cut.begin(r);
        const auto count = static_cast<std::uint32_t>(cut.end(r) - first);
        std::int32_t tap = call.tapIndex;
        Cells<V> cells;
        call.runOn(call.outputs + first, call.states, call.inputs + first, count, 1, tap, cells);
    };
    crew.forEach(cut.pieces, task);
}

// Whole channels per task, each on its own state columns.
template <class V>
void filterByChannels(WorkerCrew& crew, const RangeCut& cut, const Call<V>& call,
                      typename V::State& pairSum, typename V::Output& runningSum,
                      std::int32_t& tapIndex) {
    std::vector<Cells<V>> cells(cut.pieces);
    std::vector<std::int32_t> taps(cut.pieces, call.tapIndex);
    const SeatScratch scratch(crew.threads());
    const auto length = static_cast<std::size_t>(call.stateLength);
    auto task = [&](std::size_t g, unsigned seat) noexcept {
        const std::uint64_t first = cut.begin(g);
        const auto count = static_cast<std::uint32_t>(cut.end(g) - first);
        const LaneScratchLoan loan = scratch.lend(seat);
        if (count > 0) {
            call.runOn(call.outputs + first * call.numSamples, call.states + first * length,
                       call.inputs + first * call.numSamples, call.numSamples, count, taps[g],
                       cells[g]);
        }
    };
    crew.forEach(cut.pieces, task);
    // The last group holds the call's last output; every group's tap ends where the walk's does.
    pairSum = cells.back().pairSum;
    runningSum = cells.back().runningSum;
    tapIndex = taps.back();
}

// Every piece run on its thread's copy of the state as the stream leaves it before the piece, a
// piece that crosses the end of a channel as one run per channel; then the state columns as the
// walk leaves them.
template <class V>
void filterByPieces(WorkerCrew& crew, const RangeCut& cut, const Call<V>& call,
                    typename V::State& pairSum, typename V::Output& runningSum,
                    std::int32_t& tapIndex) {
    const auto stateLength = static_cast<std::size_t>(call.stateLength);
    // Left uninitialised: a task writes its thread's copy whole before the kernel reads it.
    const auto copies =
        std::make_unique_for_overwrite<typename V::State[]>(crew.threads() * stateLength);
    std::vector<Cells<V>> cells(cut.pieces);
    const SeatScratch scratch(crew.threads());
    auto task = [&](std::size_t t, unsigned seat) noexcept {
        typename V::State* copy = copies.get() + seat * stateLength;
        const LaneScratchLoan loan = scratch.lend(seat);
        const std::uint64_t end = cut.end(t);
        for (std::uint64_t from = cut.begin(t); from < end;) {
            const auto channel = static_cast<std::size_t>(from / call.numSamples);
            const auto first = static_cast<std::uint32_t>(from % call.numSamples);
            const auto count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(end - from, call.numSamples - first));
            call.streamOf(channel).stateBefore(first, copy);
            std::int32_t tap = 0;
            call.runOn(call.outputs + from, copy, call.inputs + from, count, 1, tap, cells[t]);
            from += count;
        }
    };
    crew.forEach(cut.pieces, task);
    auto writeState = [&](std::size_t channel, unsigned /*seat*/) noexcept {
        call.streamOf(channel).writeFinalState(call.numSamples);
    };
    crew.forEach(call.numChannels, writeState);
    // The working cells of the task that computed the call's last output.
    for (std::size_t t = 0; t < cut.pieces; ++t) {
        if (cut.begin(t) < cut.total && cut.end(t) == cut.total) {
            pairSum = cells[t].pairSum;
            runningSum = cells[t].runningSum;
        }
    }
    tapIndex = call.streamOf(0).positionOf(call.numSamples);
}

template <class V>
void parallelFilter(WorkerCrew& crew, const SplitLimits& limits, const FinishedOutputs& finished,
                    KernelPointer<V> kernel, typename V::Output* const& outputs,
                    typename V::State* const& states, const typename V::Coeff* const& coeffs,
                    const typename V::Input* const& inputs, typename V::State& pairSum,
                    typename V::Output& runningSum, const std::uint32_t& numCoeffs,
                    const std::uint32_t& numSamples, const std::int32_t& stateLength,
                    const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    const auto runWhole = [&] {
        kernel(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs, numSamples,
               stateLength, numChannels, tapIndex);
        finished.take(finished.context, 0, std::size_t{numSamples} * numChannels);
    };
    if (crew.threads() == 1) {
        runWhole();
        return;
    }
    const CallSize size{numCoeffs, numSamples, numChannels,
                        static_cast<std::uint64_t>(std::max(0, stateLength)),
                        sizeof(typename V::State)};
    const CallSplit split = splitCall(size, crew.threads(), limits.smallestPiece);
    const Call<V> call{finished,  kernel,     outputs,     states,      coeffs,  inputs,
                       numCoeffs, numSamples, stateLength, numChannels, tapIndex};
    try {
        switch (split.kind) {
            case SplitKind::whole:
                runWhole();
                break;
            case SplitKind::runs:
                scaleInRuns(crew, split.cut, call);
                break;
            case SplitKind::channels:
                filterByChannels(crew, split.cut, call, pairSum, runningSum, tapIndex);
                break;
            case SplitKind::pieces:
                filterByPieces(crew, split.cut, call, pairSum, runningSum, tapIndex);
                break;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the tasks' copies and cells, which are allocated before any task runs:
        // the call runs as one, with the same bits.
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
