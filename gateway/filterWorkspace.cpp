#include "filterWorkspace.h"

#include <initializer_list>

#include "arrayLibrary.h"
#include "hostRecord.h"
#include "interleave.h"

namespace foldfir {
namespace {

InterleavedComplex* complexOutputBuffer(std::int32_t numSamples, std::int32_t numChannels) {
    return static_cast<InterleavedComplex*>(
        ovCalloc(widened(elementCount(numSamples, numChannels)), sizeof(InterleavedComplex)));
}

}  // namespace

FilterWorkspace::FilterWorkspace(const ovArray* coeffs, const ovArray* states,
                                 const ovArray* inputs, int coeffsKind, int statesKind) {
    numCoeffs = low32(ovGetNumberOfElements(coeffs));

    numSamples = low32(ovGetM(inputs));
    numChannels = low32(ovGetN(inputs));
    inputsNumDims = inputs->numDims;
    inputsDims = ovGetDimensions_700(inputs);

    stateLength = low32(ovGetM(states));
    statesNumDims = states->numDims;
    statesDims = ovGetDimensions_700(states);

    coeffsAreComplex = coeffsKind;
    statesAreComplex = statesKind;
    inputsAreComplex = isComplex(inputs) ? 1 : 0;
    anyComplex = (coeffsAreComplex | inputsAreComplex | statesAreComplex) != 0 ? 1 : 0;

    // Real coefficients and real input samples are read in place; the state is always copied,
    // because the kernel updates it.
    switch (variant()) {
        case Variant::CCC:
            cplxCoeffs = toInterleaved(coeffs, numCoeffs, 1);
            cplxStates = toInterleaved(states, stateLength, numChannels);
            cplxInputs = toInterleaved(inputs, numSamples, numChannels);
            cplxOutputs = complexOutputBuffer(numSamples, numChannels);
            break;
        case Variant::CRC:
            cplxCoeffs = toInterleaved(coeffs, numCoeffs, 1);
            cplxStates = toInterleaved(states, stateLength, numChannels);
            realInputs = inputs->realData;
            cplxOutputs = complexOutputBuffer(numSamples, numChannels);
            break;
        case Variant::RCC:
            realCoeffs = coeffs->realData;
            cplxStates = toInterleaved(states, stateLength, numChannels);
            cplxInputs = toInterleaved(inputs, numSamples, numChannels);
            cplxOutputs = complexOutputBuffer(numSamples, numChannels);
            break;
        case Variant::RRC:
            realCoeffs = coeffs->realData;
            cplxStates = toInterleaved(states, stateLength, numChannels);
            realInputs = inputs->realData;
            cplxOutputs = complexOutputBuffer(numSamples, numChannels);
            break;
        case Variant::RRR:
            realCoeffs = coeffs->realData;
            // The duplicate and the output buffer stay with the host, which reclaims them when
            // the call returns.
            realStates = ovDuplicateArray(states)->realData;
            realInputs = inputs->realData;
            realOutputs = static_cast<double*>(
                ovCalloc(widened(elementCount(numSamples, numChannels)), sizeof(double)));
            break;
    }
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
    return selectVariant(coeffsAreComplex, inputsAreComplex, statesAreComplex);
}

ovArray* FilterWorkspace::makeOutputArray(int outputClass) const {
    if (anyComplex == 1) {
        return fromInterleaved(cplxOutputs, inputsNumDims, inputsDims, outputClass);
    }
    return fromReal(realOutputs, inputsNumDims, inputsDims, outputClass);
}

ovArray* FilterWorkspace::makeFinalStateArray(int outputClass) const {
    if (anyComplex == 1) {
        return fromInterleaved(cplxStates, statesNumDims, statesDims, outputClass);
    }
    return fromReal(realStates, statesNumDims, statesDims, outputClass);
}

}  // namespace foldfir
