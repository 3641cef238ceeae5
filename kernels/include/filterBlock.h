// One block of a call as the kernel library passes it around: every target, the split among
// threads, the tests and the benchmarks take this record, so the kernel's operands are listed
// here once. foldedTapFilter, the kernel family's entry, takes them one by one and builds it.
//
// The buffers, their layout and the circular state are those foldedTapFilter.h draws. A kernel
// reads every field, writes outputs and states, and moves tapIndex on as the walk moves it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "variants.h"

namespace foldfir {

template <class Variant>
struct FilterBlock {
    typename Variant::Output* outputs;
    typename Variant::State* states;
    const typename Variant::Coeff* coeffs;
    const typename Variant::Input* inputs;
    std::uint32_t numCoeffs;
    std::uint32_t numSamples;
    std::int32_t stateLength;
    std::uint32_t numChannels;
    // On entry the write position; on return where the walk leaves it (0 without channels),
    // unchanged for a single coefficient.
    std::int32_t tapIndex;

    std::size_t outputCount() const { return std::size_t{numSamples} * numChannels; }

    // Outputs first .. first + count - 1, counted over the channels laid end to end, as one
    // channel of count samples; its state and write position are the caller's to set.
    FilterBlock outputsRun(std::size_t first, std::uint32_t count) const {
        FilterBlock run = *this;
        run.outputs += first;
        run.inputs += first;
        run.numSamples = count;
        run.numChannels = 1;
        return run;
    }

    // Channels first .. first + count - 1 as a block of their own, from the same write position.
    FilterBlock channels(std::size_t first, std::uint32_t count) const {
        FilterBlock part = *this;
        part.outputs += first * numSamples;
        part.states += first * static_cast<std::uint32_t>(stateLength);
        part.inputs += first * numSamples;
        part.numChannels = count;
        return part;
    }
};

// How one target computes a block.
template <class Variant>
using BlockKernel = void(FilterBlock<Variant>& block);

template <class Variant>
using KernelPointer = BlockKernel<Variant>*;

// One kernel for every variant: how one target computes a call.
using VariantKernels = PerVariant<KernelPointer>;

}  // namespace foldfir
