// The fast path's dispatch and bookkeeping: which target runs, the register walk, and for the lane
// targets the chunks of outputs, their windows of the stream, the final state, tapIndex and the
// working cells. The arithmetic of the lane targets lives in their own translation units.
#include "fastFoldedTapFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foldedTapWalk.h"
#include "laneKernels.h"

namespace foldfir {
namespace {

template <class V>
constexpr bool realState = std::is_same_v<typename V::State, double>;
template <class V>
constexpr bool realInput = std::is_same_v<typename V::Input, double>;

// The scratch the lane targets copy windows into, on the stack: 32 KiB, cut into regions of equal
// size: upper and lower window for real states, their real and imaginary parts for complex ones.
constexpr std::uint32_t scratchDoubles = 4096;
template <class V>
constexpr std::uint32_t scratchRegions = realState<V> ? 2 : 4;
template <class V>
constexpr std::uint32_t regionDoubles = scratchDoubles / scratchRegions<V>;

// The imaginary parts of real samples read in place, as a complex state holds them.
constexpr std::uint32_t zeroPartCount = scratchDoubles / 4;
constexpr std::array<double, zeroPartCount> zeroParts{};

// Fewer outputs per chunk than this would spend more on copying windows than on the pairs: the
// register walk serves coefficient counts that leave less room.
constexpr std::uint32_t minimumChunk = 64;
// Calls with fewer outputs than this run the register walk: the lanes would save less than their
// setup costs.
constexpr std::uint64_t fewestLaneOutputs = 4;

template <class V>
constexpr std::int32_t largestLanePairs = static_cast<std::int32_t>(regionDoubles<V> -
                                                                    minimumChunk);

// The walk of foldedTapFilter with its working cells held in locals: no store or reload of a cell
// sits between two dependent adds. The cells are written back once.
template <class V>
void registerWalk(typename V::Output* const& outputs, typename V::State* const& states,
                  const typename V::Coeff* const& coeffs, const typename V::Input* const& inputs,
                  typename V::State& pairSum, typename V::Output& runningSum,
                  const std::uint32_t& numCoeffs, const std::uint32_t& numSamples,
                  const std::int32_t& stateLength, const std::uint32_t& numChannels,
                  std::int32_t& tapIndex) {
    if (numCoeffs == 1) {
        // The single-coefficient path uses no working cell.
        foldedTapFilter<V>(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs,
                           numSamples, stateLength, numChannels, tapIndex);
        return;
    }
    typename V::State pair{};
    typename V::Output sum{};
    walk::walkPairs<V>(outputs, states, coeffs, inputs, pair, sum, numCoeffs, numSamples,
                       stateLength, numChannels, tapIndex);
    if (numChannels > 0 && numSamples > 0) {
        pairSum = pair;
        runningSum = sum;
    }
}

// One channel's stream: X[s] for s >= 0 is the block's sample s, for -stateLength < s < 0 the
// state's sample -s steps before the block, at position (tapIndex - s) mod stateLength.
template <class V>
struct ChannelStream {
    typename V::State* column;
    const typename V::Input* inputs;
    std::int32_t length;
    std::int32_t tapIndex;

    std::int32_t positionOf(std::int64_t s) const {
        std::int64_t p = (std::int64_t{tapIndex} - s) % length;
        return static_cast<std::int32_t>(p < 0 ? p + length : p);
    }

    // X[start .. start + count - 1], as the state holds them, to re (and im for complex states).
    void copy(std::int64_t start, std::uint32_t count, double* re, double* im) const {
        std::uint32_t q = 0;
        if (start < 0) {
            const std::uint32_t fromState =
                -start < std::int64_t{count} ? static_cast<std::uint32_t>(-start) : count;
            std::int32_t p = positionOf(start);
            for (; q < fromState; ++q) {
                split(column[p], re + q, im + q);
                p = (p == 0) ? length - 1 : p - 1;
            }
        }
        const typename V::Input* block = inputs + (start + q);
        for (std::uint32_t r = 0; q < count; ++q, ++r) {
            split(V::stored(block[r]), re + q, im + q);
        }
    }

    static void split(const typename V::State& v, double* re, double* im) {
        if constexpr (realState<V>) {
            *re = v;
            static_cast<void>(im);
        } else {
            *re = v.re;
            *im = v.im;
        }
    }

    // The walk leaves block sample j at position (tapIndex - j) mod length, the later samples
    // over the earlier: the last min(numSamples, length) stay.
    void writeFinalState(std::uint32_t numSamples) const {
        const std::uint32_t first = numSamples > static_cast<std::uint32_t>(length)
                                        ? numSamples - static_cast<std::uint32_t>(length)
                                        : 0;
        std::int32_t p = positionOf(first);
        for (std::uint32_t j = first; j < numSamples; ++j) {
            column[p] = V::stored(inputs[j]);
            p = (p == 0) ? length - 1 : p - 1;
        }
    }
};

template <class V>
struct LaneTarget {
    lanes::OutputsKernel<V>* filterOutputs;
    lanes::ScaleKernel<V>* scaleOutputs;
};

std::uint32_t smaller(std::uint32_t a, std::uint64_t b) {
    return b < a ? static_cast<std::uint32_t>(b) : a;
}

// The fewest outputs reading in place worth ending a chunk of copied windows for: fewer are
// cheaper copied along than run in a short chunk of their own.
constexpr std::int64_t inPlaceRun = 256;

// One channel's outputs, chunk by chunk. A window inside the block is read in place when the
// block holds the state's form (real samples; for a complex state their real parts, with +0.0 as
// their imaginary parts); any other window is copied into the scratch. Not inlined, so that only
// calls that use the scratch set up its frame.
template <class V>
[[gnu::noinline]] void laneChannel(const LaneTarget<V>& target, const ChannelStream<V>& stream,
                                   const lanes::Taps<V>& taps, typename V::Output* outputs,
                                   std::uint32_t numSamples) {
    alignas(64) double scratch[scratchDoubles];
    constexpr std::uint32_t region = regionDoubles<V>;
    constexpr bool inPlace = realInput<V>;
    static_assert(realState<V> || region <= zeroPartCount);
    const std::int64_t pairs = taps.pairs;
    // From this output on, both windows lie inside the block.
    const std::int64_t inBlock = pairs > stream.length - 1 ? pairs : stream.length - 1;
    const auto* block = reinterpret_cast<const double*>(stream.inputs);

    for (std::uint32_t j0 = 0; j0 < numSamples;) {
        const std::int64_t upperStart = j0 - pairs;
        const std::int64_t lowerStart = std::int64_t{j0} - stream.length + 1;
        std::uint32_t count = numSamples - j0;
        if (inPlace && j0 < inBlock && numSamples - inBlock >= inPlaceRun) {
            // Enough outputs follow that read the block in place: this chunk stops before them.
            count = smaller(count, static_cast<std::uint64_t>(inBlock - j0));
        }
        if (!(realState<V> && j0 >= inBlock)) {
            count = smaller(count, region - static_cast<std::uint32_t>(pairs));
        }
        const std::uint32_t upperCount = count + static_cast<std::uint32_t>(pairs);
        const std::uint32_t lowerCount = upperCount - 1;

        lanes::Window window{};
        if (inPlace && upperStart >= 0) {
            window.upperRe = block + upperStart;
            window.upperIm = zeroParts.data();
        } else {
            stream.copy(upperStart, upperCount, scratch, scratch + region);
            window.upperRe = scratch;
            window.upperIm = scratch + region;
        }
        if (inPlace && lowerStart >= 0) {
            window.lowerRe = block + lowerStart;
            window.lowerIm = zeroParts.data();
        } else {
            const std::uint32_t lowerRegion = realState<V> ? region : 2 * region;
            stream.copy(lowerStart, lowerCount, scratch + lowerRegion,
                        scratch + lowerRegion + region);
            window.lowerRe = scratch + lowerRegion;
            window.lowerIm = scratch + lowerRegion + region;
        }
        target.filterOutputs(window, taps, outputs + j0, count);
        j0 += count;
    }
}

template <class V>
void laneFilter(const LaneTarget<V>& target, typename V::Output* const& outputs,
                typename V::State* const& states, const typename V::Coeff* const& coeffs,
                const typename V::Input* const& inputs, typename V::State& pairSum,
                typename V::Output& runningSum, const std::uint32_t& numCoeffs,
                const std::uint32_t& numSamples, const std::int32_t& stateLength,
                const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    if (numCoeffs == 1) {
        target.scaleOutputs(coeffs[0], inputs, outputs, std::size_t{numSamples} * numChannels);
        return;
    }
    if (numChannels == 0) {
        tapIndex = 0;
        return;
    }
    if (numSamples == 0) {
        return;
    }
    const auto pairs = static_cast<std::int32_t>(numCoeffs / 2);
    // A few outputs do not repay setting up the windows; very many pairs do not fit the scratch.
    if (std::uint64_t{numSamples} * numChannels < fewestLaneOutputs ||
        pairs > largestLanePairs<V>) {
        registerWalk<V>(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs, numSamples,
                        stateLength, numChannels, tapIndex);
        return;
    }
    const std::int32_t length = stateLength;
    // The middle tap sits H steps back, which wraps to the newest sample when H = L = 1.
    const std::int32_t middleAge = pairs % length;
    const lanes::Taps<V> taps{coeffs, pairs, (numCoeffs % 2) != 0 ? pairs - middleAge : -1, length};

    ChannelStream<V> stream{};
    for (std::uint32_t i = 0; i < numChannels; ++i) {
        stream = {states + std::size_t{i} * static_cast<std::uint32_t>(length),
                  inputs + std::size_t{i} * numSamples, length, tapIndex};
        laneChannel<V>(target, stream, taps, outputs + std::size_t{i} * numSamples, numSamples);
        stream.writeFinalState(numSamples);
    }

    // The working cells as the walk leaves them: the last output's last pair and its sum.
    const std::int32_t last = stream.positionOf(numSamples - 1);
    const auto upper = static_cast<std::int32_t>((std::int64_t{last} + pairs - 1) % length);
    const std::int32_t lower = (last - pairs + length) % length;
    pairSum = V::pairSum(stream.column[upper], stream.column[lower]);
    runningSum = outputs[std::size_t{numChannels} * numSamples - 1];
    tapIndex = stream.positionOf(numSamples);
}

template <class V>
LaneTarget<V> laneTarget(KernelTarget target) {
#if defined(FOLDFIR_X86_LANES)
    if (target == KernelTarget::avx2) {
        return {&lanes::avx2::filterOutputs<V>, &lanes::avx2::scaleOutputs<V>};
    }
    return {&lanes::sse2::filterOutputs<V>, &lanes::sse2::scaleOutputs<V>};
#else
    static_cast<void>(target);
    return {nullptr, nullptr};
#endif
}

struct TargetList {
    std::array<KernelTarget, 4> targets{};
    std::size_t count = 0;
};

TargetList detectTargets() {
    TargetList list;
    list.targets[list.count++] = KernelTarget::scalarWalk;
    list.targets[list.count++] = KernelTarget::registerWalk;
#if defined(FOLDFIR_X86_LANES)
    list.targets[list.count++] = KernelTarget::sse2;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        list.targets[list.count++] = KernelTarget::avx2;
    }
#endif
    return list;
}

const TargetList& targetList() {
    static const TargetList list = detectTargets();
    return list;
}

}  // namespace

const char* kernelTargetName(KernelTarget target) {
    switch (target) {
        case KernelTarget::scalarWalk:
            return "scalarWalk";
        case KernelTarget::registerWalk:
            return "registerWalk";
        case KernelTarget::sse2:
            return "sse2";
        case KernelTarget::avx2:
            return "avx2";
    }
    return "?";
}

std::span<const KernelTarget> availableKernelTargets() {
    const TargetList& list = targetList();
    return {list.targets.data(), list.count};
}

KernelTarget fastestKernelTarget() {
    const TargetList& list = targetList();
    return list.targets[list.count - 1];
}

template <class V>
std::uint32_t largestLaneCoeffCount() {
    return 2 * static_cast<std::uint32_t>(largestLanePairs<V>) + 1;
}

template <class V>
void foldedTapFilterFor(KernelTarget target, typename V::Output* const& outputs,
                        typename V::State* const& states, const typename V::Coeff* const& coeffs,
                        const typename V::Input* const& inputs, typename V::State& pairSum,
                        typename V::Output& runningSum, const std::uint32_t& numCoeffs,
                        const std::uint32_t& numSamples, const std::int32_t& stateLength,
                        const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    switch (target) {
        case KernelTarget::scalarWalk:
            foldedTapFilter<V>(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs,
                               numSamples, stateLength, numChannels, tapIndex);
            return;
        case KernelTarget::registerWalk:
            registerWalk<V>(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs,
                            numSamples, stateLength, numChannels, tapIndex);
            return;
        case KernelTarget::sse2:
        case KernelTarget::avx2:
            laneFilter<V>(laneTarget<V>(target), outputs, states, coeffs, inputs, pairSum,
                          runningSum, numCoeffs, numSamples, stateLength, numChannels, tapIndex);
            return;
    }
}

template <class V>
void fastFoldedTapFilter(typename V::Output* const& outputs, typename V::State* const& states,
                         const typename V::Coeff* const& coeffs,
                         const typename V::Input* const& inputs, typename V::State& pairSum,
                         typename V::Output& runningSum, const std::uint32_t& numCoeffs,
                         const std::uint32_t& numSamples, const std::int32_t& stateLength,
                         const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    foldedTapFilterFor<V>(fastestKernelTarget(), outputs, states, coeffs, inputs, pairSum,
                          runningSum, numCoeffs, numSamples, stateLength, numChannels, tapIndex);
}

#define FOLDFIR_DEFINE_FAST_FILTER(V)                                                              \
    template std::uint32_t largestLaneCoeffCount<V>();                                             \
    template void foldedTapFilterFor<V>(KernelTarget, V::Output* const&, V::State* const&,         \
                                        const V::Coeff* const&, const V::Input* const&, V::State&, \
                                        V::Output&, const std::uint32_t&, const std::uint32_t&,    \
                                        const std::int32_t&, const std::uint32_t&, std::int32_t&); \
    template FoldedTapFilterSignature<V> fastFoldedTapFilter<V>;

FOLDFIR_DEFINE_FAST_FILTER(variants::RRR)
FOLDFIR_DEFINE_FAST_FILTER(variants::CCC)
FOLDFIR_DEFINE_FAST_FILTER(variants::CRC)
FOLDFIR_DEFINE_FAST_FILTER(variants::RCC)
FOLDFIR_DEFINE_FAST_FILTER(variants::RRC)

#undef FOLDFIR_DEFINE_FAST_FILTER

}  // namespace foldfir
