#include "referenceFilter.h"

#include <cstddef>
#include <sstream>

#include "bitCompare.h"

namespace testing_support {
namespace {

using foldfir::OperandKinds;

// A sample as the state holds it: a real sample enters a complex state as (x, +0.0).
Value stored(const OperandKinds& kinds, Value x) {
    return kinds.inputs ? x : Value{x.re, 0.0};
}

// Two state values added: both parts for a complex state.
Value add(const OperandKinds& kinds, Value a, Value b) {
    if (!kinds.states) {
        return {a.re + b.re, 0.0};
    }
    return {a.re + b.re, a.im + b.im};
}

// A coefficient times a state value (a pair sum or the middle element): the four-product for
// complex coefficients, the product with a zero imaginary part for real ones on a complex state.
Value multiply(const OperandKinds& kinds, Value c, Value v) {
    if (!kinds.states) {
        return {c.re * v.re, 0.0};
    }
    if (kinds.coeffs) {
        return {(c.re * v.re) - (c.im * v.im), (c.re * v.im) + (c.im * v.re)};
    }
    return {(c.re * v.re) - (v.im * 0.0), (c.re * v.im) + (v.re * 0.0)};
}

// The single-coefficient path: a complex sample takes the variant's product; a real one only the
// products it has parts for, with +0.0 as the imaginary part of a real coefficient's product.
Value scaled(const OperandKinds& kinds, Value c, Value x) {
    if (kinds.inputs) {
        return multiply(kinds, c, x);
    }
    if (kinds.coeffs) {
        return {c.re * x.re, c.im * x.re};
    }
    return {x.re * c.re, 0.0};
}

std::int64_t modulo(std::int64_t p, std::int64_t length) {
    return ((p % length) + length) % length;
}

}  // namespace

FilterResult referenceFilter(Variant variant, const FilterProblem& problem, WorkingCells* cells) {
    const OperandKinds kinds = foldfir::operandKindsOf(variant);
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
            result.outputs[e] = scaled(kinds, b[0], problem.inputs[e]);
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
            s[t] = stored(kinds, problem.inputs[e]);
            Value pair = add(kinds, s[t], s[modulo(t - 1, length)]);
            Value sum = multiply(kinds, b[0], pair);
            for (std::int64_t k = 1; k < pairs; ++k) {
                pair = add(kinds, s[modulo(t + k, length)], s[modulo(t - 1 - k, length)]);
                sum = add(kinds, multiply(kinds, b[static_cast<std::size_t>(k)], pair), sum);
            }
            if (numCoeffs % 2 != 0) {
                sum = add(kinds,
                          multiply(kinds, b[static_cast<std::size_t>(pairs)],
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
