// The lane kernels on AVX2: four doubles per register. Built with -mavx2 and without FMA, so every
// product and sum stays a separately rounded instruction; called only where the processor has
// AVX2.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "laneKernelBody.h"

namespace foldfir::lanes::avx2 {
namespace {

struct Wide {
    using Target = targets::Avx2;
    using Reg = __m256d;
    static constexpr std::uint32_t width = 4;
    static Reg load(const double* p) { return _mm256_loadu_pd(p); }
    static Reg loadAligned(const double* p) { return _mm256_load_pd(p); }
    static Reg broadcast(const double* p) { return _mm256_broadcast_sd(p); }
    static Reg zero() { return _mm256_setzero_pd(); }
    static Reg add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm256_mul_pd(a, b); }
    static void store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
    static void storeAligned(double* p, Reg v) { _mm256_store_pd(p, v); }
    static void storeInterleaved(double* p, Reg re, Reg im) {
        const Reg low = _mm256_unpacklo_pd(re, im);   // re0 im0 re2 im2
        const Reg high = _mm256_unpackhi_pd(re, im);  // re1 im1 re3 im3
        _mm256_storeu_pd(p, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(low, high, 0x31));
    }
    // Lanes in the order 0 2 1 3, undone by storeComplex.
    static void loadComplex(const double* p, Reg& re, Reg& im) {
        const Reg first = _mm256_loadu_pd(p);
        const Reg second = _mm256_loadu_pd(p + 4);
        re = _mm256_unpacklo_pd(first, second);
        im = _mm256_unpackhi_pd(first, second);
    }
    static void storeComplex(double* p, Reg re, Reg im) {
        _mm256_storeu_pd(p, _mm256_unpacklo_pd(re, im));
        _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(re, im));
    }
};

}  // namespace
}  // namespace foldfir::lanes::avx2

const foldfir::lanes::LaneKernels& foldfir::targets::Avx2::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsOn<lanes::avx2::Wide>();
    return kernels;
}
#endif
