// One complex element as two consecutive doubles, real part first. Buffers of these follow the
// host's column-major element order, so element k of a buffer is element k of the host array.
#pragma once

#include <cstddef>
#include <type_traits>

namespace foldfir {

struct InterleavedComplex {
    double re;
    double im;
};

static_assert(sizeof(InterleavedComplex) == 16, "two doubles, nothing between or after");
static_assert(offsetof(InterleavedComplex, re) == 0);
static_assert(offsetof(InterleavedComplex, im) == 8);
static_assert(std::is_standard_layout_v<InterleavedComplex>);
static_assert(std::is_trivially_copyable_v<InterleavedComplex>);

}  // namespace foldfir
