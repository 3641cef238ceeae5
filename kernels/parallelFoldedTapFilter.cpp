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

// The tasks of a piece split: the cut's pieces, the last of every thread's stretch of them in two
// halves. The crew hands out the first task of each thread's stretch, then the second, and so on,
// so the halves come last: a thread that is still in its last task when the others run out of
// work keeps them waiting for half a piece, not a whole one. That needs the pieces in whole rounds
// of the threads, at least two of them, and halves no shorter than the split's shortest piece;
// otherwise the tasks are the pieces.
class PieceTasks {
public:
    PieceTasks(const RangeCut& cut, unsigned threads, std::uint64_t smallestPiece)
        : cut_(cut), rounds_(cut.pieces % threads == 0 ? cut.pieces / threads : 0) {
        // No half shorter than the split's shortest piece.
        for (std::uint64_t piece = rounds_ - 1; halved() && piece < cut.pieces; piece += rounds_) {
            if (cut.end(piece) - cut.begin(piece) < 2 * smallestPiece) {
                rounds_ = 0;
            }
        }
    }

    std::uint64_t count() const {
        return halved() ? cut_.pieces + cut_.pieces / rounds_ : cut_.pieces;
    }

    std::uint64_t begin(std::uint64_t task) const {
        const Part part = partOf(task);
        return part.half == 2 ? middle(part.piece) : cut_.begin(part.piece);
    }

    std::uint64_t end(std::uint64_t task) const {
        const Part part = partOf(task);
        return part.half == 1 ? middle(part.piece) : cut_.end(part.piece);
    }

private:
    // The piece a task works on, and which part of it: 0 all, 1 its first half, 2 its second.
    struct Part {
        std::uint64_t piece;
        unsigned half;
    };

    bool halved() const { return rounds_ >= 2; }

    Part partOf(std::uint64_t task) const {
        if (!halved()) {
            return {task, 0};
        }
        const std::uint64_t stretch = task / (rounds_ + 1);
        const std::uint64_t k = task % (rounds_ + 1);
        if (k + 1 < rounds_) {
            return {stretch * rounds_ + k, 0};
        }
        return {stretch * rounds_ + rounds_ - 1, k + 1 == rounds_ ? 1U : 2U};
    }

    std::uint64_t middle(std::uint64_t piece) const {
        const std::uint64_t first = cut_.begin(piece);
        return first + (cut_.end(piece) - first) / 2;
    }

    RangeCut cut_;
    std::uint64_t rounds_;  // pieces per thread, 0 when they are not in whole rounds
};

// How many of a call's tasks read each channel's state on entry: one per task that holds some of
// the channel's samples. The task whose copy of that state is the last to be made writes the
// channel's final state column, which no task reads after that, within the same crew run.
class StateReaders {
public:
    StateReaders(const PieceTasks& tasks, std::size_t numChannels, std::uint64_t numSamples)
        : left_(std::make_unique<std::atomic<std::uint32_t>[]>(numChannels)) {
        for (std::uint64_t t = 0; t < tasks.count(); ++t) {
            const std::uint64_t begin = tasks.begin(t);
            const std::uint64_t end = tasks.end(t);
            if (begin == end) {
                continue;
            }
            for (std::uint64_t c = begin / numSamples; c <= (end - 1) / numSamples; ++c) {
                left_[c].fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    // True for the task that has made the channel's last copy: the readers before it have made
    // theirs (acquire), and its own reads come before the write that follows (release).
    bool lastCopyMade(std::size_t channel) const noexcept {
        return left_[channel].fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> left_;
};

// Every task run on its thread's copy of the state as the stream leaves it before the task's
// samples, a task that crosses the end of a channel as one run per channel; the task that makes a
// channel's last copy of its state first writes the state column as the walk leaves it, from the
// block alone. Returns where the tap ends.
template <class V>
std::int32_t filterByPieces(WorkerCrew& crew, const RangeCut& cut, std::uint64_t smallestPiece,
                            const Call<V>& call) {
    const FilterBlock<V>& block = call.block;
    const auto stateLength = static_cast<std::size_t>(block.stateLength);
    // Left uninitialised: a task writes its thread's copy whole before the kernel reads it.
    const auto copies =
        std::make_unique_for_overwrite<typename V::State[]>(crew.threads() * stateLength);
    const SeatScratch scratch(crew.threads());
    const PieceTasks tasks(cut, crew.threads(), smallestPiece);
    const StateReaders readers(tasks, block.numChannels, block.numSamples);
    auto task = [&](std::size_t t, unsigned seat) noexcept {
        typename V::State* copy = copies.get() + seat * stateLength;
        const LaneScratchLoan loan = scratch.lend(seat);
        const std::uint64_t end = tasks.end(t);
        for (std::uint64_t from = tasks.begin(t); from < end;) {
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
    crew.forEach(tasks.count(), task);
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
                block.tapIndex = filterByPieces(crew, split.cut, limits.smallestPiece, call);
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
