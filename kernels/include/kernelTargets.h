// The ways a call can be computed. Each target is a tag type; BuildTargets lists those this build
// compiles, slowest first, and every dispatch table is built from that list. All targets give the
// walk's bits.
//
// A lane target computes several outputs at a time, each SIMD lane running exactly the walk's
// operations for its own output. Its tag names the instruction set, says why the processor cannot
// run it where it may not (missing(): nullptr when it can), and hands out its lane kernels, which
// one translation unit of its own defines, built with that instruction set's flags. A new
// instruction set is that unit, a tag here with its line in the list, and its tuning in
// fastPathTuning.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foldedTapFilter.h"
#include "typeList.h"

namespace foldfir {
namespace lanes {
struct LaneKernels;
}  // namespace lanes

namespace targets {

// The walk as foldedTapFilter runs it, its working cells in memory.
struct ScalarWalk {
    static constexpr const char* name = "scalarWalk";
};

// The same walk with its working cells held in registers.
struct RegisterWalk {
    static constexpr const char* name = "registerWalk";
};

#if defined(__x86_64__) || defined(_M_X64)
// Two doubles or four floats per register; every x86-64 processor has SSE2.
struct Sse2 {
    static constexpr const char* name = "sse2";
    static const lanes::LaneKernels& laneKernels();
};

// Four doubles or eight floats per register, where the processor reports AVX2; still no FMA.
struct Avx2 {
    static constexpr const char* name = "avx2";
    static const char* missing() {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 ? nullptr : "the processor has no AVX2";
    }
    static const lanes::LaneKernels& laneKernels();
};

// Eight doubles or sixteen floats per register, where the processor has AVX-512F and the OS saves
// the 512-bit registers (XCR0); still no FMA. The fast path runs it only for calls with enough
// work (tuning::fastPathFromWork).
struct Avx512 {
    static constexpr const char* name = "avx512";
    static const char* missing();
    static const lanes::LaneKernels& laneKernels();
};

// The Avx512 unit's source built a second time without AVX-512 options, for the tests alone: the
// compiler splits each eight-lane operation into narrower instructions of the same IEEE
// operations, so this target computes Avx512's bits on any x86-64 processor. Not one of
// BuildTargets and not in the plug-in; kernels() is the fast path over its lanes.
struct EmulatedAvx512 {
    static constexpr const char* name = "avx512Emulated";
    static const lanes::LaneKernels& laneKernels();
    static const VariantKernels& kernels();
};

using LaneTargets = TypeList<Sse2, Avx2, Avx512>;
#elif defined(__aarch64__)
// Two doubles or four floats per register; NEON is part of every AArch64 processor.
struct Neon {
    static constexpr const char* name = "neon";
    static const lanes::LaneKernels& laneKernels();
};

using LaneTargets = TypeList<Neon>;
#else
using LaneTargets = TypeList<>;
#endif

}  // namespace targets

// Every target of this build, slowest first.
using BuildTargets = decltype(concatenated(TypeList<targets::ScalarWalk, targets::RegisterWalk>{},
                                           targets::LaneTargets{}));

// A target at run time: its position in BuildTargets.
struct KernelTarget {
    std::size_t index;
    friend constexpr bool operator==(KernelTarget, KernelTarget) = default;
};

template <class Tag>
inline constexpr KernelTarget kernelTargetOf{indexIn<Tag>(BuildTargets{})};

const char* kernelTargetName(KernelTarget target);

// Why this processor cannot run the target, or nullptr when it can.
const char* kernelTargetMissing(KernelTarget target);

// The targets this build and this processor can run, slowest first.
std::span<const KernelTarget> availableKernelTargets();

// The last of availableKernelTargets(): the fastest this processor runs.
KernelTarget fastestKernelTarget();

// The targets fastestKernels() runs: wide for the calls of at least wideFromWork outputs x
// coefficient pairs, narrow for the others. The same target, and wideFromWork 0, unless the
// fastest target serves large calls only (tuning::fastPathFromWork).
struct FastPathChoice {
    KernelTarget wide;
    KernelTarget narrow;
    std::uint64_t wideFromWork;
};
const FastPathChoice& fastPathChoice();

// The target fastestKernels() runs a call of numCoeffs coefficients, numSamples samples and
// numChannels channels on.
KernelTarget fastPathTargetFor(std::uint32_t numCoeffs, std::uint32_t numSamples,
                               std::uint32_t numChannels);

// fastPathChoice() for reports: "avx2", or "avx512 from 262144 outputs x coefficient pairs per
// call, avx2 below".
std::string fastPathDescription();

// The kernels of a target, which must be one of availableKernelTargets().
const VariantKernels& kernelsOn(KernelTarget target);

}  // namespace foldfir
