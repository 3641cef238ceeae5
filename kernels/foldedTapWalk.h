// The walk of foldedTapFilter, shared by every variant: channels, samples, the split of the pairs
// into at most two straight runs, pairs unrolled by four, the middle tap, the tap write-back.
// Only the element operations differ between variants. Compiled only in the kernel library.
#pragma once

#include <cstdint>

#include "foldedTapFilter.h"

namespace foldfir {
namespace walk {

// Pairs first <= k < last with the upper element at upperBase + k and the lower at lowerBase - k.
struct PairRun {
    std::int32_t first;
    std::int32_t last;
    std::int32_t upperBase;
    std::int32_t lowerBase;
};

// The runs for write position t. Decided once per sample, so no pair needs a wrap test or a
// remainder. The conditions are compared in 64 bits so that t + H cannot overflow.
inline void splitIntoRuns(std::int32_t t, std::int32_t pairs, std::int32_t length,
                          PairRun (&runs)[2]) {
    if (std::int64_t{t} + pairs > length) {
        // The upper positions reach the end of the column and continue from 0.
        runs[0] = {0, length - t, t, t - 1};
        runs[1] = {length - t, pairs, t - length, t - 1};
    } else if (t < pairs) {
        // The lower positions reach 0 and continue from the end of the column.
        runs[0] = {0, t, t, t - 1};
        runs[1] = {t, pairs, t, length + t - 1};
    } else {
        runs[0] = {0, pairs, t, t - 1};
        runs[1] = {pairs, pairs, 0, 0};
    }
}

// Adds pairs run.first .. run.last - 1 to the running sum, one at a time in increasing k.
template <class Variant>
inline void accumulateRun(const PairRun& run, const typename Variant::State* column,
                          const typename Variant::Coeff* coeffs, typename Variant::State& pairSum,
                          typename Variant::Output& runningSum) {
    std::int32_t k = run.first;
    std::int32_t upper = run.upperBase + k;
    std::int32_t lower = run.lowerBase - k;
    const auto addPair = [&](std::int32_t offset) {
        const typename Variant::State pair =
            Variant::pairSum(column[upper + offset], column[lower - offset]);
        pairSum = pair;
        runningSum = Variant::accumulate(Variant::product(coeffs[k + offset], pair), runningSum);
    };
    for (; run.last - k >= 4; k += 4, upper += 4, lower -= 4) {
        addPair(0);
        addPair(1);
        addPair(2);
        addPair(3);
    }
    for (; k < run.last; ++k, ++upper, --lower) {
        addPair(0);
    }
}

// Every channel, sample and pair for numCoeffs > 1, with the working cells given: the caller's
// own, or locals that the compiler can keep in registers. Always inlined, so that a caller's
// locals do live in registers: a copy shared by several callers would take every cell by
// reference, in memory. The block is read into locals first, so that no store to the outputs or
// the state makes the compiler read a field again.
template <class Variant>
[[gnu::always_inline]] inline void walkPairs(FilterBlock<Variant>& block,
                                             typename Variant::State& pairSum,
                                             typename Variant::Output& runningSum) {
    const FilterBlock<Variant> b = block;
    const auto pairs = static_cast<std::int32_t>(b.numCoeffs / 2);
    const bool hasMiddleTap = (b.numCoeffs % 2) != 0;
    const std::int32_t length = b.stateLength;
    std::int32_t writeBack = 0;

    for (std::uint32_t i = 0; i < b.numChannels; ++i) {
        typename Variant::State* const column = b.states + i * static_cast<std::uint32_t>(length);
        std::int32_t t = b.tapIndex;
        for (std::uint32_t j = 0; j < b.numSamples; ++j) {
            const std::uint32_t element = i * b.numSamples + j;
            // The new sample overwrites the oldest before any pair is formed.
            column[t] = Variant::stored(b.inputs[element]);

            PairRun runs[2];
            splitIntoRuns(t, pairs, length, runs);

            // Pair 0 starts the running sum: adding it to +0.0 would turn a -0.0 into +0.0. It
            // is the first pair of the first run, or of the second when t is 0 and the first
            // run is empty.
            PairRun& firstRun = runs[0].first < runs[0].last ? runs[0] : runs[1];
            const typename Variant::State pair =
                Variant::pairSum(column[firstRun.upperBase], column[firstRun.lowerBase]);
            pairSum = pair;
            runningSum = Variant::product(b.coeffs[0], pair);
            firstRun.first = 1;

            accumulateRun<Variant>(runs[0], column, b.coeffs, pairSum, runningSum);
            accumulateRun<Variant>(runs[1], column, b.coeffs, pairSum, runningSum);

            if (hasMiddleTap) {
                std::int32_t middle = (t - length) + pairs;
                if (middle < 0) {
                    middle += length;
                }
                runningSum = Variant::accumulate(
                    Variant::middleProduct(b.coeffs[pairs], column[middle]), runningSum);
            }
            b.outputs[element] = Variant::emitted(runningSum);
            t = (t == 0) ? length - 1 : t - 1;
        }
        writeBack = t;
    }
    block.tapIndex = writeBack;
}

// The single-coefficient path: every output the plain product; no state, tap or cell is touched.
template <class Variant>
void scaleBlock(const FilterBlock<Variant>& block) {
    const std::size_t count = block.outputCount();
    for (std::size_t e = 0; e < count; ++e) {
        block.outputs[e] = Variant::singleProduct(block.coeffs[0], block.inputs[e]);
    }
}

// The whole walk with the working cells given, which stay in memory: foldedTapFilter with the
// caller's cells, the scalar walk with its own.
template <class Variant>
[[gnu::noinline]] void walkWithCells(FilterBlock<Variant>& block, typename Variant::State& pairSum,
                                     typename Variant::Output& runningSum) {
    if (block.numCoeffs == 1) {
        scaleBlock<Variant>(block);
        return;
    }
    walkPairs<Variant>(block, pairSum, runningSum);
}

// The scalar walk target: the walk as foldedTapFilter runs it, its cells its own.
template <class Variant>
void scalarWalk(FilterBlock<Variant>& block) {
    typename Variant::State pairSum{};
    typename Variant::Output runningSum{};
    walkWithCells<Variant>(block, pairSum, runningSum);
}

}  // namespace walk

}  // namespace foldfir
