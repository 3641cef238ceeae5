// Seeded filter problems for the differential and streaming tests, the digest program, the fuzz
// seeds and the benchmarks: values of mixed magnitudes, with signed zeros, subnormals, infinities
// and NaN mixed in where asked, and random cuts of a stream into blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filterProblem.h"
#include "seededValues.h"

namespace testing_support {

std::vector<Value> randomValues(SeededBits& bits, std::size_t count, bool complex,
                                const ValueMix& mix);

// Coefficients whose unread second half is NaN when poisonUnread is set. Special values come in
// where mix.specials asks.
std::vector<Value> randomCoeffs(SeededBits& bits, std::uint32_t numCoeffs, bool complex,
                                bool poisonUnread, const ValueMix& mix = {});

// The smallest state length the kernel accepts for numCoeffs (2H - 1, at least 1).
std::int32_t minimumStateLength(std::uint32_t numCoeffs);

// A problem of the given shape with random data of the kinds that variant needs; the unread half
// of the coefficients is NaN, which no call may read.
FilterProblem randomProblem(SeededBits& bits, Variant variant, std::uint32_t numCoeffs,
                            std::int32_t stateLength, std::uint32_t numSamples,
                            std::uint32_t numChannels, std::int32_t tapIndex, const ValueMix& mix);

// Random block sizes from 0 to most that add up to total.
std::vector<std::uint32_t> randomBlockSizes(SeededBits& bits, std::uint32_t total,
                                            std::uint32_t most);

}  // namespace testing_support
