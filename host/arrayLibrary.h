// The host's array library: array inquiry, array creation and the host's allocator.
//
// Every function may fail inside the host (an allocation that cannot be met, an injected failure);
// the host then unwinds the whole plug-in call, so none of them returns an error value.
#pragma once

#include <cstddef>

#include "hostApi.h"
#include "ovArray.h"

extern "C" {

// Rows: the first dimension.
OV_HOST_API std::size_t ovGetM(const ovArray* array);
// Columns: the product of every dimension after the first.
OV_HOST_API std::size_t ovGetN(const ovArray* array);
OV_HOST_API std::size_t ovGetNumberOfElements(const ovArray* array);
// The dimension vector, ovArray::numDims entries, valid until the call returns.
OV_HOST_API const int* ovGetDimensions_700(const ovArray* array);
OV_HOST_API int ovGetClassID(const ovArray* array);

// A new array with zero-filled data; complexity 0 is real, 1 complex.
OV_HOST_API ovArray* ovCreateNumericArray_700(int numDims, const int* dims, int classId,
                                              int complexity);
OV_HOST_API ovArray* ovCreateDoubleScalar(double value);
// An independent deep copy.
OV_HOST_API ovArray* ovDuplicateArray(const ovArray* array);

// A zero-filled block of count x elementSize bytes; what a call does not free, the host reclaims
// when the call returns.
OV_HOST_API void* ovCalloc(std::size_t count, std::size_t elementSize);
OV_HOST_API void ovFree(void* block);

// Ends the call: the host reports the identifier and the message to its caller.
[[noreturn]] OV_HOST_API void ovRaiseError(const char* identifier, const char* message);

}  // extern "C"
