// One complex element as two consecutive reals of one precision, real part first. Buffers of these
// follow the host's column-major element order, so element k of a buffer is element k of the host
// array.
#pragma once

#include <cstddef>
#include <type_traits>

namespace foldfir {

template <class Real>
struct InterleavedComplexOf {
    Real re;
    Real im;
};

using InterleavedComplex = InterleavedComplexOf<double>;
using InterleavedComplexSingle = InterleavedComplexOf<float>;

template <class Real>
consteval bool isTwoReals() {
    using C = InterleavedComplexOf<Real>;
    return sizeof(C) == 2 * sizeof(Real) && offsetof(C, re) == 0 &&
           offsetof(C, im) == sizeof(Real) && std::is_standard_layout_v<C> &&
           std::is_trivially_copyable_v<C>;
}
static_assert(isTwoReals<double>() && isTwoReals<float>(), "two reals, nothing between or after");

}  // namespace foldfir
