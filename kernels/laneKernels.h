// What the lane kernels of each instruction set offer the fast path: outputs computed from linear
// windows of the stream, and the single-coefficient product over a whole buffer. Each instruction
// set has its own translation unit built with its own flags, which defines its target's
// laneKernels(); the fast path picks a target at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernelTargets.h"
#include "variants.h"

namespace foldfir::lanes {

// The samples that outputs j0 .. j0 + count - 1 of a channel read, as separate real and imaginary
// parts of the call's precision (the imaginary pointers are unused by real-state variants). With
// X[s] the stream in the form the state holds it, s = 0 the block's first sample and negative s the
// samples before it:
//   upper[q] = X[j0 - pairs + q],          q = 0 .. count + pairs - 1
//   lower[q] = X[j0 - stateLength + 1 + q], q = 0 .. count + pairs - 2
// so that output j0 + q forms pair k from upper[q + pairs - k] (k steps old) and lower[q + k]
// (stateLength - 1 - k steps old), and reads its middle tap at upper[q + middleOffset].
template <class Real>
struct Window {
    const Real* upperRe;
    const Real* upperIm;
    const Real* lowerRe;
    const Real* lowerIm;
};

// The taps every output of a call uses.
template <class Variant>
struct Taps {
    const typename Variant::Coeff* coeffs;
    std::int32_t pairs;         // numCoeffs / 2, at least 1
    std::int32_t middleOffset;  // where the middle tap is in upper, relative to q; -1 for none
    std::int32_t stateLength;
};

// Outputs j0 .. j0 + count - 1 of one channel, written to outputs[0 .. count - 1]. copies is room
// for tuning::shiftedCopyElements<Target, Real> reals, aligned to 64 bytes, for the shifted copies
// of the windows; it may be null where tuning::shiftedCopyChunk gives no chunk for count outputs.
template <class Variant>
using OutputsKernel = void(const Window<typename Variant::Real>& window, const Taps<Variant>& taps,
                           typename Variant::Output* outputs, std::uint32_t count,
                           typename Variant::Real* copies);

// outputs[e] = singleProduct(coeff, inputs[e]) for e = 0 .. count - 1.
template <class Variant>
using ScaleKernel = void(const typename Variant::Coeff& coeff,
                         const typename Variant::Input* inputs, typename Variant::Output* outputs,
                         std::size_t count);

// One variant's lane kernels on one instruction set.
template <class Variant>
struct LaneKernelsOf {
    OutputsKernel<Variant>* filterOutputs;
    ScaleKernel<Variant>* scaleOutputs;
};

// One instruction set's lane kernels for every variant.
struct LaneKernels : PerVariant<LaneKernelsOf> {};

// The lane kernels of variant V on Target, for an instruction set whose variants are compiled in
// several translation units, so that a build compiles them in parallel: the unit of V's part
// instantiates this explicitly, from the functions laneKernelBody.h defines on the packs of
// LanePacks<Target, V>, and the unit of the target's table (laneKernelsFromParts) sees only these
// declarations.
template <class Target, class V>
struct SplitLaneKernels {
    static void filterOutputs(const Window<typename V::Real>& window, const Taps<V>& taps,
                              typename V::Output* outputs, std::uint32_t count,
                              typename V::Real* copies);
    static void scaleOutputs(const typename V::Coeff& coeff, const typename V::Input* inputs,
                             typename V::Output* outputs, std::size_t count);
};

// The pack variant V runs on in such a target, Wide, one register of V's reals: the unit of V's
// part alone specialises this, naming the packs of its unnamed namespace.
template <class Target, class V>
struct LanePacks;

// The table of such a target: every variant's kernels, wherever its part compiles them.
template <class Target>
constexpr LaneKernels laneKernelsFromParts() {
    return {perVariant<LaneKernelsOf>([]<class V>(std::type_identity<V> /*policy*/) {
        return LaneKernelsOf<V>{&SplitLaneKernels<Target, V>::filterOutputs,
                                &SplitLaneKernels<Target, V>::scaleOutputs};
    })};
}

}  // namespace foldfir::lanes
