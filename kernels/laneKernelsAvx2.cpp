// The lane kernels on AVX2: four doubles or eight floats per register. Built with -mavx2 and
// without FMA, so every product and sum stays a separately rounded instruction; called only where
// the processor has AVX2.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "laneKernelBody.h"

namespace foldfir::lanes::avx2 {
namespace {

template <class Real>
struct Wide;

template <>
struct Wide<double> {
    using Target = targets::Avx2;
    using Real = double;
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

template <>
struct Wide<float> {
    using Target = targets::Avx2;
    using Real = float;
    using Reg = __m256;
    static constexpr std::uint32_t width = 8;
    static Reg load(const float* p) { return _mm256_loadu_ps(p); }
    static Reg loadAligned(const float* p) { return _mm256_load_ps(p); }
    static Reg broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    static Reg zero() { return _mm256_setzero_ps(); }
    static Reg add(Reg a, Reg b) { return _mm256_add_ps(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm256_sub_ps(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
    static void store(float* p, Reg v) { _mm256_storeu_ps(p, v); }
    static void storeAligned(float* p, Reg v) { _mm256_store_ps(p, v); }
    static void storeInterleaved(float* p, Reg re, Reg im) {
        const Reg low = _mm256_unpacklo_ps(re, im);   // re0 im0 re1 im1 | re4 im4 re5 im5
        const Reg high = _mm256_unpackhi_ps(re, im);  // re2 im2 re3 im3 | re6 im6 re7 im7
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    // Lanes in the order 0 1 4 5 2 3 6 7 (a shuffle within each 128-bit half), undone by
    // storeComplex.
    static void loadComplex(const float* p, Reg& re, Reg& im) {
        const Reg first = _mm256_loadu_ps(p);       // re0 im0 re1 im1 | re2 im2 re3 im3
        const Reg second = _mm256_loadu_ps(p + 8);  // re4 im4 re5 im5 | re6 im6 re7 im7
        re = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void storeComplex(float* p, Reg re, Reg im) {
        _mm256_storeu_ps(p, _mm256_unpacklo_ps(re, im));
        _mm256_storeu_ps(p + 8, _mm256_unpackhi_ps(re, im));
    }
};

}  // namespace
}  // namespace foldfir::lanes::avx2

const foldfir::lanes::LaneKernels& foldfir::targets::Avx2::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsOn<lanes::avx2::Wide>();
    return kernels;
}
#endif
