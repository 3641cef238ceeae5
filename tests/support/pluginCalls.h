// Calls of the built plug-in through the stand-in host, with operands made from the reference's
// values (hostOperands.h), what they must return, and what they must stage.
#pragma once

#include <cstddef>
#include <vector>

#include "hostOperands.h"
#include "referenceFilter.h"
#include "standinHost.h"

namespace testing_support {

// plgFunction(numOutputs, {b, x, zi, tap}) on the plug-in this build made.
standin::CallResult callFilter(const standin::Array& coeffs, const standin::Array& block,
                               const standin::Array& states, const standin::Array& tap,
                               int numOutputs = 3);
standin::CallResult callFilter(const Operands& o, int numOutputs = 3);

// What the plug-in must return when it runs variant on these operands: each real operand (the state
// too, when statesAreComplex is false) enters without its imaginary parts.
FilterResult expectedThroughGateway(Variant variant, FilterProblem problem, bool statesAreComplex);

// Byte sizes of the buffers the plug-in stages for a variant in a precision, in the order it
// releases them: the all-real variant stages none (its copy of the state and its output buffer
// stay with the host).
std::vector<std::size_t> stagedBufferSizes(Variant variant, foldfir::Precision precision,
                                           std::size_t numCoeffs, std::size_t stateLength,
                                           std::size_t numSamples, std::size_t numChannels);

}  // namespace testing_support
