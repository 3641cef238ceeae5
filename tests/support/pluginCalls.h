// Calls of the built plug-in through the stand-in host, with operands made from the reference's
// values, and their results read back as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// What the plug-in must return when it runs variant on these operands: each real operand (the state
// too, when statesAreComplex is false) enters without its imaginary parts.
FilterResult expectedThroughGateway(Variant variant, FilterProblem problem, bool statesAreComplex);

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

// Arrays for a problem; every value has both parts, and each operand keeps them only when the
// mix makes it complex. Without dims the block is numSamples x numChannels and the state
// stateLength x numChannels.
Operands operandsOf(const FilterProblem& p, const OperandMix& mix,
                    const std::vector<int>& blockDims, const std::vector<int>& stateDims);
Operands operandsOf(const FilterProblem& p, const OperandMix& mix);

standin::CallResult callFilter(const Operands& o, int numOutputs = 3);

// y, zf and the tap output of a call that returned all three.
FilterResult resultOf(const standin::CallResult& r);

// Byte sizes of the buffers the plug-in stages for a variant, in the order it releases them: the
// all-real variant stages none (its copy of the state and its output buffer stay with the host).
std::vector<std::size_t> stagedBufferSizes(Variant variant, std::size_t numCoeffs,
                                           std::size_t stateLength, std::size_t numSamples,
                                           std::size_t numChannels);

}  // namespace testing_support
