#include "pluginCalls.h"

namespace testing_support {

const standin::Plugin& plugin() {
    static const standin::Plugin loaded = standin::Plugin::load(standin::defaultPluginPath());
    return loaded;
}

standin::Array makeArray(const std::vector<int>& dims, const std::vector<Value>& values,
                         bool complex) {
    std::vector<double> re;
    std::vector<double> im;
    for (const Value& v : values) {
        re.push_back(v.re);
        im.push_back(v.im);
    }
    return complex ? standin::Array::complex(dims, re, im) : standin::Array::real(dims, re);
}

standin::Array makeScalar(double value) {
    return standin::Array::real({1, 1}, {&value, 1});
}

std::vector<Value> valuesOf(const standin::Array& array) {
    const std::vector<double> re = array.real();
    const std::vector<double> im = array.imag();
    std::vector<Value> values(re.size());
    for (std::size_t e = 0; e < re.size(); ++e) {
        values[e] = {re[e], im.empty() ? 0.0 : im[e]};
    }
    return values;
}

standin::CallResult callFilter(const standin::Array& coeffs, const standin::Array& block,
                               const standin::Array& states, const standin::Array& tap,
                               int numOutputs) {
    const standin::Array* inputs[] = {&coeffs, &block, &states, &tap};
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

std::string mixName(const OperandMix& mix) {
    return std::string(mix.coeffs ? "C" : "R") + (mix.inputs ? "C" : "R") +
           (mix.states ? "C" : "R") + " as " + foldfir::variantName(mix.variant);
}

Operands operandsOf(const FilterProblem& p, const OperandMix& mix,
                    const std::vector<int>& blockDims, const std::vector<int>& stateDims) {
    return {makeArray({static_cast<int>(p.coeffs.size()), 1}, p.coeffs, mix.coeffs),
            makeArray(blockDims, p.inputs, mix.inputs), makeArray(stateDims, p.states, mix.states),
            makeScalar(p.tapIndex)};
}

Operands operandsOf(const FilterProblem& p, const OperandMix& mix) {
    return operandsOf(p, mix, {static_cast<int>(p.numSamples), static_cast<int>(p.numChannels)},
                      {p.stateLength, static_cast<int>(p.numChannels)});
}

standin::CallResult callFilter(const Operands& o, int numOutputs) {
    return callFilter(o.coeffs, o.block, o.states, o.tap, numOutputs);
}

FilterResult resultOf(const standin::CallResult& r) {
    return {valuesOf(r.outputs.at(0)), valuesOf(r.outputs.at(1)),
            static_cast<std::int32_t>(r.outputs.at(2).real().at(0))};
}

std::vector<std::size_t> stagedBufferSizes(Variant variant, std::size_t numCoeffs,
                                           std::size_t stateLength, std::size_t numSamples,
                                           std::size_t numChannels) {
    // Complex operands are staged, a complex state with them; its outputs go to a buffer of
    // their own. The all-real variant stages nothing.
    const foldfir::OperandKinds kinds = foldfir::operandKindsOf(variant);
    std::vector<std::size_t> sizes;
    if (kinds.coeffs) {
        sizes.push_back(16 * numCoeffs);
    }
    if (kinds.states) {
        sizes.push_back(16 * stateLength * numChannels);
    }
    if (kinds.inputs) {
        sizes.push_back(16 * numSamples * numChannels);
    }
    if (kinds.states) {
        sizes.push_back(16 * numSamples * numChannels);
    }
    return sizes;
}

}  // namespace testing_support
