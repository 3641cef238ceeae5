// The lane kernels, written once over a pack of doubles and built once per instruction set. Only
// the translation unit of an instruction set includes this header, with its own Wide pack (one
// SIMD register) and Narrow pack (one double, for the last outputs of a chunk). Everything here is
// a template over the pack, so no two instruction sets ever share a compiled function.
//
// A pack offers: Reg, width, load (unaligned), broadcast, zero, add, sub, mul, store,
// storeInterleaved (lanes in order as re, im pairs), and loadComplex / storeComplex, which split
// interleaved values into parts and back in a lane order of their choosing.
//
// Every lane does exactly the walk's operations for its own output, in the walk's order: each
// product, sum and difference is one rounded operation, and products by zero are formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "laneKernels.h"

namespace foldfir::lanes::body {

template <class V>
constexpr bool realState = std::is_same_v<typename V::State, double>;
template <class V>
constexpr bool realCoeff = std::is_same_v<typename V::Coeff, double>;
template <class V>
constexpr bool realInput = std::is_same_v<typename V::Input, double>;

template <class Pack>
struct Complex {
    typename Pack::Reg re;
    typename Pack::Reg im;
};

// Coefficient k, broadcast to every lane.
template <class V, class Pack>
inline Complex<Pack> coefficient(const typename V::Coeff* coeffs, std::int32_t k) {
    if constexpr (realCoeff<V>) {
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
    if constexpr (realCoeff<V>) {
        const typename Pack::Reg zero = Pack::zero();
        return {Pack::sub(Pack::mul(c.re, v.re), Pack::mul(v.im, zero)),
                Pack::add(Pack::mul(c.re, v.im), Pack::mul(v.re, zero))};
    } else {
        return {Pack::sub(Pack::mul(c.re, v.re), Pack::mul(c.im, v.im)),
                Pack::add(Pack::mul(c.re, v.im), Pack::mul(c.im, v.re))};
    }
}

// Groups consecutive packs of outputs starting at output q, all pairs and the middle tap.
template <class V, class Pack, int Groups>
inline void outputPass(const Window& window, const Taps<V>& taps, typename V::Output* outputs,
                       std::uint32_t q) {
    using Reg = typename Pack::Reg;
    constexpr std::size_t w = Pack::width;
    const std::int32_t pairs = taps.pairs;
    const typename V::Coeff* const coeffs = taps.coeffs;
    // Pair k reads upper[q + pairs - k] and lower[q + k].
    const double* upperRe = window.upperRe + q + pairs;
    const double* lowerRe = window.lowerRe + q;

    if constexpr (realState<V>) {
        Reg sum[Groups];
        Reg c = Pack::broadcast(coeffs);
#pragma GCC unroll 16
        for (std::size_t g = 0; g < Groups; ++g) {
            // The first product starts the sum.
            sum[g] =
                Pack::mul(c, Pack::add(Pack::load(upperRe + g * w), Pack::load(lowerRe + g * w)));
        }
        for (std::int32_t k = 1; k < pairs; ++k) {
            --upperRe;
            ++lowerRe;
            c = Pack::broadcast(coeffs + k);
#pragma GCC unroll 16
            for (std::size_t g = 0; g < Groups; ++g) {
                const Reg pair =
                    Pack::add(Pack::load(upperRe + g * w), Pack::load(lowerRe + g * w));
                sum[g] = Pack::add(Pack::mul(c, pair), sum[g]);
            }
        }
        if (taps.middleOffset >= 0) {
            const double* middle = window.upperRe + q + taps.middleOffset;
            c = Pack::broadcast(coeffs + pairs);
#pragma GCC unroll 16
            for (std::size_t g = 0; g < Groups; ++g) {
                sum[g] = Pack::add(Pack::mul(c, Pack::load(middle + g * w)), sum[g]);
            }
        }
#pragma GCC unroll 16
        for (std::size_t g = 0; g < Groups; ++g) {
            Pack::store(outputs + q + g * w, sum[g]);
        }
    } else {
        const double* upperIm = window.upperIm + q + pairs;
        const double* lowerIm = window.lowerIm + q;
        Complex<Pack> sum[Groups];
        Complex<Pack> c = coefficient<V, Pack>(coeffs, 0);
#pragma GCC unroll 16
        for (std::size_t g = 0; g < Groups; ++g) {
            const Complex<Pack> pair{
                Pack::add(Pack::load(upperRe + g * w), Pack::load(lowerRe + g * w)),
                Pack::add(Pack::load(upperIm + g * w), Pack::load(lowerIm + g * w))};
            sum[g] = product<V, Pack>(c, pair);
        }
        for (std::int32_t k = 1; k < pairs; ++k) {
            --upperRe;
            ++lowerRe;
            --upperIm;
            ++lowerIm;
            c = coefficient<V, Pack>(coeffs, k);
#pragma GCC unroll 16
            for (std::size_t g = 0; g < Groups; ++g) {
                const Complex<Pack> pair{
                    Pack::add(Pack::load(upperRe + g * w), Pack::load(lowerRe + g * w)),
                    Pack::add(Pack::load(upperIm + g * w), Pack::load(lowerIm + g * w))};
                const Complex<Pack> p = product<V, Pack>(c, pair);
                sum[g] = {Pack::add(p.re, sum[g].re), Pack::add(p.im, sum[g].im)};
            }
        }
        if (taps.middleOffset >= 0) {
            const double* middleRe = window.upperRe + q + taps.middleOffset;
            const double* middleIm = window.upperIm + q + taps.middleOffset;
            c = coefficient<V, Pack>(coeffs, pairs);
#pragma GCC unroll 16
            for (std::size_t g = 0; g < Groups; ++g) {
                const Complex<Pack> p = product<V, Pack>(
                    c, {Pack::load(middleRe + g * w), Pack::load(middleIm + g * w)});
                sum[g] = {Pack::add(p.re, sum[g].re), Pack::add(p.im, sum[g].im)};
            }
        }
#pragma GCC unroll 16
        for (std::size_t g = 0; g < Groups; ++g) {
            Pack::storeInterleaved(reinterpret_cast<double*>(outputs + q + g * w), sum[g].re,
                                   sum[g].im);
        }
    }
}

// One pass of exactly groups packs, 1 <= groups <= Most.
template <class V, class Pack, int Most>
inline void shortPass(std::uint32_t groups, const Window& window, const Taps<V>& taps,
                      typename V::Output* outputs, std::uint32_t q) {
    if constexpr (Most > 0) {
        if (groups == Most) {
            outputPass<V, Pack, Most>(window, taps, outputs, q);
        } else {
            shortPass<V, Pack, Most - 1>(groups, window, taps, outputs, q);
        }
    }
}

// count outputs: passes of Groups wide packs, then one pass of the wide packs left, then one pass
// of the outputs left, one per narrow pack.
template <class V, class Wide, class Narrow, int Groups>
inline void filterOutputsWith(const Window& window, const Taps<V>& taps,
                              typename V::Output* outputs, std::uint32_t count) {
    constexpr std::uint32_t step = Groups * Wide::width;
    std::uint32_t q = 0;
    for (; count - q >= step; q += step) {
        outputPass<V, Wide, Groups>(window, taps, outputs, q);
    }
    const std::uint32_t packs = (count - q) / Wide::width;
    if (packs > 0) {
        shortPass<V, Wide, Groups - 1>(packs, window, taps, outputs, q);
        q += packs * Wide::width;
    }
    if (count > q) {
        shortPass<V, Narrow, static_cast<int>(Wide::width) - 1>(count - q, window, taps, outputs,
                                                                q);
    }
}

// singleProduct over width elements starting at e.
template <class V, class Pack>
inline void scalePack(const typename V::Coeff& coeff, const typename V::Input* inputs,
                      typename V::Output* outputs, std::size_t e) {
    if constexpr (realState<V>) {
        // x * c
        Pack::store(outputs + e, Pack::mul(Pack::load(inputs + e), Pack::broadcast(&coeff)));
    } else if constexpr (!realInput<V>) {
        // The product of the variant, on the sample itself.
        Complex<Pack> x;
        Pack::loadComplex(reinterpret_cast<const double*>(inputs + e), x.re, x.im);
        const Complex<Pack> c = coefficient<V, Pack>(&coeff, 0);
        const Complex<Pack> y = product<V, Pack>(c, x);
        Pack::storeComplex(reinterpret_cast<double*>(outputs + e), y.re, y.im);
    } else if constexpr (!realCoeff<V>) {
        // c.re * x, c.im * x: a real sample has no imaginary part to multiply.
        const typename Pack::Reg x = Pack::load(inputs + e);
        Pack::storeInterleaved(reinterpret_cast<double*>(outputs + e),
                               Pack::mul(Pack::broadcast(&coeff.re), x),
                               Pack::mul(Pack::broadcast(&coeff.im), x));
    } else {
        // x * c with an imaginary part of +0.0.
        Pack::storeInterleaved(reinterpret_cast<double*>(outputs + e),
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

// One double as a pack of one lane.
template <class InstructionSet>
struct Narrow {
    using Reg = double;
    static constexpr std::uint32_t width = 1;
    static Reg load(const double* p) { return *p; }
    static Reg broadcast(const double* p) { return *p; }
    static Reg zero() { return 0.0; }
    static Reg add(Reg a, Reg b) { return a + b; }
    static Reg sub(Reg a, Reg b) { return a - b; }
    static Reg mul(Reg a, Reg b) { return a * b; }
    static void store(double* p, Reg v) { *p = v; }
    static void storeInterleaved(double* p, Reg re, Reg im) {
        p[0] = re;
        p[1] = im;
    }
    static void loadComplex(const double* p, Reg& re, Reg& im) {
        re = p[0];
        im = p[1];
    }
    static void storeComplex(double* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

}  // namespace foldfir::lanes::body

// The entry points of laneKernels.h for one instruction set, in its namespace, on its Wide pack.
// Wide names a type in that unit's unnamed namespace, so every function compiled from the body
// templates is local to the unit.
#define FOLDFIR_DEFINE_LANE_KERNELS(Wide)                                                      \
    namespace {                                                                                \
    struct InstructionSet {};                                                                  \
    using Narrow = body::Narrow<InstructionSet>;                                               \
    }                                                                                          \
    template <class V>                                                                         \
    void filterOutputs(const Window& window, const Taps<V>& taps, typename V::Output* outputs, \
                       std::uint32_t count) {                                                  \
        constexpr int groups = body::realState<V> ? Wide::realGroups : Wide::complexGroups;    \
        body::filterOutputsWith<V, Wide, Narrow, groups>(window, taps, outputs, count);        \
    }                                                                                          \
    template <class V>                                                                         \
    void scaleOutputs(const typename V::Coeff& coeff, const typename V::Input* inputs,         \
                      typename V::Output* outputs, std::size_t count) {                        \
        body::scaleOutputsWith<V, Wide, Narrow>(coeff, inputs, outputs, count);                \
    }                                                                                          \
    template OutputsKernel<variants::RRR> filterOutputs<variants::RRR>;                        \
    template OutputsKernel<variants::CCC> filterOutputs<variants::CCC>;                        \
    template OutputsKernel<variants::CRC> filterOutputs<variants::CRC>;                        \
    template OutputsKernel<variants::RCC> filterOutputs<variants::RCC>;                        \
    template OutputsKernel<variants::RRC> filterOutputs<variants::RRC>;                        \
    template ScaleKernel<variants::RRR> scaleOutputs<variants::RRR>;                           \
    template ScaleKernel<variants::CCC> scaleOutputs<variants::CCC>;                           \
    template ScaleKernel<variants::CRC> scaleOutputs<variants::CRC>;                           \
    template ScaleKernel<variants::RCC> scaleOutputs<variants::RCC>;                           \
    template ScaleKernel<variants::RRC> scaleOutputs<variants::RRC>;
