// The gateway's size conventions for a host array: sizes from the host are held as 32-bit
// integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ovArray.h"

namespace foldfir {

// The low 32 bits of a size from the host.
inline std::int32_t low32(std::size_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
}

// rows x columns as a 32-bit signed product (wrapping, never undefined).
inline std::int32_t product32(std::int32_t rows, std::int32_t columns) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rows) *
                                     static_cast<std::uint32_t>(columns));
}

// A 32-bit count widened with its sign, as an allocation count.
inline std::size_t widened(std::int32_t count) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(count));
}

}  // namespace foldfir
