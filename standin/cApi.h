// A C interface to the stand-in host, for programs that cannot use its C++ API (a foreign
// function interface such as Python's ctypes).
//
// Arrays and plug-ins are opaque handles that the caller owns and releases. A plug-in call runs in
// the stand-in host's call scope of the calling thread, exactly as standin::Plugin::call runs it.
// No C++ exception leaves these functions: a function that fails returns its failure value (null
// or a negative status) and leaves an identifier and a message on the calling thread, which
// standinErrorIdentifier and standinErrorMessage return until the next failure on that thread.
#pragma once

#include <stddef.h>  // the header is C as well as C++

#include "hostApi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StandinArray StandinArray;    // a double array owned by the caller
typedef struct StandinPlugin StandinPlugin;  // a loaded plug-in

// What the last failing function on this thread reported; "" before any failure. The text stays
// valid until the next failure on this thread.
OV_HOST_API const char* standinErrorIdentifier(void);
OV_HOST_API const char* standinErrorMessage(void);

// A double array of numDims extents (no extents give 0x0, one extent n gives n x 1) whose elements
// are copied, column-major, from re and, when im is not null, from im; im null makes it real.
// re (and im) may be null only when the array has no elements. Null on failure.
OV_HOST_API StandinArray* standinCreateDoubleArray(int numDims, const int* dims, const double* re,
                                                   const double* im);
// Releases an array; null is ignored.
OV_HOST_API void standinDestroyArray(StandinArray* array);

// The number of extents, and the extents copied into dims (at most capacity of them); -1 on
// failure.
OV_HOST_API int standinArrayDims(const StandinArray* array, int* dims, int capacity);
// 1 for a complex array, 0 for a real one, -1 on failure.
OV_HOST_API int standinArrayIsComplex(const StandinArray* array);
// Copies the real parts into re and, for a complex array, the imaginary parts into im (which may
// be null for a real one); each receives one double per element. 0, or -1 on failure.
OV_HOST_API int standinArrayCopyData(const StandinArray* array, double* re, double* im);

// Loads the plug-in library at path; null on failure (identifier "standin:loadFailed").
OV_HOST_API StandinPlugin* standinLoadPlugin(const char* path);
// Unloads a plug-in; null is ignored. Arrays the plug-in returned stay valid.
OV_HOST_API void standinUnloadPlugin(StandinPlugin* plugin);

// Calls the plug-in with numInputs arrays and numOutputs requested outputs. Returns 0 and fills
// outputs[0 .. numOutputs - 1] with new arrays the caller owns; 1 when the call ended with an
// error (the plug-in's or the host's identifier and message are then the thread's last failure);
// -1 when the arguments are unusable. Nothing is written to outputs unless 0 is returned.
OV_HOST_API int standinCallPlugin(const StandinPlugin* plugin, int numOutputs,
                                  StandinArray** outputs, int numInputs,
                                  const StandinArray* const* inputs);

// Makes the operation-th host operation of the next call on this thread fail
// ("standin:injectedFailure"); 0 clears it.
OV_HOST_API void standinFailNextCallAt(size_t operation);
// Arrays alive on this thread: those the caller holds and those of a running call.
OV_HOST_API size_t standinLiveArrays(void);

#ifdef __cplusplus
}  // extern "C"
#endif
