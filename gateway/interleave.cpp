#include "interleave.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "arrayLibrary.h"
#include "callThreads.h"
#include "hostConventions.h"

namespace foldfir {
namespace {

// Moves a double's bit pattern without passing it through arithmetic.
inline double pattern(const double& value) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value));
}

// Calls move(k) for k = first .. end - 1, four per pass and then the rest one at a time.
template <class Move>
inline void moveRange(std::size_t first, std::size_t end, Move move) {
    std::size_t k = first;
    for (; end > k && end - k >= 4; k += 4) {
        move(k);
        move(k + 1);
        move(k + 2);
        move(k + 3);
    }
    for (; k < end; ++k) {
        move(k);
    }
}

// moveRange over 0 .. count - 1, in runs on the call's threads when the count is large.
template <class Move>
inline void copyElements(std::int32_t count, const CopyThreads& threads, Move move) {
    if (count <= 0) {
        return;
    }
    copyInRuns(threads.team, static_cast<std::size_t>(count), threads.smallest,
               [&](std::size_t first, std::size_t length) noexcept {
                   moveRange(first, first + length, move);
               });
}

}  // namespace

InterleavedComplex* toInterleaved(const ovArray* source, std::int32_t rows, std::int32_t columns,
                                  const CopyThreads& threads) {
    const std::int32_t count = product32(rows, columns);
    auto* buffer = static_cast<InterleavedComplex*>(ovCalloc(widened(count), 16));
    const double* re = source->realData;
    if (isComplex(source)) {
        const double* im = source->imagData;
        copyElements(count, threads, [&](std::size_t k) {
            buffer[k].re = pattern(re[k]);
            buffer[k].im = pattern(im[k]);
        });
    } else {
        // Written for every element: nothing relies on the allocator's zero fill.
        copyElements(count, threads, [&](std::size_t k) {
            buffer[k].re = pattern(re[k]);
            buffer[k].im = 0.0;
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
    double* re = to.array->realData;
    double* im = to.array->imagData;
    moveRange(first, end, [&](std::size_t k) {
        re[k] = pattern(buffer[k].re);
        im[k] = pattern(buffer[k].im);
    });
}

void copyFromReal(const double* buffer, const UnfilledArray& to, std::size_t first,
                  std::size_t count) {
    const std::size_t end =
        std::min(first + count, static_cast<std::size_t>(std::max(0, to.count)));
    double* re = to.array->realData;
    moveRange(first, end, [&](std::size_t k) { re[k] = pattern(buffer[k]); });
}

ovArray* fromInterleaved(const InterleavedComplex* buffer, std::int32_t numDims, const int* dims,
                         int outputClass, const CopyThreads& threads) {
    const UnfilledArray array = newArray(numDims, dims, outputClass, true);
    copyInRuns(threads.team, static_cast<std::size_t>(std::max(0, array.count)), threads.smallest,
               [&](std::size_t first, std::size_t count) noexcept {
                   copyFromInterleaved(buffer, array, first, count);
               });
    return array.array;
}

ovArray* fromReal(const double* buffer, std::int32_t numDims, const int* dims, int outputClass,
                  const CopyThreads& threads) {
    const UnfilledArray array = newArray(numDims, dims, outputClass, false);
    copyInRuns(threads.team, static_cast<std::size_t>(std::max(0, array.count)), threads.smallest,
               [&](std::size_t first, std::size_t count) noexcept {
                   copyFromReal(buffer, array, first, count);
               });
    return array.array;
}

}  // namespace foldfir
