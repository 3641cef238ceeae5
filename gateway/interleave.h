// Staging between the host's split layout (a block of real parts, a block of imaginary parts)
// and InterleavedComplex buffers. Every move copies the 64-bit pattern unchanged.
#pragma once

#include <cstdint>

#include "interleavedComplex.h"
#include "ovArray.h"

namespace foldfir {

// A new buffer from ovCalloc with rows x columns elements of the source, in its element order. A
// source that is not complex gets +0.0 imaginary parts. Nothing is read when the count is not
// positive.
InterleavedComplex* toInterleaved(const ovArray* source, std::int32_t rows, std::int32_t columns);

// A new complex host array of the given shape, filled from the buffer's first elements.
ovArray* fromInterleaved(const InterleavedComplex* buffer, std::int32_t numDims, const int* dims,
                         int outputClass);

// A new real host array of the given shape, filled from the buffer's first elements.
ovArray* fromReal(const double* buffer, std::int32_t numDims, const int* dims, int outputClass);

}  // namespace foldfir
