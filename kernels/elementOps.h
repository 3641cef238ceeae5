// The element operations of the five kernel variants. A variant is named by the kinds (R real,
// C complex) of its coefficients, input samples and state, in that order; every variant with a
// complex operand has a complex state and a complex output.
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

// Real coefficients, real input, real state.
struct RRR {
    using Coeff = double;
    using Input = double;
    using State = double;
    using Output = double;

    static State stored(Input x) { return x; }
    static State pairSum(State upper, State lower) { return upper + lower; }
    static Output product(Coeff c, State pair) { return c * pair; }
    static Output accumulate(Output product, Output sum) { return product + sum; }
    static Output middleProduct(Coeff c, State middle) { return c * middle; }
    static Output emitted(Output sum) { return sum; }
    static Output singleProduct(Coeff c, Input x) { return x * c; }
};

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

// Complex coefficients, complex input, complex state.
struct CCC : ComplexCoeffOps {
    using Input = InterleavedComplex;

    static State stored(const Input& x) { return x; }
    static Output singleProduct(const Coeff& c, const Input& x) { return complexProduct(c, x); }
};

// Complex coefficients, real input, complex state.
struct CRC : ComplexCoeffOps {
    using Input = double;

    // A real sample enters the state as (x, +0.0), whatever the element held before.
    static State stored(Input x) { return {x, 0.0}; }
    // Two products only: the real sample has no imaginary part to multiply.
    static Output singleProduct(const Coeff& c, Input x) { return {c.re * x, c.im * x}; }
};

// Real coefficients, complex input, complex state.
struct RCC : RealCoeffOps {
    using Input = InterleavedComplex;

    static State stored(const Input& x) { return x; }
    static Output singleProduct(Coeff c, const Input& x) { return realCoeffProduct(c, x); }
};

// Real coefficients, real input, complex state.
struct RRC : RealCoeffOps {
    using Input = double;

    static State stored(Input x) { return {x, 0.0}; }
    // The plain product: the imaginary part is +0.0 whatever the sample, with no product by zero.
    static Output singleProduct(Coeff c, Input x) { return {x * c, 0.0}; }
};

}  // namespace variants
}  // namespace foldfir
