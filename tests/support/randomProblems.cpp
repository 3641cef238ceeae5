/*
 * Draws a whole filter problem from the caller's generator: coefficients first, then inputs, then
 * states. Every draw advances that generator, so the seed, the shape and the order of calls
 * together decide the values, and an added or dropped draw shifts all that follow.
 */
#include "randomProblems.h"

#include <cmath>
#include <limits>

namespace testing_support {

double randomDouble(std::mt19937_64& rng, ValueMix mix) {
    if (mix.specials) {
        // Seven of the 40 equally likely picks return a special value, about one in six; the rest
        // fall through to an ordinary number.
        std::uniform_int_distribution<int> pick(0, 39);
        switch (pick(rng)) {
            case 0:
                return -0.0;
            case 1:
                return 0.0;
            case 2:
                return std::numeric_limits<double>::denorm_min() * 3.0;
            case 3:
                return -std::numeric_limits<double>::min() / 4.0;
            case 4:
                return std::numeric_limits<double>::infinity();
            case 5:
                return -std::numeric_limits<double>::infinity();
            case 6:
                return std::numeric_limits<double>::quiet_NaN();
            default:
                break;
        }
    }
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    // Scaling by a power of two spreads magnitudes up to 2^20, so that sums have to round: 0.5
    // with exponent 3 gives 4.0.
    return std::ldexp(mantissa(rng), exponent(rng));
}

std::vector<Value> randomValues(std::mt19937_64& rng, std::size_t count, bool complex,
                                ValueMix mix) {
    std::vector<Value> values(count);
    for (Value& v : values) {
        v.re = randomDouble(rng, mix);
        v.im = complex ? randomDouble(rng, mix) : 0.0;
    }
    return values;
}

std::vector<Value> randomCoeffs(std::mt19937_64& rng, std::uint32_t numCoeffs, bool complex,
                                bool poisonUnread) {
    // The default mix keeps infinities and NaN out of the coefficients the filter reads.
    std::vector<Value> coeffs = randomValues(rng, numCoeffs, complex, ValueMix{});
    if (poisonUnread) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Rounding up spares the middle coefficient of an odd count: 5 poisons indices 3 and 4, 4
        // poisons 2 and 3, and 1 poisons none.
        for (std::uint32_t k = (numCoeffs + 1) / 2; k < numCoeffs; ++k) {
            coeffs[k] = {nan, nan};
        }
    }
    return coeffs;
}

std::int32_t minimumStateLength(std::uint32_t numCoeffs) {
    const auto pairs = static_cast<std::int32_t>(numCoeffs / 2);
    // 63 coefficients make 31 pairs and need 61; a single coefficient has no pair and would
    // otherwise give -1.
    return pairs >= 1 ? 2 * pairs - 1 : 1;
}

FilterProblem randomProblem(std::mt19937_64& rng, Variant variant, std::uint32_t numCoeffs,
                            std::int32_t stateLength, std::uint32_t numSamples,
                            std::uint32_t numChannels, std::int32_t tapIndex, ValueMix mix) {
    const foldfir::OperandKinds kinds = foldfir::operandKindsOf(variant);
    FilterProblem problem;
    problem.coeffs = randomCoeffs(rng, numCoeffs, kinds.coeffs, true);
    // Widened before multiplying, so the product is not formed in 32 bits.
    problem.inputs = randomValues(rng, std::size_t{numSamples} * numChannels, kinds.inputs, mix);
    problem.states =
        randomValues(rng, static_cast<std::size_t>(stateLength) * numChannels, kinds.states, mix);
    problem.numSamples = numSamples;
    problem.stateLength = stateLength;
    problem.numChannels = numChannels;
    problem.tapIndex = tapIndex;
    return problem;
}

}  // namespace testing_support
