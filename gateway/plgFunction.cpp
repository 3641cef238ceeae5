// The plug-in's one exported function.
#include "entryPoint.h"
#include "filterBlockGateway.h"
#include "ovArray.h"

// C linkage keeps the name unmangled; the export attribute comes from the declaration in
// entryPoint.h.
extern "C" void plgFunction(int numOutputs, ovArray* outputs[], int numInputs,
                            const ovArray* inputs[]) {
    foldfir::filterBlockGateway(numOutputs, outputs, numInputs, inputs);
}
