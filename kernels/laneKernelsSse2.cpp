// The lane kernels on SSE2, which every x86-64 processor has: two doubles or four floats per
// register.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include "laneKernelBody.h"

namespace foldfir::lanes::sse2 {
namespace {

// Only double and float have a definition, so a kernel instantiated on another element type does
// not compile.
template <class Real>
struct Wide;

template <>
struct Wide<double> {
    using Target = targets::Sse2;
    using Real = double;
    using Reg = __m128d;
    static constexpr std::uint32_t width = 2;
    static Reg load(const double* p) { return _mm_loadu_pd(p); }
    // The address must be a multiple of 16: the aligned load may fault on any other, where load
    // takes any.
    static Reg loadAligned(const double* p) { return _mm_load_pd(p); }
    static Reg broadcast(const double* p) { return _mm_load1_pd(p); }
    static Reg zero() { return _mm_setzero_pd(); }
    static Reg add(Reg a, Reg b) { return _mm_add_pd(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_pd(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm_mul_pd(a, b); }
    static void store(double* p, Reg v) { _mm_storeu_pd(p, v); }
    static void storeAligned(double* p, Reg v) { _mm_store_pd(p, v); }
    // Writes four doubles from p, which needs no alignment: re = {1, 2} and im = {3, 4} are stored
    // as 1 3 2 4.
    static void storeInterleaved(double* p, Reg re, Reg im) {
        _mm_storeu_pd(p, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(p + 2, _mm_unpackhi_pd(re, im));
    }
    // Undoes storeInterleaved: 1 3 2 4 comes back as re = {1, 2} and im = {3, 4}.
    static void loadComplex(const double* p, Reg& re, Reg& im) {
        const Reg first = _mm_loadu_pd(p);
        const Reg second = _mm_loadu_pd(p + 2);
        re = _mm_unpacklo_pd(first, second);
        im = _mm_unpackhi_pd(first, second);
    }
    static void storeComplex(double* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

template <>
struct Wide<float> {
    using Target = targets::Sse2;
    using Real = float;
    using Reg = __m128;
    static constexpr std::uint32_t width = 4;
    static Reg load(const float* p) { return _mm_loadu_ps(p); }
    static Reg loadAligned(const float* p) { return _mm_load_ps(p); }
    // Reads one float and repeats it in all four lanes, so p needs no room for a whole register.
    static Reg broadcast(const float* p) { return _mm_load1_ps(p); }
    static Reg zero() { return _mm_setzero_ps(); }
    static Reg add(Reg a, Reg b) { return _mm_add_ps(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_ps(a, b); }
    static Reg mul(Reg a, Reg b) { return _mm_mul_ps(a, b); }
    static void store(float* p, Reg v) { _mm_storeu_ps(p, v); }
    static void storeAligned(float* p, Reg v) { _mm_store_ps(p, v); }
    static void storeInterleaved(float* p, Reg re, Reg im) {
        _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));      // re0 im0 re1 im1
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));  // re2 im2 re3 im3
    }
    static void loadComplex(const float* p, Reg& re, Reg& im) {
        const Reg first = _mm_loadu_ps(p);       // re0 im0 re1 im1
        const Reg second = _mm_loadu_ps(p + 4);  // re2 im2 re3 im3
        // The mask's selectors read from the right: elements 0 and 2 of first fill the low half, 0
        // and 2 of second the high half, giving re0 re1 re2 re3.
        re = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void storeComplex(float* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

}  // namespace
}  // namespace foldfir::lanes::sse2

// The table is a constant built at compile time, so every call returns the same object, and the
// reference stays valid after the call.
const foldfir::lanes::LaneKernels& foldfir::targets::Sse2::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsOn<lanes::sse2::Wide>();
    return kernels;
}
#endif
