// The ways a call can be computed. Each target is a tag type; BuildTargets lists those this build
// compiles, slowest first, and every dispatch table is built from that list. All targets give the
// walk's bits.
//
// A lane target computes several outputs at a time, each SIMD lane running exactly the walk's
// operations for its own output. Its tag names the instruction set, says whether the processor
// runs it, and hands out its lane kernels, which one translation unit of its own defines, built
// with that instruction set's flags. A new instruction set is that unit, a tag here with its line
// in the list, and its tuning in fastPathTuning.h.
#pragma once

#include <cstddef>
#include <span>

#include "foldedTapFilter.h"
#include "typeList.h"

namespace foldfir {
namespace lanes {
struct LaneKernels;
}  // namespace lanes

namespace targets {

// foldedTapFilter itself: its working cells live in the caller's memory.
struct ScalarWalk {
    static constexpr const char* name = "scalarWalk";
};

// The same walk with its working cells held in registers and written back once.
struct RegisterWalk {
    static constexpr const char* name = "registerWalk";
};

#if defined(__x86_64__) || defined(_M_X64)
// Two doubles per register; every x86-64 processor has SSE2.
struct Sse2 {
    static constexpr const char* name = "sse2";
    static bool supported() { return true; }
    static const lanes::LaneKernels& laneKernels();
};

// Four doubles per register, where the processor reports AVX2; still no FMA.
struct Avx2 {
    static constexpr const char* name = "avx2";
    static bool supported() {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }
    static const lanes::LaneKernels& laneKernels();
};

using LaneTargets = TypeList<Sse2, Avx2>;
#elif defined(__aarch64__)
// Two doubles per register; NEON is part of every AArch64 processor, so no run-time test.
struct Neon {
    static constexpr const char* name = "neon";
    static bool supported() { return true; }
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

// The targets this build and this processor can run, slowest first.
std::span<const KernelTarget> availableKernelTargets();

// The last of availableKernelTargets(): the one fastestKernels() runs.
KernelTarget fastestKernelTarget();

// The kernels of a target, which must be one of availableKernelTargets().
const VariantKernels& kernelsOn(KernelTarget target);

}  // namespace foldfir
