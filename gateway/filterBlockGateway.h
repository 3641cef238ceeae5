// One call of the plug-in: reads the four inputs (coefficients, input block, state, tapIndex),
// runs the kernel variant their kinds select over the whole block and fills the three output
// slots (y, zf, tapIndex). Host failures unwind through here; nothing is caught.
#pragma once

#include "ovArray.h"

namespace foldfir {

void filterBlockGateway(int numOutputs, ovArray* outputs[], int numInputs, const ovArray* inputs[]);

}  // namespace foldfir
