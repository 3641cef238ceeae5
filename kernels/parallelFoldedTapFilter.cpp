#include "parallelFoldedTapFilter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "callSplit.h"
#include "channelStream.h"
#include "laneScratch.h"

namespace foldfir {
namespace {

// A call as its tasks read it.
template <class V>
struct Call {
    const FinishedOutputs& finished;
    KernelPointer<V> kernel;
    const FilterBlock<V>& block;

    // The kernel on part, a part of the block; then hands over the outputs it wrote.
    void runOn(FilterBlock<V>& part) const {
        kernel(part);
        finished.take(finished.context, static_cast<std::size_t>(part.outputs - block.outputs),
                      part.outputCount());
    }

    ChannelStream<V> streamOf(std::size_t channel) const {
        return ChannelStream<V>{
            block.states + channel * static_cast<std::size_t>(block.stateLength),
            block.inputs + channel * block.numSamples, block.stateLength, block.tapIndex};
    }
};

// The lane kernels' scratch for every thread of a crew, in one block that the calling thread
// allocates before the tasks run: a task lends its thread's part to the kernel, so that no worker
// allocates. Throws std::bad_alloc when there is no room.
class SeatScratch {
public:
    explicit SeatScratch(unsigned threads)
        : perSeat_(largestLaneScratchBytes()),
          block_(static_cast<std::byte*>(
              ::operator new (std::size_t{threads} * perSeat_, std::align_val_t{64}))) {}
    ~SeatScratch() { ::operator delete (block_, std::align_val_t{64}); }
    SeatScratch(const SeatScratch&) = delete;
    SeatScratch& operator=(const SeatScratch&) = delete;

    LaneScratchLoan lend(unsigned seat) const noexcept {
        return {block_ + std::size_t{seat} * perSeat_, perSeat_};
    }

private:
    std::size_t perSeat_;
    std::byte* block_;
};

// One coefficient: every output is its sample's product, so the outputs are cut into runs as
// one buffer, whatever the channels.
template <class V>
void scaleInRuns(WorkerCrew& crew, const RangeCut& cut, const Call<V>& call) {
    auto task = [&](std::size_t r, unsigned /*seat*/) noexcept {
        const std::uint64_t first = cut.begin(r);
        FilterBlock<V> run =
            call.block.outputsRun(first, static_cast<std::uint32_t>(cut.end(r) - first));
        call.runOn(run);
    };
    crew.forEach(cut.pieces, task);
}

// Whole channels per task, each on its own state columns. Returns where the tap ends, the same
// for every group: where the walk's ends.
template <class V>
std::int32_t filterByChannels(WorkerCrew& crew, const RangeCut& cut, const Call<V>& call) {
    std::int32_t lastTap = call.block.tapIndex;
    const SeatScratch scratch(crew.threads());
    auto task = [&](std::size_t g, unsigned seat) noexcept {
        const std::uint64_t first = cut.begin(g);
        const auto count = static_cast<std::uint32_t>(cut.end(g) - first);
        const LaneScratchLoan loan = scratch.lend(seat);
        if (count > 0) {
            FilterBlock<V> group = call.block.channels(first, count);
            call.runOn(group);
            if (g + 1 == cut.pieces) {
                lastTap = group.tapIndex;
            }
        }
    };
    crew.forEach(cut.pieces, task);
    return lastTap;
}

// How many of a call's pieces read each channel's state on entry: one per piece that holds some
// of the channel's samples. The piece whose copy of that state is the last to be made writes the
// channel's final state column, which no piece reads after that, within the same crew run.
class StateReaders {
public:
    StateReaders(const RangeCut& cut, std::size_t numChannels, std::uint64_t numSamples)
        : left_(std::make_unique<std::atomic<std::uint32_t>[]>(numChannels)) {
        for (std::uint64_t t = 0; t < cut.pieces; ++t) {
            const std::uint64_t begin = cut.begin(t);
            const std::uint64_t end = cut.end(t);
            if (begin == end) {
                continue;
            }
            for (std::uint64_t c = begin / numSamples; c <= (end - 1) / numSamples; ++c) {
                left_[c].fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    // True for the piece that has made the channel's last copy: the readers before it have made
    // theirs (acquire), and its own reads come before the write that follows (release).
    bool lastCopyMade(std::size_t channel) const noexcept {
        return left_[channel].fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> left_;
};

// Every piece run on its thread's copy of the state as the stream leaves it before the piece, a
// piece that crosses the end of a channel as one run per channel; the piece that makes a
// channel's last copy of its state first writes the state column as the walk leaves it, from the
// block alone. Returns where the tap ends.
template <class V>
std::int32_t filterByPieces(WorkerCrew& crew, const RangeCut& cut, const Call<V>& call) {
    const FilterBlock<V>& block = call.block;
    const auto stateLength = static_cast<std::size_t>(block.stateLength);
    // Left uninitialised: a task writes its thread's copy whole before the kernel reads it.
    const auto copies =
        std::make_unique_for_overwrite<typename V::State[]>(crew.threads() * stateLength);
    const SeatScratch scratch(crew.threads());
    const StateReaders readers(cut, block.numChannels, block.numSamples);
    auto task = [&](std::size_t t, unsigned seat) noexcept {
        typename V::State* copy = copies.get() + seat * stateLength;
        const LaneScratchLoan loan = scratch.lend(seat);
        const std::uint64_t end = cut.end(t);
        for (std::uint64_t from = cut.begin(t); from < end;) {
            const auto channel = static_cast<std::size_t>(from / block.numSamples);
            const auto first = static_cast<std::uint32_t>(from % block.numSamples);
            const auto count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(end - from, block.numSamples - first));
            const ChannelStream<V> stream = call.streamOf(channel);
            stream.stateBefore(first, copy);
            if (readers.lastCopyMade(channel)) {
                stream.writeFinalState(block.numSamples);
            }
            FilterBlock<V> piece = block.outputsRun(from, count);
            piece.states = copy;
            piece.tapIndex = 0;
            call.runOn(piece);
            from += count;
        }
    };
    crew.forEach(cut.pieces, task);
    return call.streamOf(0).positionOf(block.numSamples);
}

template <class V>
void parallelFilter(WorkerCrew& crew, const SplitLimits& limits, const FinishedOutputs& finished,
                    KernelPointer<V> kernel, FilterBlock<V>& block) {
    const auto runWhole = [&] {
        kernel(block);
        finished.take(finished.context, 0, block.outputCount());
    };
    if (crew.threads() == 1) {
        runWhole();
        return;
    }
    const CallSize size{block.numCoeffs, block.numSamples, block.numChannels,
                        static_cast<std::uint64_t>(std::max(0, block.stateLength)),
                        sizeof(typename V::State)};
    const CallSplit split = splitCall(size, crew.threads(), limits.smallestPiece);
    const Call<V> call{finished, kernel, block};
    try {
        switch (split.kind) {
            case SplitKind::whole:
                runWhole();
                break;
            case SplitKind::runs:
                scaleInRuns(crew, split.cut, call);
                break;
            case SplitKind::channels:
                block.tapIndex = filterByChannels(crew, split.cut, call);
                break;
            case SplitKind::pieces:
                block.tapIndex = filterByPieces(crew, split.cut, call);
                break;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the tasks' copies and scratch, which are allocated before any task runs:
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
