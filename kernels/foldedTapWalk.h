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
// own cells, or locals that the compiler can keep in registers. Always inlined, so that a caller's
// locals do live in registers: a copy shared by several callers would take every cell by
// reference, in memory.
template <class Variant>
[[gnu::always_inline]] inline void walkPairs(
    typename Variant::Output* outputs, typename Variant::State* states,
    const typename Variant::Coeff* coeffs, const typename Variant::Input* inputs,
    typename Variant::State& pairSum, typename Variant::Output& runningSum, std::uint32_t numCoeffs,
    std::uint32_t numSamples, std::int32_t stateLength, std::uint32_t numChannels,
    std::int32_t& tapIndex) {
    const auto pairs = static_cast<std::int32_t>(numCoeffs / 2);
    const bool hasMiddleTap = (numCoeffs % 2) != 0;
    const std::int32_t length = stateLength;
    std::int32_t writeBack = 0;

    for (std::uint32_t i = 0; i < numChannels; ++i) {
        typename Variant::State* const column = states + i * static_cast<std::uint32_t>(length);
        std::int32_t t = tapIndex;
        for (std::uint32_t j = 0; j < numSamples; ++j) {
            const std::uint32_t element = i * numSamples + j;
            // The new sample overwrites the oldest before any pair is formed.
            column[t] = Variant::stored(inputs[element]);

            PairRun runs[2];
            splitIntoRuns(t, pairs, length, runs);

            // Pair 0 starts the running sum: adding it to +0.0 would turn a -0.0 into +0.0. It
            // is the first pair of the first run, or of the second when t is 0 and the first
            // run is empty.
            PairRun& firstRun = runs[0].first < runs[0].last ? runs[0] : runs[1];
            const typename Variant::State pair =
                Variant::pairSum(column[firstRun.upperBase], column[firstRun.lowerBase]);
            pairSum = pair;
            runningSum = Variant::product(coeffs[0], pair);
            firstRun.first = 1;

            accumulateRun<Variant>(runs[0], column, coeffs, pairSum, runningSum);
            accumulateRun<Variant>(runs[1], column, coeffs, pairSum, runningSum);

            if (hasMiddleTap) {
                std::int32_t middle = (t - length) + pairs;
                if (middle < 0) {
                    middle += length;
                }
                runningSum = Variant::accumulate(
                    Variant::middleProduct(coeffs[pairs], column[middle]), runningSum);
            }
            outputs[element] = Variant::emitted(runningSum);
            t = (t == 0) ? length - 1 : t - 1;
        }
        writeBack = t;
    }
    tapIndex = writeBack;
}

// The single-coefficient path: every output the plain product; no state, tap or cell is touched.
template <class Variant>
void scaleBlock(typename Variant::Output* outputs, const typename Variant::Coeff* coeffs,
                const typename Variant::Input* inputs, std::uint32_t numSamples,
                std::uint32_t numChannels) {
    for (std::uint32_t i = 0; i < numChannels; ++i) {
        for (std::uint32_t j = 0; j < numSamples; ++j) {
            const std::uint32_t element = i * numSamples + j;
            outputs[element] = Variant::singleProduct(coeffs[0], inputs[element]);
        }
    }
}

// The whole kernel: the single-coefficient path, or every channel, sample and pair with the
// caller's working cells.
template <class Variant>
void walkBlock(typename Variant::Output* const& outputs, typename Variant::State* const& states,
               const typename Variant::Coeff* const& coeffs,
               const typename Variant::Input* const& inputs, typename Variant::State& pairSum,
               typename Variant::Output& runningSum, const std::uint32_t& numCoeffs,
               const std::uint32_t& numSamples, const std::int32_t& stateLength,
               const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    if (numCoeffs == 1) {
        scaleBlock<Variant>(outputs, coeffs, inputs, numSamples, numChannels);
        return;
    }
    walkPairs<Variant>(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs, numSamples,
                       stateLength, numChannels, tapIndex);
}

}  // namespace walk

}  // namespace foldfir
