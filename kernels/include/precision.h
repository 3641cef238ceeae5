// The precision of a call: of every element it reads and writes and of every operation it does.
#pragma once

#include <type_traits>

namespace foldfir {

enum class Precision { Double, Single };

// The precision of a real type, double or float.
template <class Real>
inline constexpr Precision precisionOf =
    std::is_same_v<Real, float> ? Precision::Single : Precision::Double;
static_assert(precisionOf<double> == Precision::Double && precisionOf<float> == Precision::Single);

}  // namespace foldfir
