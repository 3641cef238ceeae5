/*
 * Fills filter problems with values drawn from a single seeded generator. Each draw advances that
 * generator, so the order of the draws is part of the result: swapping two of them, or adding one,
 * changes what a seed produces from there on. randomProblem draws coefficients, then inputs, then
 * states.
 */
#include "seededProblems.h"

#include <algorithm>
#include <limits>

#include "foldedTapFilter.h"

namespace testing_support {

std::vector<Value> randomValues(SeededBits& bits, std::size_t count, bool complex,
                                const ValueMix& mix) {
    std::vector<Value> values(count);
    for (Value& v : values) {
        // Separate statements fix the order, real part first. Real data takes no draw for im, so
        // the complex flag also shifts the values drawn later.
        v.re = randomDouble(bits, mix);
        v.im = complex ? randomDouble(bits, mix) : 0.0;
    }
    return values;
}

std::vector<Value> randomCoeffs(SeededBits& bits, std::uint32_t numCoeffs, bool complex,
                                bool poisonUnread, const ValueMix& mix) {
    std::vector<Value> coeffs = randomValues(bits, numCoeffs, complex, mix);
    // Overwriting after the draws keeps the generator's position the same with or without
    // poisoning.
    if (poisonUnread) {
        const double nan = std::numeric_limits<float>::quiet_NaN();
        // Rounding up spares the middle coefficient of an odd count: 5 coefficients poison indices
        // 3 and 4, and 4 poison 2 and 3.
        for (std::uint32_t k = (numCoeffs + 1) / 2; k < numCoeffs; ++k) {
            coeffs[k] = {nan, nan};
        }
    }
    return coeffs;
}

std::int32_t minimumStateLength(std::uint32_t numCoeffs) {
    const std::int64_t shortest = foldfir::shortestStateLength(numCoeffs);
    // Compared in 64 bits before narrowing, so a result below 1 is raised to 1.
    return shortest >= 1 ? static_cast<std::int32_t>(shortest) : 1;
}

FilterProblem randomProblem(SeededBits& bits, Variant variant, std::uint32_t numCoeffs,
                            std::int32_t stateLength, std::uint32_t numSamples,
                            std::uint32_t numChannels, std::int32_t tapIndex, const ValueMix& mix) {
    const foldfir::OperandKinds kinds = foldfir::operandKindsOf(variant);
    ValueMix coeffMix = mix;
    // randomDouble looks only at specials, so the coefficients' own flag is moved there in a copy,
    // leaving mix intact for the inputs and states.
    coeffMix.specials = mix.specialCoeffs;
    FilterProblem problem;
    problem.precision = mix.precision;
    problem.coeffs = randomCoeffs(bits, numCoeffs, kinds.coeffs, true, coeffMix);
    problem.inputs = randomValues(bits, std::size_t{numSamples} * numChannels, kinds.inputs, mix);
    problem.states =
        randomValues(bits, static_cast<std::size_t>(stateLength) * numChannels, kinds.states, mix);
    problem.numSamples = numSamples;
    problem.stateLength = stateLength;
    problem.numChannels = numChannels;
    problem.tapIndex = tapIndex;
    return problem;
}

std::vector<std::uint32_t> randomBlockSizes(SeededBits& bits, std::uint32_t total,
                                            std::uint32_t most) {
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t done = 0; done < total;) {
        // most must be at least 1 when total is not 0, or done would never advance. Zero draws are
        // kept as empty blocks and the last is trimmed: total 10 and most 4 with draws 3, 0, 4, 4
        // give 3, 0, 4, 3.
        const std::uint32_t size = std::min(total - done, bits.between(0U, most));
        sizes.push_back(size);
        done += size;
    }
    return sizes;
}

}  // namespace testing_support
