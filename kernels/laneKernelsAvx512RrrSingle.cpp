// The AVX-512 lanes of the real variant RRR in single precision, one of the parts of
// laneKernelsAvx512.h.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include "laneKernelBody.h"
#include "laneKernelsAvx512.h"

namespace foldfir::lanes {

template <>
struct LanePacks<targets::FOLDFIR_AVX512_TAG, variants::RRR<float>> {
    using Wide = avx512::Wide<float>;
};

template struct SplitLaneKernels<targets::FOLDFIR_AVX512_TAG, variants::RRR<float>>;

}  // namespace foldfir::lanes
#endif
