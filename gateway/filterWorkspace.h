// The gateway's per-call working record: the sizes, the kinds of the operands, and the buffers the
// selected kernel variant works on, staged from the host's arrays or borrowed from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <type_traits>

#include "interleave.h"
#include "interleavedComplex.h"
#include "ovArray.h"
#include "variants.h"

namespace foldfir {

struct FilterWorkspace {
    // Reads the sizes and shapes and prepares the buffers of the variant the operands' kinds
    // select. A host failure during construction releases nothing: the host reclaims what the
    // call allocated. Large copies are shared among the call's threads.
    FilterWorkspace(const ovArray* coeffs, const ovArray* states, const ovArray* inputs,
                    const OperandKinds& kinds, const CopyThreads& copyThreads);
    // Frees exactly the buffers this variant staged, also when a host failure unwinds the call.
    ~FilterWorkspace();
    FilterWorkspace(const FilterWorkspace&) = delete;
    FilterWorkspace& operator=(const FilterWorkspace&) = delete;

    Variant variant() const;
    // y, with the input block's shape, complex when any operand is; created before the kernel
    // runs and filled by fillOutputs as the kernel finishes its outputs, or by the kernel itself
    // (realOutputsIn).
    UnfilledArray makeOutputArray() const;
    // y's real data when the kernel may write its outputs there instead of into the output
    // buffer: y real and exactly as many as the outputs; nullptr otherwise.
    double* realOutputsIn(const UnfilledArray& y) const;
    // Elements [first, first + count) of y from the output buffer. Runs on any thread.
    void fillOutputs(const UnfilledArray& y, std::size_t first, std::size_t count) const;
    // zf, with the state input's shape; complex when any operand is.
    ovArray* makeFinalStateArray() const;

    OperandKinds kinds;
    InterleavedComplex* cplxInputs = nullptr;
    InterleavedComplex* cplxOutputs = nullptr;
    InterleavedComplex* cplxCoeffs = nullptr;
    InterleavedComplex* cplxStates = nullptr;
    const double* realInputs = nullptr;
    double* realOutputs = nullptr;
    const double* realCoeffs = nullptr;
    double* realStates = nullptr;
    std::int32_t numSamples = 0;
    std::int32_t numChannels = 0;
    std::int32_t inputsNumDims = 0;
    std::int32_t statesNumDims = 0;
    const int* inputsDims = nullptr;
    const int* statesDims = nullptr;
    std::int32_t numCoeffs = 0;
    std::int32_t stateLength = 0;
    const CopyThreads* copyThreads = nullptr;
};

// Of a workspace's pair of buffers for one operand, the one that holds elements of type T: the
// real buffer for doubles, the interleaved one for complex elements.
template <class T, class Complex, class Real>
auto* bufferOf(Complex* cplx, Real* real) {
    if constexpr (std::is_same_v<std::remove_const_t<T>, double>) {
        return real;
    } else {
        return cplx;
    }
}

}  // namespace foldfir
