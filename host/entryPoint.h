// The one function a plug-in exports. The host passes the number of outputs its caller requested,
// the output slots to fill, the number of inputs and the input arrays.
#pragma once

#include "hostApi.h"
#include "ovArray.h"

extern "C" {

OV_PLUGIN_API void plgFunction(int numOutputs, ovArray* outputs[], int numInputs,
                               const ovArray* inputs[]);

}  // extern "C"
