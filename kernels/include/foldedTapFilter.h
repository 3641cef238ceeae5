// foldedTapFilter: one block of a streaming direct-form FIR filter with symmetric coefficients,
// over any number of channels, one multiplication per coefficient pair.
//
// Buffers are column-major with one column per channel: sample j of channel i is element
// i * numSamples + j of inputs and outputs, position p of channel i is element i * stateLength + p
// of states. Each channel's column is a circular buffer that all channels share one write
// position for:
//
//            tapIndex
//               v
//   [ ... | s2 | s0' | sL-1 | ... | s1 ]     s0' is the oldest sample: the next one overwrites it;
//                      \__ newest  \__ the sample L-2 steps before the newest
//
// position (tapIndex + 1 + k) mod L holds the sample received k + 1 steps before the next one,
// and tapIndex moves down by one per sample, wrapping from 0 to L - 1. The caller carries the
// state and tapIndex from one call to the next, so a stream cut into blocks gives the bits of one
// long call.
//
// Per output sample: the new sample is stored at t = tapIndex; pair k adds the elements at
// (t + k) mod L and (t - 1 - k) mod L; the first pair's product starts the running sum, the other
// pairs are added in increasing k as product + sum, and for an odd number of coefficients the
// middle tap at (t + H) mod L is added last (H = numCoeffs / 2). Only the first ceil(N / 2)
// coefficients are read; the symmetry is assumed.
//
// Contract (not tested): numCoeffs >= 1; when numCoeffs > 1 and the block has a sample and a
// channel, 0 <= tapIndex < stateLength and stateLength >= 2H - 1; buffers of the sizes above;
// no two buffers or working cells overlap. With numCoeffs == 1 every output is the plain product
// and states and tapIndex are left as they were. With no channels tapIndex becomes 0.
//
// pairSum receives every pair sum and runningSum holds the running sum; their values on entry
// are never used and on return carry no meaning.
#pragma once

#include <cstdint>

#include "filterBlock.h"
#include "variants.h"

namespace foldfir {

// The fewest state rows a call of numCoeffs coefficients needs, 2H - 1: pair k reads the rows k
// steps after and k + 1 steps before the write position, so the H pairs span 2H - 1 rows. A
// single coefficient reads no state.
constexpr std::int64_t shortestStateLength(std::uint64_t numCoeffs) {
    return numCoeffs > 1 ? static_cast<std::int64_t>(2 * (numCoeffs / 2)) - 1 : 0;
}

// The working cells of the walk with its operands one by one: the caller's own, or the walk's
// locals. Compiled in the kernel library with all the filter arithmetic, with its flags.
template <class Variant>
using CellsWalkPointer = void (*)(FilterBlock<Variant>& block, typename Variant::State& pairSum,
                                  typename Variant::Output& runningSum);

const PerVariant<CellsWalkPointer>& cellsWalks();

// foldedTapFilter, the walk: the reference every faster target is held to, and the one entry of
// the kernel family that takes its operands one by one and leaves its working cells as the walk
// leaves them. Everything inside the kernel library passes a FilterBlock instead.
template <class Variant>
void foldedTapFilter(typename Variant::Output* const& outputs,
                     typename Variant::State* const& states,
                     const typename Variant::Coeff* const& coeffs,
                     const typename Variant::Input* const& inputs, typename Variant::State& pairSum,
                     typename Variant::Output& runningSum, const std::uint32_t& numCoeffs,
                     const std::uint32_t& numSamples, const std::int32_t& stateLength,
                     const std::uint32_t& numChannels, std::int32_t& tapIndex) {
    FilterBlock<Variant> block{outputs,    states,      coeffs,      inputs,  numCoeffs,
                               numSamples, stateLength, numChannels, tapIndex};
    cellsWalks().of<Variant>()(block, pairSum, runningSum);
    if (numCoeffs > 1) {
        tapIndex = block.tapIndex;
    }
}

}  // namespace foldfir
