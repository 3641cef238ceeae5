// A plain reference for every kernel variant, written from the filter's definition with mod-L
// positions and no run splitting, its arithmetic chosen by which operands are complex. Values are
// held as (re, im) pairs; a real operand uses re only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

struct FilterResult {
    std::vector<Value> outputs;
    std::vector<Value> states;
    std::int32_t tapIndex = 0;
};

// The kernel's working cells.
struct WorkingCells {
    Value pairSum;
    Value runningSum;
};

// The filter from its definition: positions taken mod L for every pair. cells, when given, are
// left as the walk leaves its working cells: the last pair sum and running sum it formed, or what
// they held when it forms none.
FilterResult referenceFilter(Variant variant, const FilterProblem& problem,
                             WorkingCells* cells = nullptr);

// Empty when both agree bit for bit (any NaN matching any NaN), else what differs first.
std::string compareResults(Variant variant, const FilterResult& expected,
                           const FilterResult& actual);

// The same for two working cells.
std::string compareValue(const char* what, const Value& expected, const Value& actual);

}  // namespace testing_support
