// The complex arithmetic of the kernel variants, and the element operations that the variants
// with a complex state share (the variants themselves are in variants.h).
//
// Each operation is written out so that its rounding order is visible: every product, sum and
// difference is one operation rounded to the elements' precision, evaluated in the order written.
// Products with a zero imaginary part are formed, not skipped: an infinite or NaN part must spread
// into the other part exactly as the full complex product spreads it.
#pragma once

#include "interleavedComplex.h"
#include "precision.h"

namespace foldfir {

// (c.re + i c.im)(v.re + i v.im) with four separately rounded products.
template <class Real>
InterleavedComplexOf<Real> complexProduct(const InterleavedComplexOf<Real>& c,
                                          const InterleavedComplexOf<Real>& v) {
    return {(c.re * v.re) - (c.im * v.im), (c.re * v.im) + (c.im * v.re)};
}

// A real coefficient applied to a complex value: the complex product with a zero imaginary part.
template <class Real>
InterleavedComplexOf<Real> realCoeffProduct(Real c, const InterleavedComplexOf<Real>& v) {
    constexpr Real zero = 0;
    return {(c * v.re) - (v.im * zero), (c * v.im) + (v.re * zero)};
}

template <class Real>
InterleavedComplexOf<Real> complexSum(const InterleavedComplexOf<Real>& a,
                                      const InterleavedComplexOf<Real>& b) {
    return {a.re + b.re, a.im + b.im};
}

namespace variants {

// What every variant with a complex state shares: the pair sum, the accumulation and the emit.
template <class R>
struct ComplexStateOps {
    static constexpr Precision precision = precisionOf<R>;
    using Real = R;
    using State = InterleavedComplexOf<R>;
    using Output = InterleavedComplexOf<R>;

    static State pairSum(const State& upper, const State& lower) {
        return complexSum(upper, lower);
    }
    static Output accumulate(const Output& product, const Output& sum) {
        return complexSum(product, sum);
    }
    static Output emitted(const Output& sum) { return sum; }
};

// Complex coefficients on a complex state: the four-product for the pairs and the middle tap.
template <class R>
struct ComplexCoeffOps : ComplexStateOps<R> {
    using Coeff = InterleavedComplexOf<R>;
    using typename ComplexStateOps<R>::State;
    using typename ComplexStateOps<R>::Output;

    static Output product(const Coeff& c, const State& pair) { return complexProduct(c, pair); }
    static Output middleProduct(const Coeff& c, const State& middle) {
        return complexProduct(c, middle);
    }
};

// Real coefficients on a complex state: the product with a zero imaginary part.
template <class R>
struct RealCoeffOps : ComplexStateOps<R> {
    using Coeff = R;
    using typename ComplexStateOps<R>::State;
    using typename ComplexStateOps<R>::Output;

    static Output product(Coeff c, const State& pair) { return realCoeffProduct(c, pair); }
    static Output middleProduct(Coeff c, const State& middle) {
        return realCoeffProduct(c, middle);
    }
};

}  // namespace variants
}  // namespace foldfir
