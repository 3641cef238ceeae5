// The lane kernels on AVX-512: eight doubles or sixteen floats per register. The pack is written in
// the compiler's vector extensions, not in intrinsics: built with -mavx512f and without FMA, each
// operation is one 512-bit instruction; built without AVX-512 options, as the tests build this file
// a second time (FOLDFIR_EMULATED_AVX512, target EmulatedAvx512), the compiler splits each into
// narrower instructions of the same IEEE operations, lane by lane, so the emulated lanes compute
// the bits of the real ones on any x86-64 processor. The real ones are called only where the
// processor and the operating system run AVX-512.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cstdint>

#include "laneKernelBody.h"

// Built without -mavx512f the real unit would still compute its bits, slowly: the plug-in's
// disassembly test, which looks for 512-bit registers, shows it.
#if defined(FOLDFIR_EMULATED_AVX512)
#include <type_traits>

#include "laneFilter.h"
#define FOLDFIR_AVX512_TAG EmulatedAvx512
#else
#define FOLDFIR_AVX512_TAG Avx512
#endif

namespace foldfir::lanes::avx512 {
namespace {

template <class Real>
struct Wide;

template <>
struct Wide<double> {
    using Target = targets::FOLDFIR_AVX512_TAG;
    using Real = double;
    using Reg = double __attribute__((vector_size(64)));
    static constexpr std::uint32_t width = 8;
    // Whole registers through memcpy: no alignment or aliasing assumed.
    static Reg load(const double* p) {
        Reg v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static Reg loadAligned(const double* p) { return load(p); }
    static Reg broadcast(const double* p) {
        const double x = *p;
        return Reg{x, x, x, x, x, x, x, x};
    }
    static Reg zero() { return Reg{}; }
    static Reg add(Reg a, Reg b) { return a + b; }
    static Reg sub(Reg a, Reg b) { return a - b; }
    static Reg mul(Reg a, Reg b) { return a * b; }
    static void store(double* p, Reg v) { __builtin_memcpy(p, &v, sizeof v); }
    static void storeAligned(double* p, Reg v) { store(p, v); }
    static void storeInterleaved(double* p, Reg re, Reg im) {
        store(p, __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11));
        store(p + 8, __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    // Lanes in the order 0 4 1 5 2 6 3 7 (an unpack within each 128-bit part), undone by
    // storeComplex.
    static void loadComplex(const double* p, Reg& re, Reg& im) {
        const Reg first = load(p);
        const Reg second = load(p + 8);
        re = __builtin_shufflevector(first, second, 0, 8, 2, 10, 4, 12, 6, 14);
        im = __builtin_shufflevector(first, second, 1, 9, 3, 11, 5, 13, 7, 15);
    }
    static void storeComplex(double* p, Reg re, Reg im) {
        store(p, __builtin_shufflevector(re, im, 0, 8, 2, 10, 4, 12, 6, 14));
        store(p + 8, __builtin_shufflevector(re, im, 1, 9, 3, 11, 5, 13, 7, 15));
    }
};

template <>
struct Wide<float> {
    using Target = targets::FOLDFIR_AVX512_TAG;
    using Real = float;
    using Reg = float __attribute__((vector_size(64)));
    static constexpr std::uint32_t width = 16;
    static Reg load(const float* p) {
        Reg v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static Reg loadAligned(const float* p) { return load(p); }
    static Reg broadcast(const float* p) {
        const float x = *p;
        return Reg{x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x};
    }
    static Reg zero() { return Reg{}; }
    static Reg add(Reg a, Reg b) { return a + b; }
    static Reg sub(Reg a, Reg b) { return a - b; }
    static Reg mul(Reg a, Reg b) { return a * b; }
    static void store(float* p, Reg v) { __builtin_memcpy(p, &v, sizeof v); }
    static void storeAligned(float* p, Reg v) { store(p, v); }
    static void storeInterleaved(float* p, Reg re, Reg im) {
        store(p, __builtin_shufflevector(re, im, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7,
                                         23));
        store(p + 16, __builtin_shufflevector(re, im, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29,
                                              14, 30, 15, 31));
    }
    // Lanes in element order.
    static void loadComplex(const float* p, Reg& re, Reg& im) {
        const Reg first = load(p);
        const Reg second = load(p + 16);
        re = __builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24,
                                     26, 28, 30);
        im = __builtin_shufflevector(first, second, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25,
                                     27, 29, 31);
    }
    static void storeComplex(float* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

}  // namespace
}  // namespace foldfir::lanes::avx512

const foldfir::lanes::LaneKernels& foldfir::targets::FOLDFIR_AVX512_TAG::laneKernels() {
    static constexpr lanes::LaneKernels kernels = lanes::laneKernelsOn<lanes::avx512::Wide>();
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
