// The fast path's bookkeeping for one lane target, as templates over its tag: the chunks of
// outputs, their windows of the stream, the scratch, the final state and tapIndex, and the register
// walk that serves the calls the lanes do not. The fast path builds its kernels of every target
// from it; the tests build those of their emulated lanes too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "channelStream.h"
#include "fastPathTuning.h"
#include "foldedTapWalk.h"
#include "laneKernels.h"
#include "laneScratch.h"

namespace foldfir::fastpath {

// The imaginary parts of real samples read in place, as a complex state holds them.
template <class Real>
inline constexpr std::array<Real, tuning::zeroPartCount> zeroParts{};

// The walk of foldedTapFilter with its working cells held in locals: no store or reload of a cell
// sits between two dependent adds.
template <class V>
void registerWalk(FilterBlock<V>& block) {
    if (block.numCoeffs == 1) {
        walk::scaleBlock<V>(block);
        return;
    }
    typename V::State pairSum{};
    typename V::Output runningSum{};
    walk::walkPairs<V>(block, pairSum, runningSum);
}

inline std::uint32_t smaller(std::uint32_t a, std::uint64_t b) {
    return b < a ? static_cast<std::uint32_t>(b) : a;
}

// A call's lane scratch from the heap, aligned to a cache line, freed when it goes, also when the
// call unwinds.
struct AlignedDelete {
    void operator()(void* block) const { ::operator delete (block, std::align_val_t{64}); }
};
template <class Real>
using HeapScratch = std::unique_ptr<Real, AlignedDelete>;

// Room for count reals from the heap, or none when the heap has no room.
template <class Real>
[[gnu::noinline]] HeapScratch<Real> heapScratch(std::size_t count) {
    try {
        return HeapScratch<Real>(
            static_cast<Real*>(::operator new (count * sizeof(Real), std::align_val_t{64})));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// How a call's channels are cut into chunks and where its scratch holds what, the same for every
// channel: the regions of its copied windows and, after them, the shifted copies when its windows
// may use them. A region is whole cache lines, so the copies start on one, as their aligned loads
// need. A scratch of at most tuning::stackScratchElements lies in the call's frame; a larger one
// comes from the heap, once per call.
template <class V>
struct ScratchLayout {
    std::int64_t inBlock;  // from this output of a channel on, both windows lie in the block,
                           // a whole number of passes into it
    bool stopsAtBlock;     // a chunk stops there: the block holds the state's form, and enough
                           // outputs follow it to repay reading the block in place
    std::uint32_t region;
    std::size_t shiftedCopies;  // the room of the shifted copies, 0 without them

    std::size_t copiesAt() const { return std::size_t{tuning::windowRegions<V>} * region; }
    std::size_t elements() const { return copiesAt() + shiftedCopies; }
};

// The layout of a call. A region is as long as the longest copied window: its chunk's outputs
// and its pairs, at most windowRegionElements; a channel is copied only up to inBlock when its
// chunks stop there. No window of the call is longer than the block, so none uses shifted copies
// unless a window of the whole block would.
template <class Target, class V>
ScratchLayout<V> scratchLayoutFor(std::int32_t pairs, std::int32_t stateLength,
                                  std::uint32_t numSamples) {
    // The first output whose windows both lie in the block, rounded up to a whole number of
    // passes: the copied chunk before it then ends without short passes, and so do the in-place
    // chunks after it where the channel's length is a multiple of the passes'.
    constexpr std::int64_t pass =
        std::int64_t{tuning::laneGroups<Target, V>} * tuning::laneWidth<Target, typename V::Real>;
    const std::int64_t firstInBlock = pairs > stateLength - 1 ? pairs : stateLength - 1;
    const std::int64_t inBlock = (firstInBlock + pass - 1) / pass * pass;
    const bool stopsAtBlock = !hasComplexInputs<V> && numSamples - inBlock >= tuning::inPlaceRun;
    const std::int64_t outputs = stopsAtBlock ? inBlock : std::int64_t{numSamples};
    const std::int64_t needed = (pairs + outputs + 7) / 8 * 8;
    const std::uint32_t region = needed < tuning::windowRegionElements<V>
                                     ? static_cast<std::uint32_t>(needed)
                                     : tuning::windowRegionElements<V>;
    const bool shiftedCopies =
        tuning::shiftedCopyChunk<Target, V>(static_cast<std::size_t>(pairs),
                                            static_cast<std::size_t>(stateLength), numSamples) != 0;
    return {inBlock, stopsAtBlock, region,
            shiftedCopies ? tuning::shiftedCopyElements<Target, typename V::Real> : 0};
}

// One channel's outputs, chunk by chunk. A window inside the block is read in place when the
// block holds the state's form (real samples; for a complex state their real parts, with +0.0 as
// their imaginary parts); any other window is copied into a region of the call's scratch, laid out
// as the layout says.
template <class V>
void laneChannel(const lanes::LaneKernelsOf<V>& kernels, const ChannelStream<V>& stream,
                 const lanes::Taps<V>& taps, typename V::Output* outputs, std::uint32_t numSamples,
                 const ScratchLayout<V>& layout, typename V::Real* scratch) {
    using Real = typename V::Real;
    const std::uint32_t region = layout.region;
    Real* const copies = layout.shiftedCopies != 0 ? scratch + layout.copiesAt() : nullptr;
    constexpr bool inPlace = !hasComplexInputs<V>;
    const std::int64_t pairs = taps.pairs;
    const std::int64_t inBlock = layout.inBlock;
    const auto* block = reinterpret_cast<const Real*>(stream.inputs);

    for (std::uint32_t j0 = 0; j0 < numSamples;) {
        const std::int64_t upperStart = j0 - pairs;
        const std::int64_t lowerStart = std::int64_t{j0} - stream.length + 1;
        std::uint32_t count = numSamples - j0;
        if (layout.stopsAtBlock && j0 < inBlock) {
            // Enough outputs follow that read the block in place: this chunk stops before them.
            count = smaller(count, static_cast<std::uint64_t>(inBlock - j0));
        }
        if (!inPlace || j0 < inBlock) {
            count = smaller(count, region - static_cast<std::uint32_t>(pairs));
        } else if (hasComplexState<V>) {
            // Read in place, with as many imaginary parts of +0.0 as a whole region holds.
            count =
                smaller(count, tuning::windowRegionElements<V> - static_cast<std::uint32_t>(pairs));
        }
        const std::uint32_t upperCount = count + static_cast<std::uint32_t>(pairs);
        const std::uint32_t lowerCount = upperCount - 1;

        lanes::Window<Real> window{};
        if (inPlace && upperStart >= 0) {
            window.upperRe = block + upperStart;
            window.upperIm = zeroParts<Real>.data();
        } else {
            stream.copy(upperStart, upperCount, scratch, scratch + region);
            window.upperRe = scratch;
            window.upperIm = scratch + region;
        }
        if (inPlace && lowerStart >= 0) {
            window.lowerRe = block + lowerStart;
            window.lowerIm = zeroParts<Real>.data();
        } else {
            const std::uint32_t lowerRegion = hasComplexState<V> ? 2 * region : region;
            stream.copy(lowerStart, lowerCount, scratch + lowerRegion,
                        scratch + lowerRegion + region);
            window.lowerRe = scratch + lowerRegion;
            window.lowerIm = scratch + lowerRegion + region;
        }
        kernels.filterOutputs(window, taps, outputs + j0, count, copies);
        j0 += count;
    }
}

// foldedTapFilter on the lane kernels of Target for a call that laneFilter sends to them. Not
// inlined, so that the calls it sends to the register walk go there without this bookkeeping and
// without this frame.
template <class Target, class V>
[[gnu::noinline]] void laneCall(FilterBlock<V>& block) {
    const auto pairs = static_cast<std::int32_t>(block.numCoeffs / 2);
    const lanes::LaneKernelsOf<V>& kernels = Target::laneKernels().template of<V>();
    const std::int32_t length = block.stateLength;
    const std::uint32_t numSamples = block.numSamples;
    // The middle tap sits H steps back, which wraps to the newest sample when H = L = 1.
    const std::int32_t middleAge = pairs % length;
    const lanes::Taps<V> taps{block.coeffs, pairs,
                              (block.numCoeffs % 2) != 0 ? pairs - middleAge : -1, length};
    const ScratchLayout<V> layout = scratchLayoutFor<Target, V>(pairs, length, numSamples);
    using Real = typename V::Real;
    // Left uninitialised: every window and copy is written before it is read.
    alignas(64) Real inFrame[tuning::stackScratchElements];
    Real* scratch = inFrame;
    HeapScratch<Real> heap;
    if (layout.elements() > tuning::stackScratchElements) {
        // The scratch a split call lent this thread, else the heap's. Read only here: a call
        // whose scratch fits the frame does not look up the thread's loan.
        const LentScratch lent = lentScratch();
        if (lent.bytes >= layout.elements() * sizeof(Real)) {
            scratch = static_cast<Real*>(lent.scratch);
        } else {
            heap = heapScratch<Real>(layout.elements());
            if (heap == nullptr) {
                // No memory for the scratch: the register walk needs none and gives the same bits.
                registerWalk<V>(block);
                return;
            }
            scratch = heap.get();
        }
    }

    ChannelStream<V> stream{};
    for (std::uint32_t i = 0; i < block.numChannels; ++i) {
        stream = {block.states + std::size_t{i} * static_cast<std::uint32_t>(length),
                  block.inputs + std::size_t{i} * numSamples, length, block.tapIndex};
        laneChannel<V>(kernels, stream, taps, block.outputs + std::size_t{i} * numSamples,
                       numSamples, layout, scratch);
        stream.writeFinalState(numSamples);
    }
    block.tapIndex = stream.positionOf(numSamples);
}

// foldedTapFilter on the lane kernels of Target.
template <class Target, class V>
void laneFilter(FilterBlock<V>& block) {
    if (block.numCoeffs == 1) {
        Target::laneKernels().template of<V>().scaleOutputs(block.coeffs[0], block.inputs,
                                                            block.outputs, block.outputCount());
        return;
    }
    if (block.numChannels == 0) {
        block.tapIndex = 0;
        return;
    }
    if (block.numSamples == 0) {
        return;
    }
    const auto pairs = static_cast<std::int32_t>(block.numCoeffs / 2);
    // A few outputs do not repay setting up the windows; very many pairs do not fit the scratch.
    if (block.outputCount() < tuning::fewestLaneOutputs || pairs > tuning::largestLanePairs<V>) {
        registerWalk<V>(block);
        return;
    }
    laneCall<Target, V>(block);
}

}  // namespace foldfir::fastpath
