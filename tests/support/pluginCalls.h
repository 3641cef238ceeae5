// Calls of the built plug-in through the stand-in host, with operands made from the reference's
// values, and their results read back as values.
#pragma once

#include <cstdint>
#include <vector>

#include "referenceFilter.h"
#include "standinHost.h"

namespace testing_support {

// The plug-in, loaded once per test program.
const standin::Plugin& plugin();

// A double array of the given shape; complex when asked, else only the real parts are used.
standin::Array makeArray(const std::vector<int>& dims, const std::vector<Value>& values,
                         bool complex);
standin::Array makeScalar(double value);

// The array's elements as values (imaginary parts +0.0 for a real array).
std::vector<Value> valuesOf(const standin::Array& array);

// plgFunction(numOutputs, {b, x, zi, tap}).
standin::CallResult callFilter(const standin::Array& coeffs, const standin::Array& block,
                               const standin::Array& states, const standin::Array& tap,
                               int numOutputs = 3);

// What the plug-in must return when it runs kind on these operands: each real operand (the state
// too, when statesAreComplex is false) enters without its imaginary parts.
FilterResult expectedThroughGateway(Kind kind, FilterProblem problem, bool statesAreComplex);

}  // namespace testing_support
