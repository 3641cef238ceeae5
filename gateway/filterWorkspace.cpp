#include "filterWorkspace.h"

#include <initializer_list>
#include <type_traits>

#include "arrayLibrary.h"
#include "hostConventions.h"
#include "interleave.h"

namespace foldfir {
namespace {

// A zero-filled buffer of numSamples x numChannels elements of type T from the host's allocator.
template <class T>
T* outputBuffer(std::int32_t numSamples, std::int32_t numChannels) {
    return static_cast<T*>(ovCalloc(widened(product32(numSamples, numChannels)), sizeof(T)));
}

}  // namespace

template <class Real>
FilterWorkspace<Real>::FilterWorkspace(const ovArray* coeffs, const ovArray* states,
                                       const ovArray* inputs, const OperandKinds& operandKinds,
                                       const CopyThreads& threads)
    : kinds(operandKinds), copyThreads(&threads) {
    numCoeffs = low32(ovGetNumberOfElements(coeffs));

    numSamples = low32(ovGetM(inputs));
    numChannels = low32(ovGetN(inputs));
    inputsNumDims = inputs->numDims;
    inputsDims = ovGetDimensions_700(inputs);

    stateLength = low32(ovGetM(states));
    statesNumDims = states->numDims;
    statesDims = ovGetDimensions_700(states);

    // In the order coefficients, state, input block, outputs. Real coefficients and real input
    // samples are read in place; the state is always copied, because the kernel updates it.
    withPolicy([&]<class V>(std::type_identity<V> /*policy*/) {
        if constexpr (hasComplexCoeffs<V>) {
            cplxCoeffs = toInterleaved<Real>(coeffs, numCoeffs, 1, threads);
        } else {
            realCoeffs = ovPartsOf<Real>(coeffs->realData);
        }
        if constexpr (hasComplexState<V>) {
            cplxStates = toInterleaved<Real>(states, stateLength, numChannels, threads);
        } else {
            // The duplicate stays with the host, which reclaims it when the call returns.
            realStates = ovPartsOf<Real>(ovDuplicateArray(states)->realData);
        }
        if constexpr (hasComplexInputs<V>) {
            cplxInputs = toInterleaved<Real>(inputs, numSamples, numChannels, threads);
        } else {
            realInputs = ovPartsOf<Real>(inputs->realData);
        }
        // Every variant with a complex state has complex outputs. The real output buffer stays
        // with the host too. It is had even where the kernel writes into y instead
        // (realOutputsIn), so that the host sees the same calls whatever the call's shapes.
        if constexpr (hasComplexState<V>) {
            cplxOutputs = outputBuffer<Complex>(numSamples, numChannels);
        } else {
            realOutputs = outputBuffer<Real>(numSamples, numChannels);
        }
    });
}

template <class Real>
FilterWorkspace<Real>::~FilterWorkspace() {
    // In this order, each only where the variant staged it: CCC frees all four, CRC all but the
    // input block, RCC all but the coefficients, RRC the state and the output, RRR nothing.
    for (void* buffer : {static_cast<void*>(cplxCoeffs), static_cast<void*>(cplxStates),
                         static_cast<void*>(cplxInputs), static_cast<void*>(cplxOutputs)}) {
        if (buffer != nullptr) {
            ovFree(buffer);
        }
    }
}

template <class Real>
Variant FilterWorkspace<Real>::variant() const {
    return variantFor(kinds);
}

template <class Real>
UnfilledArray FilterWorkspace<Real>::makeOutputArray() const {
    return newArray(inputsNumDims, inputsDims, ovClassOf<Real>, kinds.any());
}

template <class Real>
Real* FilterWorkspace<Real>::realOutputsIn(const UnfilledArray& y) const {
    const bool sameCount =
        static_cast<std::int64_t>(y.count) == static_cast<std::int64_t>(numSamples) * numChannels;
    if (kinds.any() || !sameCount) {
        return nullptr;
    }
    return ovPartsOf<Real>(y.array->realData);
}

template <class Real>
void FilterWorkspace<Real>::fillOutputs(const UnfilledArray& y, std::size_t first,
                                        std::size_t count) const {
    if (kinds.any()) {
        copyFromInterleaved(cplxOutputs, y, first, count);
    } else {
        copyFromReal(realOutputs, y, first, count);
    }
}

template <class Real>
ovArray* FilterWorkspace<Real>::makeFinalStateArray() const {
    if (kinds.any()) {
        return fromInterleaved(cplxStates, statesNumDims, statesDims, *copyThreads);
    }
    return fromReal(realStates, statesNumDims, statesDims, *copyThreads);
}

template struct FilterWorkspace<double>;
template struct FilterWorkspace<float>;

}  // namespace foldfir
