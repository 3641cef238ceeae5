// The fast path's sizes and thresholds, all of them: the scratch the lane targets copy windows
// into, the limits that send a call to the register walk, and each instruction set's lanes and
// sums in flight. None of them changes a result, only which code computes it and how fast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernelTargets.h"
#include "variants.h"

namespace foldfir::tuning {

// The most stack a call uses of the thread that makes it, its frames included: hosts run plug-ins
// on worker threads whose stacks may be as small as 64 KiB. The lane scratch goes to the heap where
// it would not fit.
inline constexpr std::size_t callStackBytes = std::size_t{16} * 1024;

// The window scratch is counted in reals of the call's precision: a single-precision call has as
// many elements in half the bytes, so that its windows and limits are a double call's.

// The window scratch of a call's lane outputs, at most: cut into regions of equal size, an upper
// and a lower window for real states, their real and imaginary parts for complex ones.
inline constexpr std::uint32_t windowScratchElements = 4096;
template <class V>
inline constexpr std::uint32_t windowRegions = hasComplexState<V> ? 4 : 2;
template <class V>
inline constexpr std::uint32_t windowRegionElements = windowScratchElements / windowRegions<V>;

// The scratch a call keeps on the stack, in the frame of its lane outputs, when its regions
// and copies fit: such a call, a short block or few pairs, allocates nothing. A larger scratch, up
// to 56 KiB (80 KiB on AVX-512, whose shifted copies are twice as large), comes from the heap,
// once per call, and is freed when the call ends. The rest of the
// stack budget holds the frames of the gateway, the split among threads and the lane kernels.
inline constexpr std::size_t stackScratchElements = 1024;
static_assert(stackScratchElements * sizeof(double) <= callStackBytes / 2);

// The +0.0 imaginary parts of real samples read in place as a complex state holds them: as many
// as a complex region.
inline constexpr std::uint32_t zeroPartCount = windowScratchElements / 4;
static_assert(windowRegionElements<variants::CRC<double>> <= zeroPartCount);

// Fewer outputs per chunk than this would spend more on copying windows than on the pairs: the
// register walk serves coefficient counts that leave less room.
inline constexpr std::uint32_t minimumChunk = 64;

// The most pairs whose windows fit the scratch with a chunk of minimumChunk outputs.
template <class V>
inline constexpr std::int32_t largestLanePairs = static_cast<std::int32_t>(windowRegionElements<V> -
                                                                           minimumChunk);

// The largest numCoeffs the lane targets run; above it they run the register walk.
template <class V>
constexpr std::uint32_t largestLaneCoeffCount() {
    return 2 * static_cast<std::uint32_t>(largestLanePairs<V>) + 1;
}

// Calls with fewer outputs than this run the register walk: the lanes would save less than their
// setup costs.
inline constexpr std::uint64_t fewestLaneOutputs = 4;

// The fewest outputs reading the block in place worth ending a chunk of copied windows for:
// fewer are cheaper copied along than run in a short chunk of their own.
inline constexpr std::int64_t inPlaceRun = 256;

// Windows of fewer outputs than this run fewer outputs than repay copying the stream into shifted
// copies.
inline constexpr std::uint32_t shiftedFromCount = 256;

// An instruction set's lanes: bytes per register (as many doubles or twice as many floats as fit),
// independent sums in flight per pass for real and complex states (registers, whatever the
// precision), the fewest pairs for which shifted copies pay (measured on Zen 3 in double
// precision), the bytes of the shifted copies a real-state window is read from (see
// shiftedCopyChunk), beside the window regions in the call's scratch, and whether those copies
// serve loads within a line or aligned loads only (see alignedShiftedLoads).
template <class Target>
struct LaneTuning;

// The fewest outputs x coefficient pairs of a call that fastestKernels() runs on Target where it
// is the fastest target; it runs smaller calls on the next slower one. 0: every call.
template <class Target>
inline constexpr std::uint64_t fastPathFromWork = 0;

#if defined(__x86_64__) || defined(_M_X64)
// As many sums as the 16 registers hold beside the operands. The two-operand instructions need
// copies of operands: complex passes of more than two packs spill sums to the stack.
template <>
struct LaneTuning<targets::Sse2> {
    static constexpr std::uint32_t registerBytes = 16;
    static constexpr int realGroups = 8;
    static constexpr int complexGroups = 2;
    static constexpr std::size_t shiftedFromPairs = 24;
    static constexpr std::size_t shiftedCopyBytes = 24576;
    // Only an aligned load folds into the arithmetic that uses it.
    static constexpr bool shiftedLoadsWithinLines = false;
};

// Enough sums that the adds of the others cover each add's latency, few enough that sums,
// coefficients and pair sums stay in the 16 registers.
template <>
struct LaneTuning<targets::Avx2> {
    static constexpr std::uint32_t registerBytes = 32;
    static constexpr int realGroups = 8;
    static constexpr int complexGroups = 4;
    static constexpr std::size_t shiftedFromPairs = 24;
    static constexpr std::size_t shiftedCopyBytes = 24576;
    // Two copies instead of a copy per lane: on Zen 3, a load that stays within a line costs what
    // an aligned one does, and N = 1023 fits two copies in single precision (1.3x its kernel).
    static constexpr bool shiftedLoadsWithinLines = true;
};

// 32 registers: sixteen real sums, or eight complex ones (two registers each), beside the
// coefficient, the pair sums and the products; twice AVX2's sums, so that each broadcast
// coefficient and each pass's bookkeeping serve twice as many outputs. Every unaligned 64-byte
// load splits a cache line, so the shifted copies, all aligned loads, matter more than on AVX2;
// eight copies of 760 doubles (or 752 floats) keep them for N up to 255. Not measured yet: taken
// from AVX2 and the register count, to be measured on a processor with AVX-512.
template <>
struct LaneTuning<targets::Avx512> {
    static constexpr std::uint32_t registerBytes = 64;
    static constexpr int realGroups = 16;
    static constexpr int complexGroups = 8;
    static constexpr std::size_t shiftedFromPairs = 24;
    static constexpr std::size_t shiftedCopyBytes = 49152;
    // A register is a line: only an aligned load stays within one.
    static constexpr bool shiftedLoadsWithinLines = false;
};

// The tests' emulated AVX-512 lanes run exactly the passes and chunks of the real ones.
template <>
struct LaneTuning<targets::EmulatedAvx512> : LaneTuning<targets::Avx512> {};

// Only calls with this much work run the AVX-512 lanes; smaller ones run AVX2. A core that starts
// 512-bit instructions may lower its clock for some microseconds first, so a call has to last
// longer than that to gain: this much work takes about 30 us on AVX2 (4.06 ns per output at
// N = 63 on the processor with AVX-512 measured). Provisional: on that processor an eight-lane
// port measured 1.14x to 1.7x AVX2's kernel on blocks of 1,024 x 8 (N = 1023 to 63), and no whole
// call has been measured with it; to be measured there, call shape by call shape, and lowered
// where whole calls gain.
template <>
inline constexpr std::uint64_t fastPathFromWork<targets::Avx512> = std::uint64_t{1} << 18;
#elif defined(__aarch64__)
// 32 registers: eight real sums or four complex ones (two registers each) leave room for the
// coefficients, the pair sums and the products. The pairs from which shifted copies pay are
// taken over from SSE2, the same width, not measured on an ARM processor.
template <>
struct LaneTuning<targets::Neon> {
    static constexpr std::uint32_t registerBytes = 16;
    static constexpr int realGroups = 8;
    static constexpr int complexGroups = 4;
    static constexpr std::size_t shiftedFromPairs = 24;
    static constexpr std::size_t shiftedCopyBytes = 24576;
    // A copy per lane, as on SSE2: two copies are not measured on an ARM processor.
    static constexpr bool shiftedLoadsWithinLines = false;
};
#endif

template <class Target, class V>
inline constexpr int laneGroups =
    hasComplexState<V> ? LaneTuning<Target>::complexGroups : LaneTuning<Target>::realGroups;

// The lanes of one register of Target in reals of type Real.
template <class Target, class Real>
inline constexpr std::uint32_t laneWidth = LaneTuning<Target>::registerBytes / sizeof(Real);

// The reals of a cache line.
template <class Real>
inline constexpr std::size_t lineElements = 64 / sizeof(Real);

// The shifted copies take the same bytes in either precision, within the first-level data cache
// beside the block: twice as many floats as doubles.
template <class Target, class Real>
inline constexpr std::size_t shiftedCopyElements = LaneTuning<Target>::shiftedCopyBytes /
                                                   sizeof(Real);

// The shifted copies hold the stream so that a register's load at any of its elements reads one
// copy without crossing a cache line: a load that does reads both lines, and with two loads per
// pair sum those split loads, not the adds, would bound the kernel. Where the target's tuning says
// so, a register narrower than a line (half of it or less) loads from wherever it starts at most a
// line less a register into a line: two copies serve, the second shifted by that much. Otherwise
// every load is aligned: as many copies as a register has lanes, copy j shifted by j.
template <class Target, class Real>
inline constexpr bool alignedShiftedLoads =
    !LaneTuning<Target>::shiftedLoadsWithinLines || laneWidth<Target, Real> == lineElements<Real>;

template <class Target, class Real>
inline constexpr std::size_t shiftedCopyCount =
    alignedShiftedLoads<Target, Real> ? laneWidth<Target, Real> : 2;

// Copy j holds the stream shifted by j times this many elements.
template <class Target, class Real>
inline constexpr std::size_t copyShift =
    alignedShiftedLoads<Target, Real> ? 1 : lineElements<Real> - laneWidth<Target, Real>;

// The copies lie a cache line short of an equal share of their room apart, so that they do not
// share cache sets, and each starts on a line.
template <class Target, class Real>
inline constexpr std::size_t shiftedStride =
    shiftedCopyElements<Target, Real> / shiftedCopyCount<Target, Real> - lineElements<Real>;

// The outputs per chunk when a window of count outputs is read from the shifted copies of the
// stream, or 0 when it is read as it lies. Shifted copies serve real states with enough pairs and
// outputs. A chunk is whole passes, so that only a call's last chunk has short passes. With more
// than two copies it is also at least a state's length: a shorter chunk copies each element
// several times, and SSE2 at N = 1023 in single precision (four copies, chunks of 480) ran 1.4x
// slower than on the windows as they lie, where in double precision (two copies) AVX2 ran 1.3x
// and SSE2 1.5x faster.
template <class Target, class V>
constexpr std::size_t shiftedCopyChunk(std::size_t pairs, std::size_t stateLength,
                                       std::size_t count) {
    using Real = typename V::Real;
    constexpr std::size_t width = laneWidth<Target, Real>;
    constexpr std::size_t step = std::size_t{laneGroups<Target, V>} * width;
    constexpr std::size_t stride = shiftedStride<Target, Real>;
    constexpr std::size_t copies = shiftedCopyCount<Target, Real>;
    static_assert(stride * sizeof(Real) % 64 == 0, "every copy starts on a cache line");
    const std::size_t span = stateLength - 1;  // from the lower window's start to the newest
    const std::size_t most = stride > span + width ? (stride - span - width) / step * step : 0;
    if (hasComplexState<V> || pairs < LaneTuning<Target>::shiftedFromPairs ||
        count < shiftedFromCount || most < step || (copies > 2 && most < span)) {
        return 0;
    }
    return most;
}

}  // namespace foldfir::tuning
