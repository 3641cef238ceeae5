// A plain reference for every kernel variant, written from the filter's definition with mod-L
// positions and no run splitting, and a runner that calls the real kernel on the same data.
// Values are held as (re, im) pairs; a real operand uses re only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class Kind { RRR, CCC, CRC, RCC, RRC };

inline const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::RRR:
            return "RRR";
        case Kind::CCC:
            return "CCC";
        case Kind::CRC:
            return "CRC";
        case Kind::RCC:
            return "RCC";
        case Kind::RRC:
            return "RRC";
    }
    return "?";
}

inline constexpr Kind allKinds[] = {Kind::RRR, Kind::CCC, Kind::CRC, Kind::RCC, Kind::RRC};

bool coeffsComplex(Kind kind);
bool inputsComplex(Kind kind);
bool statesComplex(Kind kind);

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
};

struct FilterResult {
    std::vector<Value> outputs;
    std::vector<Value> states;
    std::int32_t tapIndex = 0;
};

// The filter from its definition: positions taken mod L for every pair.
FilterResult referenceFilter(Kind kind, const FilterProblem& problem);

// The kernel under test on the same data, with working cells holding garbage on entry. Throws
// std::runtime_error when the kernel writes past the end of its output or state buffer.
FilterResult runKernel(Kind kind, const FilterProblem& problem);

// Empty when both agree bit for bit (any NaN matching any NaN), else what differs first.
std::string compareResults(Kind kind, const FilterResult& expected, const FilterResult& actual);

}  // namespace testing_support
