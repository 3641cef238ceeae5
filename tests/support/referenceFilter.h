// A plain reference for every kernel variant, written from the filter's definition with mod-L
// positions and no run splitting, its arithmetic chosen by which operands are complex.
#pragma once

#include <string>

#include "filterProblem.h"

namespace testing_support {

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
