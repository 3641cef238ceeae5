#include "filterWorkspace.h"

#include <initializer_list>
#include <type_traits>

#include "arrayLibrary.h"
#include "hostConventions.h"
#include "interleave.h"

namespace foldfir {
namespace {

InterleavedComplex* complexOutputBuffer(std::int32_t numSamples, std::int32_t numChannels) {
    return static_cast<InterleavedComplex*>(
        ovCalloc(widened(product32(numSamples, numChannels)), sizeof(InterleavedComplex)));
}

}  // namespace

FilterWorkspace::FilterWorkspace(const ovArray* coeffs, const ovArray* states,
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
    visit(variant(), Precision::Double, [&]<class V>(std::type_identity<V> /*policy*/) {
        if constexpr (hasComplexCoeffs<V>) {
            cplxCoeffs = toInterleaved(coeffs, numCoeffs, 1, threads);
        } else {
            realCoeffs = coeffs->realData;
        }
        if constexpr (hasComplexState<V>) {
            cplxStates = toInterleaved(states, stateLength, numChannels, threads);
        } else {
            // The duplicate stays with the host, which reclaims it when the call returns.
            realStates = ovDuplicateArray(states)->realData;
        }
        if constexpr (hasComplexInputs<V>) {
            cplxInputs = toInterleaved(inputs, numSamples, numChannels, threads);
        } else {
            realInputs = inputs->realData;
        }
        // Every variant with a complex state has complex outputs. The real output buffer stays
        // with the host too. It is had even where the kernel writes into y instead
        // (realOutputsIn), so that the host sees the same calls whatever the call's shapes.
        if constexpr (hasComplexState<V>) {
            cplxOutputs = complexOutputBuffer(numSamples, numChannels);
        } else {
            realOutputs = static_cast<double*>(
                ovCalloc(widened(product32(numSamples, numChannels)), sizeof(double)));
        }
    });
}

FilterWorkspace::~FilterWorkspace() {
    // In this order, each only where the variant staged it: CCC frees all four, CRC all but the
    // input block, RCC all but the coefficients, RRC the state and the output, RRR nothing.
    for (void* buffer : {static_cast<void*>(cplxCoeffs), static_cast<void*>(cplxStates),
                         static_cast<void*>(cplxInputs), static_cast<void*>(cplxOutputs)}) {
        if (buffer != nullptr) {
            ovFree(buffer);
        }
    }
}

Variant FilterWorkspace::variant() const {
    return variantFor(kinds);
}

UnfilledArray FilterWorkspace::makeOutputArray() const {
    return newArray(inputsNumDims, inputsDims, ovDoubleClass, kinds.any());
}

double* FilterWorkspace::realOutputsIn(const UnfilledArray& y) const {
    const bool sameCount =
        static_cast<std::int64_t>(y.count) == static_cast<std::int64_t>(numSamples) * numChannels;
    if (kinds.any() || !sameCount) {
        return nullptr;
    }
    return y.array->realData;
}

void FilterWorkspace::fillOutputs(const UnfilledArray& y, std::size_t first,
                                  std::size_t count) const {
    if (kinds.any()) {
        copyFromInterleaved(cplxOutputs, y, first, count);
    } else {
        copyFromReal(realOutputs, y, first, count);
    }
}

ovArray* FilterWorkspace::makeFinalStateArray() const {
    if (kinds.any()) {
        return fromInterleaved(cplxStates, statesNumDims, statesDims, ovDoubleClass, *copyThreads);
    }
    return fromReal(realStates, statesNumDims, statesDims, ovDoubleClass, *copyThreads);
}

}  // namespace foldfir
