// A problem's values as the stand-in host's arrays, the arrays' elements as values again, and the
// eight mixes of real and complex operands with the variant that serves each.
#pragma once

#include <string>
#include <vector>

#include "filterProblem.h"
#include "standinHost.h"

namespace testing_support {

// The plug-in this build made (or the one FOLDFIR_PLUGIN names), loaded once per program.
const standin::Plugin& plugin();

// A double array of the given shape, or a single one, whose elements are the values rounded to
// float (exact for a single problem's values); complex when asked, else only the real parts are
// used.
standin::Array makeArray(const std::vector<int>& dims, const std::vector<Value>& values,
                         bool complex, foldfir::Precision precision = foldfir::Precision::Double);
standin::Array makeScalar(double value);

// The array's elements as values, a single array's widened exactly (imaginary parts +0.0 for a
// real array).
std::vector<Value> valuesOf(const standin::Array& array);

// The precision of a double or single array.
foldfir::Precision precisionOf(const standin::Array& array);

// Which operands are complex, and the variant that must serve them.
struct OperandMix {
    bool coeffs;
    bool inputs;
    bool states;
    Variant variant;
};

inline constexpr OperandMix operandMixes[] = {
    {false, false, false, Variant::RRR}, {false, false, true, Variant::RRC},
    {false, true, false, Variant::RCC},  {false, true, true, Variant::RCC},
    {true, false, false, Variant::CRC},  {true, false, true, Variant::CRC},
    {true, true, false, Variant::CCC},   {true, true, true, Variant::CCC},
};

// "RRC as RRC": the kinds of coefficients, block and state, and the variant.
std::string mixName(const OperandMix& mix);

struct Operands {
    standin::Array coeffs;
    standin::Array block;
    standin::Array states;
    standin::Array tap;
};

// Arrays for a problem, in its precision; every value has both parts, and each operand keeps them
// only when the mix makes it complex. The coefficients are a numCoeffs x 1 column. Without dims
// the block is numSamples x numChannels and the state stateLength x numChannels.
Operands operandsOf(const FilterProblem& p, const OperandMix& mix,
                    const std::vector<int>& blockDims, const std::vector<int>& stateDims);
Operands operandsOf(const FilterProblem& p, const OperandMix& mix);

// plgFunction(numOutputs, {b, x, zi, tap}).
standin::CallResult callFilter(const standin::Plugin& plugin, const Operands& o,
                               int numOutputs = 3);

// y, zf and the tap output of a call that returned all three.
FilterResult resultOf(const standin::CallResult& r);

}  // namespace testing_support
