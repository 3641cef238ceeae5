// Seeded random filter problems for differential and streaming tests: values of mixed
// magnitudes, with signed zeros, subnormals, infinities and NaN mixed in where asked.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "referenceFilter.h"

namespace testing_support {

struct ValueMix {
    bool specials = false;  // -0.0, +0.0, subnormals, infinities and NaN now and then
};

double randomDouble(std::mt19937_64& rng, ValueMix mix);
std::vector<Value> randomValues(std::mt19937_64& rng, std::size_t count, bool complex,
                                ValueMix mix);

// Coefficients whose unread second half is NaN when poisonUnread is set.
std::vector<Value> randomCoeffs(std::mt19937_64& rng, std::uint32_t numCoeffs, bool complex,
                                bool poisonUnread);

// The smallest state length the kernel accepts for numCoeffs (2H - 1, at least 1).
std::int32_t minimumStateLength(std::uint32_t numCoeffs);

// A problem of the given shape with random data of the kinds that variant needs.
FilterProblem randomProblem(std::mt19937_64& rng, Variant variant, std::uint32_t numCoeffs,
                            std::int32_t stateLength, std::uint32_t numSamples,
                            std::uint32_t numChannels, std::int32_t tapIndex, ValueMix mix);

}  // namespace testing_support
