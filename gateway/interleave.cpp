#include "interleave.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "arrayLibrary.h"
#include "callSplit.h"
#include "hostConventions.h"

namespace foldfir {
namespace {

// Moves a double's bit pattern without passing it through arithmetic.
inline double pattern(const double& value) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value));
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
struct Parts {
    double re;
    double im;
};

void moveReal(const double* from, double* to, std::size_t first, std::size_t end) {
    moveRange(
        first, end, [from](std::size_t k) { return pattern(from[k]); },
        [to](std::size_t k, double v) { to[k] = v; });
}

void moveSplitting(const InterleavedComplex* from, double* re, double* im, std::size_t first,
                   std::size_t end) {
    moveRange(
        first, end,
        [from](std::size_t k) {
            return Parts{pattern(from[k].re), pattern(from[k].im)};
        },
        [re, im](std::size_t k, Parts v) {
            re[k] = v.re;
            im[k] = v.im;
        });
}

void moveInterleaving(const double* re, const double* im, InterleavedComplex* to, std::size_t first,
                      std::size_t end) {
    moveRange(
        first, end,
        [re, im](std::size_t k) {
            return Parts{pattern(re[k]), pattern(im[k])};
        },
        [to](std::size_t k, Parts v) {
            to[k] = {v.re, v.im};
        });
}

// A real source gets +0.0 imaginary parts, written for every element: nothing relies on the
// allocator's zero fill.
void moveInterleavingReal(const double* re, InterleavedComplex* to, std::size_t first,
                          std::size_t end) {
    moveRange(
        first, end, [re](std::size_t k) { return pattern(re[k]); },
        [to](std::size_t k, double v) {
            to[k] = {v, 0.0};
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

}  // namespace

InterleavedComplex* toInterleaved(const ovArray* source, std::int32_t rows, std::int32_t columns,
                                  const CopyThreads& threads) {
    const std::int32_t count = product32(rows, columns);
    auto* buffer = static_cast<InterleavedComplex*>(ovCalloc(widened(count), 16));
    const double* re = source->realData;
    if (ovIsComplex(source)) {
        const double* im = source->imagData;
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

UnfilledArray newArray(std::int32_t numDims, const int* dims, int outputClass, bool complex) {
    ovArray* array = ovCreateNumericArray_700(numDims, dims, outputClass, complex ? 1 : 0);
    return {array, low32(ovGetNumberOfElements(array))};
}

void copyFromInterleaved(const InterleavedComplex* buffer, const UnfilledArray& to,
                         std::size_t first, std::size_t count) {
    const std::size_t end =
        std::min(first + count, static_cast<std::size_t>(std::max(0, to.count)));
    moveSplitting(buffer, to.array->realData, to.array->imagData, first, end);
}

void copyFromReal(const double* buffer, const UnfilledArray& to, std::size_t first,
                  std::size_t count) {
    const std::size_t end =
        std::min(first + count, static_cast<std::size_t>(std::max(0, to.count)));
    moveReal(buffer, to.array->realData, first, end);
}

namespace {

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

}  // namespace

ovArray* fromInterleaved(const InterleavedComplex* buffer, std::int32_t numDims, const int* dims,
                         int outputClass, const CopyThreads& threads) {
    return filled(newArray(numDims, dims, outputClass, true), buffer, threads, copyFromInterleaved);
}

ovArray* fromReal(const double* buffer, std::int32_t numDims, const int* dims, int outputClass,
                  const CopyThreads& threads) {
    return filled(newArray(numDims, dims, outputClass, false), buffer, threads, copyFromReal);
}

}  // namespace foldfir
