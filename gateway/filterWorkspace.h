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

// Real is the element type of the call's arrays: double or float.
template <class Real>
struct FilterWorkspace {
    using Complex = InterleavedComplexOf<Real>;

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
    // f(std::type_identity<Policy>{}) for the policy of the variant in the arrays' precision.
    template <class F>
    void withPolicy(F&& f) const {
        visit(variant(), precisionOf<Real>, [&f]<class V>(std::type_identity<V> policy) {
            // Every policy is instantiated here; only those of this precision can be visited.
            if constexpr (std::is_same_v<typename V::Real, Real>) {
                f(policy);
            }
        });
    }
    // y, with the input block's shape and the operands' class, complex when any operand is;
    // created before the kernel runs and filled by fillOutputs as the kernel finishes its
    // outputs, or by the kernel itself (realOutputsIn).
    UnfilledArray makeOutputArray() const;
    // y's real data when the kernel may write its outputs there instead of into the output
    // buffer: y real and exactly as many as the outputs; nullptr otherwise.
    Real* realOutputsIn(const UnfilledArray& y) const;
    // Elements [first, first + count) of y from the output buffer. Runs on any thread.
    void fillOutputs(const UnfilledArray& y, std::size_t first, std::size_t count) const;
    // zf, with the state input's shape and the operands' class; complex when any operand is.
    ovArray* makeFinalStateArray() const;

    OperandKinds kinds;
    Complex* cplxInputs = nullptr;
    Complex* cplxOutputs = nullptr;
    Complex* cplxCoeffs = nullptr;
    Complex* cplxStates = nullptr;
    const Real* realInputs = nullptr;
    Real* realOutputs = nullptr;
    const Real* realCoeffs = nullptr;
    Real* realStates = nullptr;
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
// real buffer for real elements, the interleaved one for complex elements.
template <class T, class Complex, class Real>
auto* bufferOf(Complex* cplx, Real* real) {
    if constexpr (std::is_floating_point_v<std::remove_const_t<T>>) {
        return real;
    } else {
        return cplx;
    }
}

}  // namespace foldfir
