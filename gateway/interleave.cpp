#include "interleave.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "arrayLibrary.h"
#include "callSplit.h"
#include "hostConventions.h"

namespace foldfir {
namespace {

// The unsigned integer as wide as Real.
template <class Real>
using BitsOf = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;

// Moves an element's bit pattern without passing it through arithmetic.
template <class Real>
inline Real pattern(const Real& value) {
    return std::bit_cast<Real>(std::bit_cast<BitsOf<Real>>(value));
}

// to(k, from(k)) for k = first .. end - 1, four per pass and then the rest one at a time. A pass
// reads its four elements before it writes any, so that the compiler may move them with a few
// wide instructions whatever the buffers' addresses.
template <class From, class To>
inline void moveRange(std::size_t first, std::size_t end, From from, To to) {
    std::size_t k = first;
    for (; end > k && end - k >= 4; k += 4) {
        const auto e0 = from(k);
        const auto e1 = from(k + 1);
        const auto e2 = from(k + 2);
        const auto e3 = from(k + 3);
        to(k, e0);
        to(k + 1, e1);
        to(k + 2, e2);
        to(k + 3, e3);
    }
    for (; k < end; ++k) {
        to(k, from(k));
    }
}

// The moves of one part, and of both parts of complex elements, which travel as pairs.
template <class Real>
void moveReal(const Real* from, Real* to, std::size_t first, std::size_t end) {
    moveRange(
        first, end, [from](std::size_t k) { return pattern(from[k]); },
        [to](std::size_t k, Real v) { to[k] = v; });
}

template <class Real>
void moveSplitting(const InterleavedComplexOf<Real>* from, Real* re, Real* im, std::size_t first,
                   std::size_t end) {
    moveRange(
        first, end,
        [from](std::size_t k) {
            return InterleavedComplexOf<Real>{pattern(from[k].re), pattern(from[k].im)};
        },
        [re, im](std::size_t k, InterleavedComplexOf<Real> v) {
            re[k] = v.re;
            im[k] = v.im;
        });
}

template <class Real>
void moveInterleaving(const Real* re, const Real* im, InterleavedComplexOf<Real>* to,
                      std::size_t first, std::size_t end) {
    moveRange(
        first, end,
        [re, im](std::size_t k) {
            return InterleavedComplexOf<Real>{pattern(re[k]), pattern(im[k])};
        },
        [to](std::size_t k, InterleavedComplexOf<Real> v) { to[k] = v; });
}

// A real source gets +0.0 imaginary parts, written for every element: nothing relies on the
// allocator's zero fill.
template <class Real>
void moveInterleavingReal(const Real* re, InterleavedComplexOf<Real>* to, std::size_t first,
                          std::size_t end) {
    moveRange(
        first, end, [re](std::size_t k) { return pattern(re[k]); },
        [to](std::size_t k, Real v) {
            to[k] = {v, Real{0}};
        });
}

// move(first, end) over 0 .. count - 1, in runs on the call's threads when the count is large.
template <class Move>
inline void copyElements(std::int32_t count, const CopyThreads& threads, Move move) {
    if (count <= 0) {
        return;
    }
    copyInRuns(threads.crew, static_cast<std::uint64_t>(count), threads.smallest,
               [&](std::uint64_t first, std::uint64_t length) noexcept {
                   move(static_cast<std::size_t>(first), static_cast<std::size_t>(first + length));
               });
}

// array filled by copy(buffer, array, first, count) over all its elements, on the call's threads.
template <class Buffer, class Copy>
ovArray* filled(const UnfilledArray& array, const Buffer* buffer, const CopyThreads& threads,
                Copy copy) {
    copyInRuns(threads.crew, static_cast<std::uint64_t>(std::max(0, array.count)), threads.smallest,
               [&](std::uint64_t first, std::uint64_t count) noexcept {
                   copy(buffer, array, static_cast<std::size_t>(first),
                        static_cast<std::size_t>(count));
               });
    return array.array;
}

// The end of [first, first + count) within an array's elements.
std::size_t endWithin(const UnfilledArray& to, std::size_t first, std::size_t count) {
    return std::min(first + count, static_cast<std::size_t>(std::max(0, to.count)));
}

}  // namespace

template <class Real>
InterleavedComplexOf<Real>* toInterleaved(const ovArray* source, std::int32_t rows,
                                          std::int32_t columns, const CopyThreads& threads) {
    const std::int32_t count = product32(rows, columns);
    auto* buffer = static_cast<InterleavedComplexOf<Real>*>(
        ovCalloc(widened(count), sizeof(InterleavedComplexOf<Real>)));
    const Real* re = ovPartsOf<Real>(source->realData);
    if (ovIsComplex(source)) {
        const Real* im = ovPartsOf<Real>(source->imagData);
        copyElements(count, threads, [&](std::size_t first, std::size_t end) {
            moveInterleaving(re, im, buffer, first, end);
        });
    } else {
        copyElements(count, threads, [&](std::size_t first, std::size_t end) {
            moveInterleavingReal(re, buffer, first, end);
        });
    }
    return buffer;
}

UnfilledArray newArray(std::int32_t numDims, const int* dims, int classId, bool complex) {
    ovArray* array = ovCreateNumericArray_700(numDims, dims, classId, complex ? 1 : 0);
    return {array, low32(ovGetNumberOfElements(array))};
}

template <class Real>
void copyFromInterleaved(const InterleavedComplexOf<Real>* buffer, const UnfilledArray& to,
                         std::size_t first, std::size_t count) {
    moveSplitting(buffer, ovPartsOf<Real>(to.array->realData), ovPartsOf<Real>(to.array->imagData),
                  first, endWithin(to, first, count));
}

template <class Real>
void copyFromReal(const Real* buffer, const UnfilledArray& to, std::size_t first,
                  std::size_t count) {
    moveReal(buffer, ovPartsOf<Real>(to.array->realData), first, endWithin(to, first, count));
}

template <class Real>
ovArray* fromInterleaved(const InterleavedComplexOf<Real>* buffer, std::int32_t numDims,
                         const int* dims, const CopyThreads& threads) {
    return filled(newArray(numDims, dims, ovClassOf<Real>, true), buffer, threads,
                  copyFromInterleaved<Real>);
}

template <class Real>
ovArray* fromReal(const Real* buffer, std::int32_t numDims, const int* dims,
                  const CopyThreads& threads) {
    return filled(newArray(numDims, dims, ovClassOf<Real>, false), buffer, threads,
                  copyFromReal<Real>);
}

// The staging of both kinds of the host's floating-point arrays.
#define FOLDFIR_STAGING_OF(Real)                                                                   \
    template InterleavedComplexOf<Real>* toInterleaved<Real>(const ovArray*, std::int32_t,         \
                                                             std::int32_t, const CopyThreads&);    \
    template void copyFromInterleaved<Real>(const InterleavedComplexOf<Real>*,                     \
                                            const UnfilledArray&, std::size_t, std::size_t);       \
    template void copyFromReal<Real>(const Real*, const UnfilledArray&, std::size_t, std::size_t); \
    template ovArray* fromInterleaved<Real>(const InterleavedComplexOf<Real>*, std::int32_t,       \
                                            const int*, const CopyThreads&);                       \
    template ovArray* fromReal<Real>(const Real*, std::int32_t, const int*, const CopyThreads&);
FOLDFIR_STAGING_OF(double)
FOLDFIR_STAGING_OF(float)
#undef FOLDFIR_STAGING_OF

}  // namespace foldfir
