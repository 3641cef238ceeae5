// The table of the AVX-512 lane kernels (laneKernelsAvx512.h), whose parts compile in units of
// their own; and, in the tests' build, the fast path over the emulated lanes.
#include "laneKernelsAvx512.h"

#if defined(__x86_64__) || defined(_M_X64)
#if defined(FOLDFIR_EMULATED_AVX512)
#include <type_traits>

#include "laneFilter.h"
#endif

const foldfir::lanes::LaneKernels& foldfir::targets::FOLDFIR_AVX512_TAG::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsFromParts<FOLDFIR_AVX512_TAG>();
    return kernels;
}

#if defined(FOLDFIR_EMULATED_AVX512)
const foldfir::VariantKernels& foldfir::targets::EmulatedAvx512::kernels() {
    static constexpr VariantKernels kernels =
        perVariant<KernelPointer>([]<class V>(std::type_identity<V> /*policy*/) {
            return &fastpath::laneFilter<EmulatedAvx512, V>;
        });
    return kernels;
}
#endif
#endif
