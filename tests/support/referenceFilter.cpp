#include "referenceFilter.h"

#include <cstddef>
#include <sstream>

#include "bitCompare.h"

namespace testing_support {
namespace {

using foldfir::OperandKinds;

// The variant's element arithmetic in the precision of R, on values held as doubles: every
// operation is rounded to R, and a double holds any float exactly.
template <class R>
struct Arithmetic {
    OperandKinds kinds;

    static Value of(R re, R im) { return {static_cast<double>(re), static_cast<double>(im)}; }
    static R real(double v) { return static_cast<R>(v); }

    // A sample as the state holds it: a real sample enters a complex state as (x, +0).
    Value stored(Value x) const { return kinds.inputs ? x : Value{x.re, 0.0}; }

    // Two state values added: both parts for a complex state.
    Value add(Value a, Value b) const {
        if (!kinds.states) {
            return of(real(a.re) + real(b.re), 0);
        }
        return of(real(a.re) + real(b.re), real(a.im) + real(b.im));
    }

    // A coefficient times a state value (a pair sum or the middle element): the four-product
    // for complex coefficients, the product with a zero imaginary part for real ones on a
    // complex state.
    Value multiply(Value c, Value v) const {
        const R cr = real(c.re);
        const R ci = real(c.im);
        const R vr = real(v.re);
        const R vi = real(v.im);
        if (!kinds.states) {
            return of(cr * vr, 0);
        }
        if (kinds.coeffs) {
            return of((cr * vr) - (ci * vi), (cr * vi) + (ci * vr));
        }
        const R zero = 0;
        return of((cr * vr) - (vi * zero), (cr * vi) + (vr * zero));
    }

    // The single-coefficient path: a complex sample takes the variant's product; a real one only
    // the products it has parts for, with +0 as the imaginary part of a real coefficient's
    // product.
    Value scaled(Value c, Value x) const {
        if (kinds.inputs) {
            return multiply(c, x);
        }
        if (kinds.coeffs) {
            return of(real(c.re) * real(x.re), real(c.im) * real(x.re));
        }
        return of(real(x.re) * real(c.re), 0);
    }
};

std::int64_t modulo(std::int64_t p, std::int64_t length) {
    return ((p % length) + length) % length;
}

}  // namespace

namespace {

template <class R>
FilterResult referenceIn(Variant variant, const FilterProblem& problem, WorkingCells* cells) {
    const Arithmetic<R> arithmetic{foldfir::operandKindsOf(variant)};
    FilterResult result;
    const std::uint32_t samples = problem.numSamples;
    const std::int64_t length = problem.stateLength;
    result.outputs.resize(std::size_t{samples} * problem.numChannels);
    result.states = problem.states;
    result.tapIndex = problem.tapIndex;
    const std::vector<Value>& b = problem.coeffs;
    const std::size_t numCoeffs = b.size();

    if (numCoeffs == 1) {
        for (std::size_t e = 0; e < result.outputs.size(); ++e) {
            result.outputs[e] = arithmetic.scaled(b[0], problem.inputs[e]);
        }
        return result;
    }

    const auto pairs = static_cast<std::int64_t>(numCoeffs / 2);
    std::int64_t writeBack = 0;
    for (std::uint32_t i = 0; i < problem.numChannels; ++i) {
        Value* s = result.states.data() + std::size_t{i} * static_cast<std::size_t>(length);
        std::int64_t t = problem.tapIndex;
        for (std::uint32_t j = 0; j < samples; ++j) {
            const std::size_t e = std::size_t{i} * samples + j;
            s[t] = arithmetic.stored(problem.inputs[e]);
            Value pair = arithmetic.add(s[t], s[modulo(t - 1, length)]);
            Value sum = arithmetic.multiply(b[0], pair);
            for (std::int64_t k = 1; k < pairs; ++k) {
                pair = arithmetic.add(s[modulo(t + k, length)], s[modulo(t - 1 - k, length)]);
                sum =
                    arithmetic.add(arithmetic.multiply(b[static_cast<std::size_t>(k)], pair), sum);
            }
            if (numCoeffs % 2 != 0) {
                sum = arithmetic.add(arithmetic.multiply(b[static_cast<std::size_t>(pairs)],
                                                         s[modulo(t + pairs, length)]),
                                     sum);
            }
            result.outputs[e] = sum;
            if (cells != nullptr) {
                *cells = {pair, sum};
            }
            t = modulo(t - 1, length);
        }
        writeBack = t;
    }
    result.tapIndex = static_cast<std::int32_t>(writeBack);
    return result;
}

}  // namespace

FilterResult referenceFilter(Variant variant, const FilterProblem& problem, WorkingCells* cells) {
    return problem.precision == foldfir::Precision::Single
               ? referenceIn<float>(variant, problem, cells)
               : referenceIn<double>(variant, problem, cells);
}

namespace {

std::string describeValue(const Value& v, bool complex) {
    std::string text = describe(v.re);
    if (complex) {
        text += " + i " + describe(v.im);
    }
    return text;
}

bool sameValue(const Value& expected, const Value& actual, bool complex) {
    return sameBits(expected.re, actual.re) && (!complex || sameBits(expected.im, actual.im));
}

std::string compareValues(const char* what, bool complex, const std::vector<Value>& expected,
                          const std::vector<Value>& actual) {
    if (expected.size() != actual.size()) {
        return std::string(what) + ": size differs";
    }
    for (std::size_t e = 0; e < expected.size(); ++e) {
        if (!sameValue(expected[e], actual[e], complex)) {
            std::ostringstream out;
            out << what << "[" << e << "]: expected " << describeValue(expected[e], complex)
                << ", got " << describeValue(actual[e], complex);
            return out.str();
        }
    }
    return {};
}

}  // namespace

std::string compareResults(Variant variant, const FilterResult& expected,
                           const FilterResult& actual) {
    const bool complex = foldfir::operandKindsOf(variant).states;
    std::string difference = compareValues("outputs", complex, expected.outputs, actual.outputs);
    if (difference.empty()) {
        difference = compareValues("states", complex, expected.states, actual.states);
    }
    if (difference.empty() && expected.tapIndex != actual.tapIndex) {
        difference = "tapIndex: expected " + std::to_string(expected.tapIndex) + ", got " +
                     std::to_string(actual.tapIndex);
    }
    return difference;
}

std::string compareValue(const char* what, const Value& expected, const Value& actual) {
    if (sameValue(expected, actual, true)) {
        return {};
    }
    return std::string(what) + ": expected " + describeValue(expected, true) + ", got " +
           describeValue(actual, true);
}

}  // namespace testing_support
