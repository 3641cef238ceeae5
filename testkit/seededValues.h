// Seeded values made from integer bits only, so that a seed gives the same values with every
// compiler, C++ library and processor: the digest program draws its calls from here and must make
// the same ones on every build. The tests, the fuzz seeds, the benchmarks and the tools all draw
// from this one generator.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>

#include "precision.h"

namespace testing_support {

// SplitMix64: a 64-bit counter stepped by a fixed odd constant, each step mixed into 64 bits.
class SeededBits {
public:
    explicit SeededBits(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next();

    // lowest .. highest, both included (lowest <= highest). The remainder of a 64-bit draw: its
    // bias is below 2^-32 for any span these programs use.
    template <std::integral Int>
    Int between(Int lowest, Int highest) {
        const auto span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
        const std::uint64_t offset =
            span == std::numeric_limits<std::uint64_t>::max() ? next() : next() % (span + 1);
        return static_cast<Int>(static_cast<std::uint64_t>(lowest) + offset);
    }

    // 0 .. bound - 1 (bound > 0).
    std::uint32_t below(std::uint32_t bound) { return between(0U, bound - 1); }

    // True once in odds draws, on average.
    bool oneIn(std::uint32_t odds) { return below(odds) == 0; }

    // [0, 1) in steps of 2^-53: every value exact.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// Values that try the arithmetic: signed zeros, infinities, NaN (one with a payload of its own and
// one with the sign set), subnormals, the ends of the normal range, numbers whose products
// overflow or underflow, and numbers whose binary expansion does not end. The first five keep
// their places: the fuzz seeds name them by index.
inline constexpr std::array<double, 20> specialValues = {
    0.0,
    -0.0,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min() * 5,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(),
    1e-300,
    1e300,
    0.1,
    -1.0 / 3.0,
    1.0 + std::numeric_limits<double>::epsilon(),
    -std::numeric_limits<double>::min() / 4,
    std::numeric_limits<double>::denorm_min() * 999,
    std::numeric_limits<double>::max() / 3,
    std::bit_cast<double>(std::uint64_t{0x7FF8'0000'00C0'FFEEULL}),
};

// The same for single precision: the float's own ends of range,
// subnormals and values whose products overflow or underflow in single precision, and a NaN
// with a payload of its own.
inline constexpr std::array<float, 20> specialSingles = {
    0.0F,
    -0.0F,
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min() * 5,
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    std::numeric_limits<float>::min(),
    1e-30F,
    1e30F,
    0.1F,
    -1.0F / 3.0F,
    1.0F + std::numeric_limits<float>::epsilon(),
    -std::numeric_limits<float>::min() / 4,
    std::numeric_limits<float>::denorm_min() * 999,
    std::numeric_limits<float>::max() / 3,
    std::bit_cast<float>(std::uint32_t{0x7FC0'C0FEU}),
};

// Which values a draw may give.
struct ValueMix {
    bool specials = false;       // the samples and the states: now and then a special value
    bool specialCoeffs = false;  // the coefficients' read half too
    std::uint32_t specialOneIn = 6;
    // Single: every value a float (held as a double), the specials those of single precision.
    foldfir::Precision precision = foldfir::Precision::Double;
};

// A value of mixed magnitude: 2^-20 to 2^20 with either sign, one in eight a small whole number
// (-3 to 3, whose sums are exact and cancel to +0.0 or -0.0), and with special, one in
// specialOneIn a special value.
double randomDouble(SeededBits& bits, bool special, std::uint32_t specialOneIn);
// The same as a float: the double rounded to the nearest float, the specials of single precision.
double randomSingle(SeededBits& bits, bool special, std::uint32_t specialOneIn);
// A value of the mix's precision.
inline double randomDouble(SeededBits& bits, const ValueMix& mix) {
    return mix.precision == foldfir::Precision::Single
               ? randomSingle(bits, mix.specials, mix.specialOneIn)
               : randomDouble(bits, mix.specials, mix.specialOneIn);
}

}  // namespace testing_support
