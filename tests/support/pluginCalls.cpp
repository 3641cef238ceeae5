#include "pluginCalls.h"

#include <array>

namespace testing_support {

standin::CallResult callFilter(const standin::Array& coeffs, const standin::Array& block,
                               const standin::Array& states, const standin::Array& tap,
                               int numOutputs) {
    const std::array<const standin::Array*, 4> inputs{&coeffs, &block, &states, &tap};
    return plugin().call(numOutputs, inputs);
}

FilterResult expectedThroughGateway(Variant variant, FilterProblem problem, bool statesAreComplex) {
    // A real operand carries no imaginary part into the kernel; a real state staged as complex
    // gets +0.0 imaginary parts.
    const auto dropImag = [](std::vector<Value>& values) {
        for (Value& v : values) {
            v.im = 0.0;
        }
    };
    const foldfir::OperandKinds kinds = foldfir::operandKindsOf(variant);
    if (!kinds.coeffs) {
        dropImag(problem.coeffs);
    }
    if (!kinds.inputs) {
        dropImag(problem.inputs);
    }
    if (!statesAreComplex) {
        dropImag(problem.states);
    }
    return referenceFilter(variant, problem);
}

standin::CallResult callFilter(const Operands& o, int numOutputs) {
    return callFilter(plugin(), o, numOutputs);
}

std::vector<std::size_t> stagedBufferSizes(Variant variant, foldfir::Precision precision,
                                           std::size_t numCoeffs, std::size_t stateLength,
                                           std::size_t numSamples, std::size_t numChannels) {
    // Complex operands are staged, a complex state with them; its outputs go to a buffer of
    // their own. The all-real variant stages nothing. A complex element is two doubles or two
    // floats.
    const foldfir::OperandKinds kinds = foldfir::operandKindsOf(variant);
    const std::size_t complexBytes = precision == foldfir::Precision::Single ? 8 : 16;
    std::vector<std::size_t> sizes;
    if (kinds.coeffs) {
        sizes.push_back(complexBytes * numCoeffs);
    }
    if (kinds.states) {
        sizes.push_back(complexBytes * stateLength * numChannels);
    }
    if (kinds.inputs) {
        sizes.push_back(complexBytes * numSamples * numChannels);
    }
    if (kinds.states) {
        sizes.push_back(complexBytes * numSamples * numChannels);
    }
    return sizes;
}

}  // namespace testing_support
