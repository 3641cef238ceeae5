#include "referenceFilter.h"

#include <bit>
#include <cstddef>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "bitCompare.h"
#include "foldedTapFilter.h"

namespace testing_support {

bool coeffsComplex(Kind kind) {
    return kind == Kind::CCC || kind == Kind::CRC;
}
bool inputsComplex(Kind kind) {
    return kind == Kind::CCC || kind == Kind::RCC;
}
bool statesComplex(Kind kind) {
    return kind != Kind::RRR;
}

namespace {

Value stored(Kind kind, Value x) {
    if (kind == Kind::RRR || kind == Kind::CRC || kind == Kind::RRC) {
        return {x.re, 0.0};
    }
    return x;
}

Value add(Kind kind, Value a, Value b) {
    if (kind == Kind::RRR) {
        return {a.re + b.re, 0.0};
    }
    return {a.re + b.re, a.im + b.im};
}

// Coefficient times a state value (a pair sum or the middle element).
Value multiply(Kind kind, Value c, Value v) {
    switch (kind) {
        case Kind::RRR:
            return {c.re * v.re, 0.0};
        case Kind::CCC:
        case Kind::CRC:
            return {(c.re * v.re) - (c.im * v.im), (c.re * v.im) + (c.im * v.re)};
        case Kind::RCC:
        case Kind::RRC:
            return {(c.re * v.re) - (v.im * 0.0), (c.re * v.im) + (v.re * 0.0)};
    }
    return {};
}

// The single-coefficient path: the coefficient times an input sample.
Value scaled(Kind kind, Value c, Value x) {
    switch (kind) {
        case Kind::RRR:
            return {x.re * c.re, 0.0};
        case Kind::CCC:
        case Kind::RCC:
            return multiply(kind, c, x);
        case Kind::CRC:
            return {c.re * x.re, c.im * x.re};
        case Kind::RRC:
            return {x.re * c.re, 0.0};
    }
    return {};
}

std::int64_t modulo(std::int64_t p, std::int64_t length) {
    return ((p % length) + length) % length;
}

}  // namespace

FilterResult referenceFilter(Kind kind, const FilterProblem& problem) {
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
            result.outputs[e] = scaled(kind, b[0], problem.inputs[e]);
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
            s[t] = stored(kind, problem.inputs[e]);
            Value sum = multiply(kind, b[0], add(kind, s[t], s[modulo(t - 1, length)]));
            for (std::int64_t k = 1; k < pairs; ++k) {
                const Value pair =
                    add(kind, s[modulo(t + k, length)], s[modulo(t - 1 - k, length)]);
                sum = add(kind, multiply(kind, b[static_cast<std::size_t>(k)], pair), sum);
            }
            if (numCoeffs % 2 != 0) {
                sum = add(kind,
                          multiply(kind, b[static_cast<std::size_t>(pairs)],
                                   s[modulo(t + pairs, length)]),
                          sum);
            }
            result.outputs[e] = sum;
            t = modulo(t - 1, length);
        }
        writeBack = t;
    }
    result.tapIndex = static_cast<std::int32_t>(writeBack);
    return result;
}

namespace {

using foldfir::InterleavedComplex;

constexpr std::size_t guardElements = 8;
const double guardMark = std::bit_cast<double>(std::uint64_t{0x7ff8deadbeef0001ULL});

template <class T>
T toKernel(Value v) {
    if constexpr (std::is_same_v<T, double>) {
        return v.re;
    } else {
        return InterleavedComplex{v.re, v.im};
    }
}

Value fromKernel(double v) {
    return {v, 0.0};
}
Value fromKernel(const InterleavedComplex& v) {
    return {v.re, v.im};
}

bool isGuard(double v) {
    return bits(v) == bits(guardMark);
}
bool isGuard(const InterleavedComplex& v) {
    return isGuard(v.re) && isGuard(v.im);
}

template <class T>
std::vector<T> toKernelBuffer(const std::vector<Value>& values, std::size_t guard) {
    std::vector<T> buffer;
    buffer.reserve(values.size() + guard);
    for (const Value& v : values) {
        buffer.push_back(toKernel<T>(v));
    }
    for (std::size_t g = 0; g < guard; ++g) {
        buffer.push_back(toKernel<T>({guardMark, guardMark}));
    }
    return buffer;
}

template <class T>
std::vector<Value> fromKernelBuffer(const std::vector<T>& buffer, std::size_t count,
                                    const char* what) {
    for (std::size_t g = count; g < buffer.size(); ++g) {
        if (!isGuard(buffer[g])) {
            throw std::runtime_error(std::string("kernel wrote past the end of ") + what);
        }
    }
    std::vector<Value> values;
    for (std::size_t e = 0; e < count; ++e) {
        values.push_back(fromKernel(buffer[e]));
    }
    return values;
}

template <class V>
FilterResult runTyped(const FilterProblem& problem) {
    const std::size_t outputCount = std::size_t{problem.numSamples} * problem.numChannels;
    auto coeffs = toKernelBuffer<typename V::Coeff>(problem.coeffs, 0);
    auto inputs = toKernelBuffer<typename V::Input>(problem.inputs, 0);
    auto states = toKernelBuffer<typename V::State>(problem.states, guardElements);
    std::vector<Value> marked(outputCount, Value{guardMark, guardMark});
    auto outputs = toKernelBuffer<typename V::Output>(marked, guardElements);

    typename V::Output* outputsPtr = outputs.data();
    typename V::State* statesPtr = states.data();
    const typename V::Coeff* coeffsPtr = coeffs.data();
    const typename V::Input* inputsPtr = inputs.data();
    // Whatever the working cells hold on entry must not reach any result.
    auto pairSum = toKernel<typename V::State>({1.0e300, -7.0});
    auto runningSum =
        toKernel<typename V::Output>({12345.0, std::numeric_limits<double>::quiet_NaN()});
    const auto numCoeffs = static_cast<std::uint32_t>(problem.coeffs.size());
    FilterResult result;
    result.tapIndex = problem.tapIndex;
    foldfir::foldedTapFilter<V>(outputsPtr, statesPtr, coeffsPtr, inputsPtr, pairSum, runningSum,
                                numCoeffs, problem.numSamples, problem.stateLength,
                                problem.numChannels, result.tapIndex);
    result.outputs = fromKernelBuffer(outputs, outputCount, "outputs");
    result.states = fromKernelBuffer(states, problem.states.size(), "states");
    return result;
}

}  // namespace

FilterResult runKernel(Kind kind, const FilterProblem& problem) {
    namespace v = foldfir::variants;
    switch (kind) {
        case Kind::RRR:
            return runTyped<v::RRR>(problem);
        case Kind::CCC:
            return runTyped<v::CCC>(problem);
        case Kind::CRC:
            return runTyped<v::CRC>(problem);
        case Kind::RCC:
            return runTyped<v::RCC>(problem);
        case Kind::RRC:
            return runTyped<v::RRC>(problem);
    }
    throw std::logic_error("unknown kind");
}

namespace {

std::string compareValues(const char* what, bool complex, const std::vector<Value>& expected,
                          const std::vector<Value>& actual) {
    if (expected.size() != actual.size()) {
        return std::string(what) + ": size differs";
    }
    for (std::size_t e = 0; e < expected.size(); ++e) {
        const bool reOk = sameBits(expected[e].re, actual[e].re);
        const bool imOk = !complex || sameBits(expected[e].im, actual[e].im);
        if (!reOk || !imOk) {
            std::ostringstream out;
            out << what << "[" << e << "]: expected " << describe(expected[e].re);
            if (complex) {
                out << " + i " << describe(expected[e].im);
            }
            out << ", got " << describe(actual[e].re);
            if (complex) {
                out << " + i " << describe(actual[e].im);
            }
            return out.str();
        }
    }
    return {};
}

}  // namespace

std::string compareResults(Kind kind, const FilterResult& expected, const FilterResult& actual) {
    const bool complex = kind != Kind::RRR;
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

}  // namespace testing_support
