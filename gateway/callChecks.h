// The checks every call passes before the plug-in allocates anything: the number of inputs and
// outputs, the operands' classes and sizes, and the state length and tap position the kernel
// needs. A violation ends the call through ovRaiseError with an identifier of the form
// "foldfir:..." and a message saying what was seen and what was expected.
#pragma once

#include <cstddef>

#include "ovArray.h"
#include "variants.h"

namespace foldfir {

// The sizes of a call that passed the checks, as the checks read them, and the precision its
// coefficients, block and state share.
struct CallShape {
    std::size_t numCoeffs;
    std::size_t numSamples;
    std::size_t numChannels;
    std::size_t stateLength;
    Precision precision;
};

CallShape checkCall(int numOutputs, int numInputs, const ovArray* const inputs[]);

}  // namespace foldfir
