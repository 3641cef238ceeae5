#include "hostOperands.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace testing_support {

const standin::Plugin& plugin() {
    static const standin::Plugin loaded = standin::Plugin::load(standin::defaultPluginPath());
    return loaded;
}

standin::Array makeArray(const std::vector<int>& dims, const std::vector<Value>& values,
                         bool complex) {
    std::vector<double> re;
    std::vector<double> im;
    re.reserve(values.size());
    im.reserve(complex ? values.size() : 0);
    for (const Value& v : values) {
        re.push_back(v.re);
        if (complex) {
            im.push_back(v.im);
        }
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

standin::CallResult callFilter(const standin::Plugin& plugin, const Operands& o, int numOutputs) {
    const std::array<const standin::Array*, 4> inputs{&o.coeffs, &o.block, &o.states, &o.tap};
    return plugin.call(numOutputs, inputs);
}

FilterResult resultOf(const standin::CallResult& r) {
    return {valuesOf(r.outputs.at(0)), valuesOf(r.outputs.at(1)),
            static_cast<std::int32_t>(r.outputs.at(2).real().at(0))};
}

}  // namespace testing_support
