// Bit-pattern comparison for tests: -0.0 differs from +0.0, and any NaN matches an expected NaN.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testing_support {

inline std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

inline bool sameBits(double expected, double actual) {
    if (std::isnan(expected)) {
        return std::isnan(actual);
    }
    return bits(expected) == bits(actual);
}

// "1.5 (0x3ff8000000000000)"
inline std::string describe(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", v,
                  static_cast<unsigned long long>(bits(v)));
    return text;
}

}  // namespace testing_support
