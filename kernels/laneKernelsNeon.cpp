// The lane kernels on NEON, which every AArch64 processor has: two doubles or four floats per
// register. Products, sums and differences are the separate vmulq, vaddq and vsubq: GCC writes
// them as plain vector arithmetic, so the unit's -ffp-contract=off keeps them from being fused into
// fmla or fmls.
#include "kernelTargets.h"

#if defined(__aarch64__)
#include <arm_neon.h>

#include "laneKernelBody.h"

namespace foldfir::lanes::neon {
namespace {

template <class Real>
struct Wide;

template <>
struct Wide<double> {
    using Target = targets::Neon;
    using Real = double;
    using Reg = float64x2_t;
    static constexpr std::uint32_t width = 2;
    static Reg load(const double* p) { return vld1q_f64(p); }
    // NEON's loads take any address; on an aligned one they never cross a cache line.
    static Reg loadAligned(const double* p) { return vld1q_f64(p); }
    static Reg broadcast(const double* p) { return vld1q_dup_f64(p); }
    static Reg zero() { return vdupq_n_f64(0.0); }
    static Reg add(Reg a, Reg b) { return vaddq_f64(a, b); }
    static Reg sub(Reg a, Reg b) { return vsubq_f64(a, b); }
    static Reg mul(Reg a, Reg b) { return vmulq_f64(a, b); }
    static void store(double* p, Reg v) { vst1q_f64(p, v); }
    static void storeAligned(double* p, Reg v) { vst1q_f64(p, v); }
    // The structure loads and stores split and join the parts in lane order.
    static void storeInterleaved(double* p, Reg re, Reg im) {
        const float64x2x2_t parts{{re, im}};
        vst2q_f64(p, parts);
    }
    static void loadComplex(const double* p, Reg& re, Reg& im) {
        const float64x2x2_t parts = vld2q_f64(p);
        re = parts.val[0];
        im = parts.val[1];
    }
    static void storeComplex(double* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

template <>
struct Wide<float> {
    using Target = targets::Neon;
    using Real = float;
    using Reg = float32x4_t;
    static constexpr std::uint32_t width = 4;
    static Reg load(const float* p) { return vld1q_f32(p); }
    static Reg loadAligned(const float* p) { return vld1q_f32(p); }
    static Reg broadcast(const float* p) { return vld1q_dup_f32(p); }
    static Reg zero() { return vdupq_n_f32(0.0F); }
    static Reg add(Reg a, Reg b) { return vaddq_f32(a, b); }
    static Reg sub(Reg a, Reg b) { return vsubq_f32(a, b); }
    static Reg mul(Reg a, Reg b) { return vmulq_f32(a, b); }
    static void store(float* p, Reg v) { vst1q_f32(p, v); }
    static void storeAligned(float* p, Reg v) { vst1q_f32(p, v); }
    static void storeInterleaved(float* p, Reg re, Reg im) {
        const float32x4x2_t parts{{re, im}};
        vst2q_f32(p, parts);
    }
    static void loadComplex(const float* p, Reg& re, Reg& im) {
        const float32x4x2_t parts = vld2q_f32(p);
        re = parts.val[0];
        im = parts.val[1];
    }
    static void storeComplex(float* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

}  // namespace
}  // namespace foldfir::lanes::neon

const foldfir::lanes::LaneKernels& foldfir::targets::Neon::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsOn<lanes::neon::Wide>();
    return kernels;
}
#endif
