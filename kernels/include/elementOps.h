// The complex arithmetic of the kernel variants, and the element operations that the variants
// with a complex state share (the variants themselves are in variants.h).
//
// Each operation is written out so that its rounding order is visible: every product, sum and
// difference is one rounded double operation, evaluated in the order written. Products with a
// zero imaginary part are formed, not skipped: an infinite or NaN part must spread into the other
// part exactly as the full complex product spreads it.
#pragma once

#include "interleavedComplex.h"

namespace foldfir {

// (c.re + i c.im)(v.re + i v.im) with four separately rounded products.
inline InterleavedComplex complexProduct(const InterleavedComplex& c, const InterleavedComplex& v) {
    return {(c.re * v.re) - (c.im * v.im), (c.re * v.im) + (c.im * v.re)};
}

// A real coefficient applied to a complex value: the complex product with a zero imaginary part.
inline InterleavedComplex realCoeffProduct(double c, const InterleavedComplex& v) {
    return {(c * v.re) - (v.im * 0.0), (c * v.im) + (v.re * 0.0)};
}

inline InterleavedComplex complexSum(const InterleavedComplex& a, const InterleavedComplex& b) {
    return {a.re + b.re, a.im + b.im};
}

namespace variants {

// What every variant with a complex state shares: the pair sum, the accumulation and the emit.
struct ComplexStateOps {
    using State = InterleavedComplex;
    using Output = InterleavedComplex;

    static State pairSum(const State& upper, const State& lower) {
        return complexSum(upper, lower);
    }
    static Output accumulate(const Output& product, const Output& sum) {
        return complexSum(product, sum);
    }
    static Output emitted(const Output& sum) { return sum; }
};

// Complex coefficients on a complex state: the four-product for the pairs and the middle tap.
struct ComplexCoeffOps : ComplexStateOps {
    using Coeff = InterleavedComplex;

    static Output product(const Coeff& c, const State& pair) { return complexProduct(c, pair); }
    static Output middleProduct(const Coeff& c, const State& middle) {
        return complexProduct(c, middle);
    }
};

// Real coefficients on a complex state: the product with a zero imaginary part.
struct RealCoeffOps : ComplexStateOps {
    using Coeff = double;

    static Output product(Coeff c, const State& pair) { return realCoeffProduct(c, pair); }
    static Output middleProduct(Coeff c, const State& middle) {
        return realCoeffProduct(c, middle);
    }
};

}  // namespace variants
}  // namespace foldfir
