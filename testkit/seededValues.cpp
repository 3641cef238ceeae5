#include "seededValues.h"

#include <cmath>

namespace testing_support {

std::uint64_t SeededBits::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double randomDouble(SeededBits& bits, bool special, std::uint32_t specialOneIn) {
    if (special && bits.oneIn(specialOneIn)) {
        return specialValues[bits.below(static_cast<std::uint32_t>(specialValues.size()))];
    }
    if (bits.oneIn(8)) {
        return static_cast<double>(bits.between(-3, 3));
    }
    // 2u - 1 is exact for u in [0, 1), and so is the scaling by a power of two: the value depends
    // on the bits alone, not on how a library rounds.
    const double magnitude = 2.0 * bits.unit() - 1.0;
    return std::ldexp(magnitude, bits.between(-20, 20));
}

double randomSingle(SeededBits& bits, bool special, std::uint32_t specialOneIn) {
    if (special && bits.oneIn(specialOneIn)) {
        return static_cast<double>(
            specialSingles[bits.below(static_cast<std::uint32_t>(specialSingles.size()))]);
    }
    return static_cast<float>(randomDouble(bits, false, specialOneIn));
}

}  // namespace testing_support
