// fastFoldedTapFilter: foldedTapFilter computed several outputs at a time, with the same bits.
//
// The walk spends one dependent add per coefficient pair on each output, so a single output is
// bound by the add latency. Outputs at different sample positions do not depend on each other:
// the lane kernels give every SIMD lane its own output and run exactly the walk's operations on
// it in exactly the walk's order (pair sum, the variant's product, product + running sum in
// increasing k, the middle tap last), so every lane rounds as the walk rounds.
//
// The lanes read the stream linearly: the state's samples in stream order followed by the block.
// Windows that lie inside the block are read in place where the block's layout allows it; the
// others are copied, in the form the state holds them, into bounded scratch on the stack. Where a
// window does not fit the scratch (very many coefficient pairs) the scalar walk serves the call.
// The final state, tapIndex and the working cells are written once at the end, as the walk leaves
// them.
#pragma once

#include <cstdint>
#include <span>

#include "foldedTapFilter.h"

namespace foldfir {

// The ways a call can be computed. scalarWalk is foldedTapFilter itself, with its working cells
// in the caller's memory; registerWalk is the same walk with the cells in registers; sse2 and avx2
// are the lane kernels of those instruction sets.
enum class KernelTarget { scalarWalk, registerWalk, sse2, avx2 };

const char* kernelTargetName(KernelTarget target);

// The targets this build and this processor can run, slowest first.
std::span<const KernelTarget> availableKernelTargets();

// The target fastFoldedTapFilter uses: the last of availableKernelTargets().
KernelTarget fastestKernelTarget();

// The largest numCoeffs whose windows fit the lane kernels' scratch; above it the lane targets
// run the register walk.
template <class Variant>
std::uint32_t largestLaneCoeffCount();

// foldedTapFilter on the given target, which must be one of availableKernelTargets().
template <class Variant>
void foldedTapFilterFor(KernelTarget target, typename Variant::Output* const& outputs,
                        typename Variant::State* const& states,
                        const typename Variant::Coeff* const& coeffs,
                        const typename Variant::Input* const& inputs,
                        typename Variant::State& pairSum, typename Variant::Output& runningSum,
                        const std::uint32_t& numCoeffs, const std::uint32_t& numSamples,
                        const std::int32_t& stateLength, const std::uint32_t& numChannels,
                        std::int32_t& tapIndex);

// foldedTapFilter on the fastest target: the same contract and the same bits.
template <class Variant>
void fastFoldedTapFilter(typename Variant::Output* const& outputs,
                         typename Variant::State* const& states,
                         const typename Variant::Coeff* const& coeffs,
                         const typename Variant::Input* const& inputs,
                         typename Variant::State& pairSum, typename Variant::Output& runningSum,
                         const std::uint32_t& numCoeffs, const std::uint32_t& numSamples,
                         const std::int32_t& stateLength, const std::uint32_t& numChannels,
                         std::int32_t& tapIndex);

#define FOLDFIR_DECLARE_FAST_FILTER(V)                                                             \
    extern template std::uint32_t largestLaneCoeffCount<V>();                                      \
    extern template void foldedTapFilterFor<V>(                                                    \
        KernelTarget, V::Output* const&, V::State* const&, const V::Coeff* const&,                 \
        const V::Input* const&, V::State&, V::Output&, const std::uint32_t&, const std::uint32_t&, \
        const std::int32_t&, const std::uint32_t&, std::int32_t&);                                 \
    extern template FoldedTapFilterSignature<V> fastFoldedTapFilter<V>;

FOLDFIR_DECLARE_FAST_FILTER(variants::RRR)
FOLDFIR_DECLARE_FAST_FILTER(variants::CCC)
FOLDFIR_DECLARE_FAST_FILTER(variants::CRC)
FOLDFIR_DECLARE_FAST_FILTER(variants::RCC)
FOLDFIR_DECLARE_FAST_FILTER(variants::RRC)

#undef FOLDFIR_DECLARE_FAST_FILTER

}  // namespace foldfir
