// The lane kernels on SSE2, which every x86-64 processor has: two doubles per register.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include "laneKernelBody.h"

namespace foldfir::lanes::sse2 {
namespace {

struct Wide {
    using Target = targets::Sse2;
    using Reg = __m128d;
    static constexpr std::uint32_t width = 2;
    static Reg load(const double* p) { return _mm_loadu_pd(p); }
    static Reg loadAligned(const double* p) { return _mm_load_pd(p); }
    static Reg broadcast(const double* p) { return _mm_load1_pd(p); }
    static Reg zero() { return _mm_setzero_pd(); }
    static Reg add(Reg a, Reg b) { return _mm_add_pd(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_pd(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm_mul_pd(a, b); }
    static void store(double* p, Reg v) { _mm_storeu_pd(p, v); }
    static void storeAligned(double* p, Reg v) { _mm_store_pd(p, v); }
    static void storeInterleaved(double* p, Reg re, Reg im) {
        _mm_storeu_pd(p, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(p + 2, _mm_unpackhi_pd(re, im));
    }
    static void loadComplex(const double* p, Reg& re, Reg& im) {
        const Reg first = _mm_loadu_pd(p);
        const Reg second = _mm_loadu_pd(p + 2);
        re = _mm_unpacklo_pd(first, second);
        im = _mm_unpackhi_pd(first, second);
    }
    static void storeComplex(double* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

}  // namespace
}  // namespace foldfir::lanes::sse2

const foldfir::lanes::LaneKernels& foldfir::targets::Sse2::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsOn<lanes::sse2::Wide>();
    return kernels;
}
#endif
