// The AVX-512 lanes of the variants with a complex state, in both precisions: one of the parts of
// laneKernelsAvx512.h.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include "laneKernelBody.h"
#include "laneKernelsAvx512.h"

namespace foldfir::lanes {

template <class V>
requires hasComplexState<V>
struct LanePacks<targets::FOLDFIR_AVX512_TAG, V> {
    using Wide = avx512::Wide<typename V::Real>;
};

template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::CRC<double>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::CCC<double>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::RCC<double>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::RRC<double>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::CRC<float>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::CCC<float>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::RCC<float>>;
template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::RRC<float>>;

}  // namespace foldfir::lanes
#endif
