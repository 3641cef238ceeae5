// The lane kernels on AVX-512: eight doubles or sixteen floats per register. The pack is written in
// the compiler's vector extensions, not in intrinsics: built with -mavx512f and without FMA, each
// operation is one 512-bit instruction; built without AVX-512 options, as the tests build these
// units a second time (FOLDFIR_EMULATED_AVX512, target EmulatedAvx512), the compiler splits each
// into narrower instructions of the same IEEE operations, lane by lane, so the emulated lanes
// compute the bits of the real ones on any x86-64 processor. The real ones are called only where
// the processor and the operating system run AVX-512.
//
// The variants compile in parts (SplitLaneKernels), each a unit of its own, so that a build
// compiles them in parallel: the real-state variant in each precision, whose passes over shifted
// copies are most of the code, and the complex-state variants. laneKernelsAvx512.cpp holds the
// table; only the parts include laneKernelBody.h.
#pragma once

#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cstddef>
#include <cstdint>
#include <utility>

#include "laneKernels.h"

// Built without -mavx512f the real units would still compute their bits, slowly: the plug-in's
// disassembly test, which looks for 512-bit registers, shows it.
#if defined(FOLDFIR_EMULATED_AVX512)
#define FOLDFIR_AVX512_TAG EmulatedAvx512
#else
#define FOLDFIR_AVX512_TAG Avx512
#endif

namespace foldfir::lanes::avx512 {
namespace {

// One register of R: eight doubles or sixteen floats, in the unnamed namespace of each unit that
// includes this, as every instruction set's packs are (laneKernelBody.h).
template <class R>
struct Wide {
    using Target = targets::FOLDFIR_AVX512_TAG;
    using Real = R;
    // A typedef, not an alias: GCC keeps the vector attribute of a dependent type only there.
    typedef R Reg __attribute__((vector_size(64)));  // NOLINT(modernize-use-using)
    static constexpr std::uint32_t width = 64 / sizeof(R);
    // Whole registers through memcpy: no alignment or aliasing assumed.
    static Reg load(const R* p) {
        Reg v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static Reg loadAligned(const R* p) { return load(p); }
    static Reg broadcast(const R* p) { return Reg{} + *p; }
    static Reg zero() { return Reg{}; }
    static Reg add(Reg a, Reg b) { return a + b; }
    static Reg sub(Reg a, Reg b) { return a - b; }
    static Reg mul(Reg a, Reg b) { return a * b; }
    static void store(R* p, Reg v) { __builtin_memcpy(p, &v, sizeof v); }
    static void storeAligned(R* p, Reg v) { store(p, v); }
    // Lanes From .. From + width / 2 - 1 of re and im, as re, im pairs.
    template <std::size_t From>
    static Reg interleaved(Reg re, Reg im) {
        return [&]<std::size_t... I>(std::index_sequence<I...> /*lanes*/) {
            return __builtin_shufflevector(re, im, ((I % 2 != 0 ? width : 0) + From + I / 2)...);
        }
        (std::make_index_sequence<width>{});
    }
    // Every second real of first and then second, from the one at Part: the real or the
    // imaginary parts of width interleaved values.
    template <std::size_t Part>
    static Reg parts(Reg first, Reg second) {
        return [&]<std::size_t... I>(std::index_sequence<I...> /*lanes*/) {
            return __builtin_shufflevector(first, second, (2 * I + Part)...);
        }
        (std::make_index_sequence<width>{});
    }
    static void storeInterleaved(R* p, Reg re, Reg im) {
        store(p, interleaved<0>(re, im));
        store(p + width, interleaved<width / 2>(re, im));
    }
    static void loadComplex(const R* p, Reg& re, Reg& im) {
        const Reg first = load(p);
        const Reg second = load(p + width);
        re = parts<0>(first, second);
        im = parts<1>(first, second);
    }
    static void storeComplex(R* p, Reg re, Reg im) { storeInterleaved(p, re, im); }
};

}  // namespace
}  // namespace foldfir::lanes::avx512
#endif
