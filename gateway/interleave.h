// Staging between the host's split layout (a block of real parts, a block of imaginary parts)
// and interleaved complex buffers, for arrays of doubles and of floats alike (Real). Every move
// copies the element's bit pattern unchanged. The host's array library is called on the calling
// thread only; a large copy is then shared among the call's threads.
#pragma once

#include <cstdint>

#include <cstddef>

#include "interleavedComplex.h"
#include "ovArray.h"
#include "workerPool.h"

namespace foldfir {

// The threads a copy may use: the call's crew, and the fewest elements worth a task of their own.
struct CopyThreads {
    WorkerCrew& crew;
    std::size_t smallest;
};

// A new buffer from ovCalloc with rows x columns elements of the source, in its element order. A
// source that is not complex gets +0.0 imaginary parts. Nothing is read when the count is not
// positive. The source's elements are Real.
template <class Real>
InterleavedComplexOf<Real>* toInterleaved(const ovArray* source, std::int32_t rows,
                                          std::int32_t columns, const CopyThreads& threads);

// A new host array of the given shape and class, complex or real, not yet filled, and its element
// count as the host's array library gives it.
struct UnfilledArray {
    ovArray* array;
    std::int32_t count;
};
UnfilledArray newArray(std::int32_t numDims, const int* dims, int classId, bool complex);

// Elements [first, first + count) of a complex array of Real elements from the buffer; none past
// its count. Runs on any thread: no call of the host.
template <class Real>
void copyFromInterleaved(const InterleavedComplexOf<Real>* buffer, const UnfilledArray& to,
                         std::size_t first, std::size_t count);

// The same for a real array.
template <class Real>
void copyFromReal(const Real* buffer, const UnfilledArray& to, std::size_t first,
                  std::size_t count);

// A new complex host array of Real elements and the given shape, filled from the buffer's first
// elements.
template <class Real>
ovArray* fromInterleaved(const InterleavedComplexOf<Real>* buffer, std::int32_t numDims,
                         const int* dims, const CopyThreads& threads);

// A new real host array of Real elements and the given shape, filled from the buffer's first
// elements.
template <class Real>
ovArray* fromReal(const Real* buffer, std::int32_t numDims, const int* dims,
                  const CopyThreads& threads);

}  // namespace foldfir
