// One call of the filter as plain values: the coefficients, the block and the state, and what the
// call returns. Values are held as (re, im) pairs; a real operand uses re only. The seeded problems
// here, the reference filter and the calls through the stand-in host all take these.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "interleavedComplex.h"
#include "variants.h"

namespace testing_support {

using foldfir::Variant;

struct Value {
    double re = 0.0;
    double im = 0.0;
};

struct FilterProblem {
    std::vector<Value> coeffs;  // numCoeffs elements
    std::vector<Value> inputs;  // numSamples x numChannels, column-major
    std::vector<Value> states;  // stateLength x numChannels, column-major
    std::uint32_t numSamples = 0;
    std::int32_t stateLength = 0;
    std::uint32_t numChannels = 0;
    std::int32_t tapIndex = 0;
    // In single precision every value is a float, held exactly as a double, and the call
    // computes in single precision.
    foldfir::Precision precision = foldfir::Precision::Double;
};

struct FilterResult {
    std::vector<Value> outputs;
    std::vector<Value> states;
    std::int32_t tapIndex = 0;
};

// A value as a kernel's element: a real keeps the real part, an interleaved complex both; a
// float element takes values that are floats.
template <class Element>
Element elementOf(const Value& v) {
    if constexpr (std::is_floating_point_v<Element>) {
        return static_cast<Element>(v.re);
    } else {
        using Real = decltype(Element::re);
        return Element{static_cast<Real>(v.re), static_cast<Real>(v.im)};
    }
}

template <class Element>
std::vector<Element> elementsOf(const std::vector<Value>& values) {
    std::vector<Element> out;
    out.reserve(values.size());
    for (const Value& v : values) {
        out.push_back(elementOf<Element>(v));
    }
    return out;
}

}  // namespace testing_support
