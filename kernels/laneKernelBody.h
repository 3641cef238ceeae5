// The lane kernels, written once over a pack of reals and built once per instruction set:
// laneKernelsOn<Wide>() makes a target's table from the one list of variants, each variant on the
// pack of its precision, Wide<double> or Wide<float>. Only the translation unit of an instruction
// set includes this header, with its Wide packs (one SIMD register of doubles or of floats, in
// that unit's unnamed namespace); an instruction set compiled in parts (SplitLaneKernels) has a
// unit per part, each with the packs its LanePacks names. The last outputs of a chunk run on
// ScalarPack<Target, Real>, one real. Everything here is a template over a pack, and every pack
// belongs to one target, so no two instruction sets ever share a compiled function.
//
// A pack offers: Real, Reg, width, load (unaligned), loadAligned, broadcast, zero, add, sub, mul,
// store, storeAligned, storeInterleaved (lanes in order as re, im pairs), and loadComplex /
// storeComplex, which split interleaved values into parts and back in a lane order of their
// choosing; and Target, the target it belongs to.
//
// Every lane does exactly the walk's operations for its own output, in the walk's order: each
// product, sum and difference is one rounded operation, and products by zero are formed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "fastPathTuning.h"
#include "laneKernels.h"

namespace foldfir::lanes::body {

template <class Pack>
struct Complex {
    typename Pack::Reg re;
    typename Pack::Reg im;
};

// Coefficient k, broadcast to every lane.
template <class V, class Pack>
inline Complex<Pack> coefficient(const typename V::Coeff* coeffs, std::int32_t k) {
    if constexpr (!hasComplexCoeffs<V>) {
        return {Pack::broadcast(coeffs + k), Pack::zero()};
    } else {
        return {Pack::broadcast(&coeffs[k].re), Pack::broadcast(&coeffs[k].im)};
    }
}

// The variant's product of a coefficient and a complex state value (a pair sum or the middle
// tap): the four-product for complex coefficients, the product with a zero imaginary part for
// real ones.
template <class V, class Pack>
inline Complex<Pack> product(const Complex<Pack>& c, const Complex<Pack>& v) {
    if constexpr (!hasComplexCoeffs<V>) {
        const typename Pack::Reg zero = Pack::zero();
        return {Pack::sub(Pack::mul(c.re, v.re), Pack::mul(v.im, zero)),
                Pack::add(Pack::mul(c.re, v.im), Pack::mul(v.re, zero))};
    } else {
        return {Pack::sub(Pack::mul(c.re, v.re), Pack::mul(c.im, v.im)),
                Pack::add(Pack::mul(c.re, v.im), Pack::mul(c.im, v.re))};
    }
}

// A state value of a variant on packs: one register for real states, two for complex ones.
template <bool RealState, class Pack>
struct PackValue {
    using Type = Complex<Pack>;
};
template <class Pack>
struct PackValue<true, Pack> {
    using Type = typename Pack::Reg;
};

// The arithmetic of one variant on packs: every operation is the walk's.
template <class V, class Pack>
struct Ops {
    static_assert(std::is_same_v<typename Pack::Real, typename V::Real>);
    using Real = typename V::Real;
    using Value = typename PackValue<!hasComplexState<V>, Pack>::Type;
    using Coeff = Value;
    static constexpr std::size_t width = Pack::width;

    static Coeff coeff(const typename V::Coeff* coeffs, std::size_t k) {
        if constexpr (!hasComplexState<V>) {
            return Pack::broadcast(coeffs + k);
        } else {
            return coefficient<V, Pack>(coeffs, static_cast<std::int32_t>(k));
        }
    }
    // The element at offset of the real parts re and the imaginary parts im.
    template <bool Aligned>
    static Value load(const Real* re, const Real* im, std::size_t offset) {
        const auto part = [offset](const Real* p) {
            if constexpr (Aligned) {
                return Pack::loadAligned(p + offset);
            } else {
                return Pack::load(p + offset);
            }
        };
        if constexpr (!hasComplexState<V>) {
            static_cast<void>(im);
            return part(re);
        } else {
            return {part(re), part(im)};
        }
    }
    static Value add(const Value& a, const Value& b) {
        if constexpr (!hasComplexState<V>) {
            return Pack::add(a, b);
        } else {
            return {Pack::add(a.re, b.re), Pack::add(a.im, b.im)};
        }
    }
    // The variant's product of a coefficient and a state value.
    static Value times(const Coeff& c, const Value& v) {
        if constexpr (!hasComplexState<V>) {
            return Pack::mul(c, v);
        } else {
            return product<V, Pack>(c, v);
        }
    }
    static void store(typename V::Output* outputs, const Value& v) {
        if constexpr (!hasComplexState<V>) {
            Pack::store(outputs, v);
        } else {
            Pack::storeInterleaved(reinterpret_cast<Real*>(outputs), v.re, v.im);
        }
    }
};

// Outputs q .. of a window read as it lies, in the block or in the fast path's scratch.
template <class V>
struct PlainSource {
    // Pairs are read one at a time: the pass forms every pair sum from pair().
    static constexpr bool hasPairRuns = false;
    const Window<typename V::Real>& window;
    std::size_t q;
    std::size_t top;  // q + pairs: where pair 0 reads upper

    template <class O>
    typename O::Value pair(std::size_t k, std::size_t at) const {
        return O::add(O::template load<false>(window.upperRe, window.upperIm, top - k + at),
                      O::template load<false>(window.lowerRe, window.lowerIm, q + k + at));
    }
    template <class O>
    typename O::Value middle(std::size_t offset, std::size_t at) const {
        return O::template load<false>(window.upperRe, window.upperIm, q + offset + at);
    }
};

// Outputs q .. of a real-state window held as shifted copies of the stream both windows come
// from (tuning::shiftedCopyCount of them, copy j shifted by j * tuning::copyShift elements), so
// that a pack at any element loads from one copy without crossing a cache line. Element x of the
// stream (x = lower position, or upper position + upperShift) is at j * stride + x - j * shift in
// copy j = copyOf(x). Passes start a whole number of lines into the copies.
template <class V, class Wide>
struct ShiftedSource {
    using Real = typename V::Real;
    using Target = typename Wide::Target;
    static constexpr std::size_t width = Wide::width;
    static constexpr std::size_t line = tuning::lineElements<Real>;
    static constexpr std::size_t shift = tuning::copyShift<Target, Real>;
    static constexpr bool aligned = tuning::alignedShiftedLoads<Target, Real>;
    static constexpr std::size_t stride = tuning::shiftedStride<Target, Real>;
    // Which copy a pack at element x loads from repeats every line of elements (every pack where
    // the loads are aligned). The runs go a line of pairs at a time, phases runs of a register's
    // lanes each: on SSE2, four runs of four floats at a time took a fifth less than one.
    static constexpr std::size_t phases = line / width;
    static_assert(aligned || 2 * width <= line, "two copies serve packs of half a line or less");
    // Wide passes take the pairs after the first in runs from fixed copies, through addRuns().
    static constexpr bool hasPairRuns = true;
    const Real* copies;
    std::size_t upperShift;  // stateLength - 1 - pairs
    std::size_t q;
    std::size_t top;

    // The copy a pack starting at element x loads from.
    static constexpr std::size_t copyOf(std::size_t x) {
        if constexpr (aligned) {
            return x % width;
        } else {
            return x % line > line - width ? 1 : 0;
        }
    }
    static constexpr std::size_t offset(std::size_t x) {
        const std::size_t j = copyOf(x);
        return j * stride + x - j * shift;
    }
    // offset(x) - x by where x lies within a line: a lookup in place of the arithmetic where x is
    // known only when the pass runs.
    static constexpr std::array<std::size_t, line> jumps = [] {
        std::array<std::size_t, line> table{};
        for (std::size_t m = 0; m < line; ++m) {
            table[m] = offset(m) - m;
        }
        return table;
    }();
    static std::size_t runOffset(std::size_t x) { return x + jumps[x % line]; }
    // A pack of O at elements x + at ..: where a pack starts as x + at does within a line, from
    // the copy of x + at mod line, so that the passes' packs share the few offsets of their pair.
    // One real loads from anywhere.
    template <class O>
    static std::size_t offset(std::size_t x, std::size_t at) {
        if constexpr (O::width == 1) {
            return runOffset(x) + at;
        } else {
            return runOffset(x + at % line) + (at - at % line);
        }
    }
    template <class O>
    typename O::Value pair(std::size_t k, std::size_t at) const {
        return O::add(
            O::template load<aligned>(copies, nullptr, offset<O>(top + upperShift - k, at)),
            O::template load<aligned>(copies, nullptr, offset<O>(q + k, at)));
    }
    template <class O>
    typename O::Value middle(std::size_t middleOffset, std::size_t at) const {
        return O::template load<aligned>(copies, nullptr,
                                         offset<O>(q + middleOffset + upperShift, at));
    }

    // Pairs 1 .. in runs of width, each pair from fixed copies. Run r of a pass (pairs 1 + r *
    // width + i, i < width) reads lower from the run's base at offsets fixed by i, the pack and
    // the run's phase r mod phases, the pass starting on a line. Upper reads from where its
    // element lies within a line, found at the pass's start: upper[i + d * width] holds element
    // top + upperShift - 1 - i + d * width, moved a line back after every phases runs. Returns
    // the first pair left.
    template <class O, int Groups>
    std::size_t addRuns(const typename V::Coeff* coeffs, std::size_t pairs,
                        typename O::Value (&sum)[Groups]) const {
        const Real* upper[line];
#pragma GCC unroll 16
        for (std::size_t d = 0; d < phases; ++d) {
#pragma GCC unroll 16
            for (std::size_t i = 0; i < width; ++i) {
                upper[i + d * width] = copies + runOffset(top + upperShift - 1 - i + d * width);
            }
        }
        const Real* lower = copies + q;
        std::size_t k = 1;
        for (; k + line <= pairs; k += line, lower += line) {
            addPhases<O, Groups>(coeffs, k, lower, upper, sum, std::make_index_sequence<phases>{});
#pragma GCC unroll 16
            for (const Real*& u : upper) {
                u -= line;
            }
        }
        // Fewer than phases runs are left, the first of them in phase 0.
        addLastRuns<O, Groups, 0>(coeffs, pairs, k, lower, upper, sum);
        return k;
    }

private:
    // The runs of phases 0 .. phases - 1, from pair k on.
    template <class O, int Groups, std::size_t... Phase>
    static void addPhases(const typename V::Coeff* coeffs, std::size_t k, const Real* lower,
                          const Real* const (&upper)[line], typename O::Value (&sum)[Groups],
                          std::index_sequence<Phase...> /*phases*/) {
        (addRun<O, Groups, Phase>(coeffs, k + Phase * width, lower + Phase * width, upper, sum),
         ...);
    }

    // Whole runs of phase Phase on while pairs are left for them; k and lower move past them.
    // The pairs left, fewer than a run, are read one by one from offsets found as they come: a
    // loop over them that looked up upper[] as it went kept upper[] out of the registers of every
    // run (N = 63 in single precision took 3% longer on AVX2, 20% on SSE2).
    template <class O, int Groups, std::size_t Phase>
    static void addLastRuns(const typename V::Coeff* coeffs, std::size_t pairs, std::size_t& k,
                            const Real*& lower, const Real* const (&upper)[line],
                            typename O::Value (&sum)[Groups]) {
        if constexpr (Phase < phases) {
            if (k + width <= pairs) {
                addRun<O, Groups, Phase>(coeffs, k, lower, upper, sum);
                k += width;
                lower += width;
                addLastRuns<O, Groups, Phase + 1>(coeffs, pairs, k, lower, upper, sum);
            }
        }
    }

    // Where pack g of pair i of a run in phase Phase reads upper: upper element (g - Phase) *
    // width - i past upper[0]'s, that of upper[i + d * width], d = (g - Phase) mod phases, whole
    // lines on.
    template <std::size_t Phase>
    static const Real* upperOf(const Real* const (&upper)[line], std::size_t i, std::size_t g) {
        const std::size_t d = (g + phases - Phase % phases) % phases;
        const auto lines = (static_cast<std::ptrdiff_t>(g) - static_cast<std::ptrdiff_t>(Phase) -
                            static_cast<std::ptrdiff_t>(d)) /
                           static_cast<std::ptrdiff_t>(phases);
        return upper[i + d * width] + lines * static_cast<std::ptrdiff_t>(line);
    }

    // Pairs k .. k + width - 1, a run in phase Phase, at offsets known here. Pair k + i of pack g
    // reads lower element 1 + i + (Phase + g) * width past the run's base, lower.
    template <class O, int Groups, std::size_t Phase>
    static void addRun(const typename V::Coeff* coeffs, std::size_t k, const Real* lower,
                       const Real* const (&upper)[line], typename O::Value (&sum)[Groups]) {
#pragma GCC unroll 16
        for (std::size_t i = 0; i < width; ++i) {
            const typename O::Coeff c = O::coeff(coeffs, k + i);
#pragma GCC unroll 16
            for (std::size_t g = 0; g < Groups; ++g) {
                const std::size_t l = offset(1 + i + (Phase + g) * width) - Phase * width;
                const typename O::Value p =
                    O::add(O::template load<aligned>(upperOf<Phase>(upper, i, g), nullptr, 0),
                           O::template load<aligned>(lower, nullptr, l));
                sum[g] = O::add(O::times(c, p), sum[g]);
            }
        }
    }
};

// Groups consecutive packs of outputs starting at the source's output q: all pairs in
// increasing k, the first product starting each sum, and the middle tap last.
template <class V, class Pack, int Groups, class Source>
inline void outputPass(const Source& source, const Taps<V>& taps, typename V::Output* outputs) {
    using O = Ops<V, Pack>;
    constexpr std::size_t w = Pack::width;
    const auto pairs = static_cast<std::size_t>(taps.pairs);
    typename O::Value sum[Groups];
    typename O::Coeff c = O::coeff(taps.coeffs, 0);
#pragma GCC unroll 16
    for (std::size_t g = 0; g < Groups; ++g) {
        sum[g] = O::times(c, source.template pair<O>(0, g * w));
    }
    std::size_t k = 1;
    if constexpr (w > 1 && Source::hasPairRuns) {
        k = source.template addRuns<O, Groups>(taps.coeffs, pairs, sum);
    }
    for (; k < pairs; ++k) {
        c = O::coeff(taps.coeffs, k);
#pragma GCC unroll 16
        for (std::size_t g = 0; g < Groups; ++g) {
            sum[g] = O::add(O::times(c, source.template pair<O>(k, g * w)), sum[g]);
        }
    }
    if (taps.middleOffset >= 0) {
        const auto offset = static_cast<std::size_t>(taps.middleOffset);
        c = O::coeff(taps.coeffs, pairs);
#pragma GCC unroll 16
        for (std::size_t g = 0; g < Groups; ++g) {
            sum[g] = O::add(O::times(c, source.template middle<O>(offset, g * w)), sum[g]);
        }
    }
#pragma GCC unroll 16
    for (std::size_t g = 0; g < Groups; ++g) {
        O::store(outputs + source.q + g * w, sum[g]);
    }
}

// One pass of exactly groups packs, 1 <= groups <= Most.
template <class V, class Pack, int Most, class Source>
inline void shortPass(std::uint32_t groups, const Source& source, const Taps<V>& taps,
                      typename V::Output* outputs) {
    if constexpr (Most > 0) {
        if (groups == Most) {
            outputPass<V, Pack, Most>(source, taps, outputs);
        } else {
            shortPass<V, Pack, Most - 1>(groups, source, taps, outputs);
        }
    }
}

// count outputs: passes of Groups wide packs, then one pass of the wide packs left, then one pass
// of the outputs left, one per narrow pack.
template <class V, class Wide, class Narrow, int Groups, class Source>
inline void runPasses(Source source, const Taps<V>& taps, typename V::Output* outputs,
                      std::uint32_t count) {
    constexpr std::uint32_t step = Groups * Wide::width;
    const auto pairs = static_cast<std::size_t>(taps.pairs);
    std::uint32_t q = 0;
    const auto at = [&](std::uint32_t first) {
        source.q = first;
        source.top = first + pairs;
        return source;
    };
    for (; count - q >= step; q += step) {
        outputPass<V, Wide, Groups>(at(q), taps, outputs);
    }
    const std::uint32_t packs = (count - q) / Wide::width;
    if (packs > 0) {
        shortPass<V, Wide, Groups - 1>(packs, at(q), taps, outputs);
        q += packs * Wide::width;
    }
    if (count > q) {
        shortPass<V, Narrow, static_cast<int>(Wide::width) - 1>(count - q, at(q), taps, outputs);
    }
}

// Stream elements first .. end - 1, taken from source[x - origin], into the shifted copies.
template <class Wide>
inline void copyShifted(const typename Wide::Real* source, std::size_t origin, std::size_t first,
                        std::size_t end, typename Wide::Real* copies, std::size_t stride) {
    using Real = typename Wide::Real;
    using Target = typename Wide::Target;
    constexpr std::size_t w = Wide::width;
    for (std::size_t j = 0; j < tuning::shiftedCopyCount<Target, Real>; ++j) {
        // Copy j holds element a + r at a.
        const std::size_t r = j * tuning::copyShift<Target, Real>;
        Real* copy = copies + j * stride;
        const Real* from = source + r - origin;
        std::size_t a = first > r ? first - r : 0;
        const std::size_t stop = end - r;
        for (; a < stop && a % w != 0; ++a) {
            copy[a] = from[a];
        }
        for (; a + w <= stop; a += w) {
            Wide::storeAligned(copy + a, Wide::load(from + a));
        }
        for (; a < stop; ++a) {
            copy[a] = from[a];
        }
    }
}

// The outputs of a window: read as it lies, or, where tuning::shiftedCopyChunk says it pays, from
// the stream both windows come from copied chunk by chunk into the shifted copies (within the
// first-level data cache beside the block) and read with aligned loads only.
template <class V, class Wide, class Narrow>
inline void filterOutputsWith(const Window<typename V::Real>& window, const Taps<V>& taps,
                              typename V::Output* outputs, std::uint32_t count,
                              typename V::Real* copies) {
    using Target = typename Wide::Target;
    constexpr int groups = tuning::laneGroups<Target, V>;
    const auto pairs = static_cast<std::size_t>(taps.pairs);
    const auto stateLength = static_cast<std::size_t>(taps.stateLength);
    const std::size_t most = tuning::shiftedCopyChunk<Target, V>(pairs, stateLength, count);
    if (most == 0) {
        runPasses<V, Wide, Narrow, groups>(PlainSource<V>{window, 0, 0}, taps, outputs, count);
        return;
    }
    constexpr std::size_t stride = tuning::shiftedStride<Target, typename V::Real>;
    const std::size_t upperShift = stateLength - 1 - pairs;
    for (std::uint32_t q = 0; q < count;) {
        const std::uint32_t chunk = count - q < most ? count - q : static_cast<std::uint32_t>(most);
        // Lower covers stream elements 0 .. chunk + pairs - 2, upper from upperShift on; between
        // them, for states much longer than the filter, lie elements no pair reads.
        const std::size_t lowerEnd = chunk + pairs - 1;
        const std::size_t upperEnd = upperShift + chunk + pairs;
        copyShifted<Wide>(window.lowerRe + q, 0, 0, lowerEnd, copies, stride);
        copyShifted<Wide>(window.upperRe + q, upperShift,
                          lowerEnd > upperShift ? lowerEnd : upperShift, upperEnd, copies, stride);
        runPasses<V, Wide, Narrow, groups>(ShiftedSource<V, Wide>{copies, upperShift, 0, 0}, taps,
                                           outputs + q, chunk);
        q += chunk;
    }
}

// singleProduct over width elements starting at e.
template <class V, class Pack>
inline void scalePack(const typename V::Coeff& coeff, const typename V::Input* inputs,
                      typename V::Output* outputs, std::size_t e) {
    using Real = typename V::Real;
    if constexpr (!hasComplexState<V>) {
        // x * c
        Pack::store(outputs + e, Pack::mul(Pack::load(inputs + e), Pack::broadcast(&coeff)));
    } else if constexpr (hasComplexInputs<V>) {
        // The product of the variant, on the sample itself.
        Complex<Pack> x;
        Pack::loadComplex(reinterpret_cast<const Real*>(inputs + e), x.re, x.im);
        const Complex<Pack> c = coefficient<V, Pack>(&coeff, 0);
        const Complex<Pack> y = product<V, Pack>(c, x);
        Pack::storeComplex(reinterpret_cast<Real*>(outputs + e), y.re, y.im);
    } else if constexpr (hasComplexCoeffs<V>) {
        // c.re * x, c.im * x: a real sample has no imaginary part to multiply.
        const typename Pack::Reg x = Pack::load(inputs + e);
        Pack::storeInterleaved(reinterpret_cast<Real*>(outputs + e),
                               Pack::mul(Pack::broadcast(&coeff.re), x),
                               Pack::mul(Pack::broadcast(&coeff.im), x));
    } else {
        // x * c with an imaginary part of +0.
        Pack::storeInterleaved(reinterpret_cast<Real*>(outputs + e),
                               Pack::mul(Pack::load(inputs + e), Pack::broadcast(&coeff)),
                               Pack::zero());
    }
}

template <class V, class Wide, class Narrow>
inline void scaleOutputsWith(const typename V::Coeff& coeff, const typename V::Input* inputs,
                             typename V::Output* outputs, std::size_t count) {
    std::size_t e = 0;
    for (; count - e >= Wide::width; e += Wide::width) {
        scalePack<V, Wide>(coeff, inputs, outputs, e);
    }
    for (; e < count; ++e) {
        scalePack<V, Narrow>(coeff, inputs, outputs, e);
    }
}

// One real as a pack of one lane, for the last outputs of a chunk on Target's lanes.
template <class LaneTarget, class R>
struct ScalarPack {
    using Target = LaneTarget;
    using Real = R;
    using Reg = R;
    static constexpr std::uint32_t width = 1;
    static Reg load(const Real* p) { return *p; }
    static Reg loadAligned(const Real* p) { return *p; }
    static Reg broadcast(const Real* p) { return *p; }
    static Reg zero() { return Reg{0}; }
    static Reg add(Reg a, Reg b) { return a + b; }
    static Reg sub(Reg a, Reg b) { return a - b; }
    static Reg mul(Reg a, Reg b) { return a * b; }
    static void store(Real* p, Reg v) { *p = v; }
    static void storeAligned(Real* p, Reg v) { *p = v; }
    static void storeInterleaved(Real* p, Reg re, Reg im) {
        p[0] = re;
        p[1] = im;
    }
    static void loadComplex(const Real* p, Reg& re, Reg& im) {
        re = p[0];
        im = p[1];
    }
    static void storeComplex(Real* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

template <class Wide>
using NarrowOf = ScalarPack<typename Wide::Target, typename Wide::Real>;

template <class V, class Wide>
void filterOutputs(const Window<typename V::Real>& window, const Taps<V>& taps,
                   typename V::Output* outputs, std::uint32_t count, typename V::Real* copies) {
    filterOutputsWith<V, Wide, NarrowOf<Wide>>(window, taps, outputs, count, copies);
}

template <class V, class Wide>
void scaleOutputs(const typename V::Coeff& coeff, const typename V::Input* inputs,
                  typename V::Output* outputs, std::size_t count) {
    scaleOutputsWith<V, Wide, NarrowOf<Wide>>(coeff, inputs, outputs, count);
}

}  // namespace foldfir::lanes::body

namespace foldfir::lanes {

template <class Target, class V>
void SplitLaneKernels<Target, V>::filterOutputs(const Window<typename V::Real>& window,
                                                const Taps<V>& taps, typename V::Output* outputs,
                                                std::uint32_t count, typename V::Real* copies) {
    using Wide = typename LanePacks<Target, V>::Wide;
    body::filterOutputsWith<V, Wide, body::NarrowOf<Wide>>(window, taps, outputs, count, copies);
}

template <class Target, class V>
void SplitLaneKernels<Target, V>::scaleOutputs(const typename V::Coeff& coeff,
                                               const typename V::Input* inputs,
                                               typename V::Output* outputs, std::size_t count) {
    using Wide = typename LanePacks<Target, V>::Wide;
    body::scaleOutputsWith<V, Wide, body::NarrowOf<Wide>>(coeff, inputs, outputs, count);
}

// The lane kernels of every variant on the Wide packs of one instruction set: Wide<Real>, one
// register of the variant's reals.
template <template <class> class Wide>
constexpr LaneKernels laneKernelsOn() {
    return {perVariant<LaneKernelsOf>([]<class V>(std::type_identity<V> /*policy*/) {
        using Pack = Wide<typename V::Real>;
        static_assert(Pack::width == tuning::laneWidth<typename Pack::Target, typename V::Real>);
        return LaneKernelsOf<V>{&body::filterOutputs<V, Pack>, &body::scaleOutputs<V, Pack>};
    })};
}

}  // namespace foldfir::lanes
