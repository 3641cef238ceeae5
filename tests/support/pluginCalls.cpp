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

FilterResult expectedThroughGateway(Kind kind, FilterProblem problem, bool statesAreComplex) {
    // A real operand carries no imaginary part into the kernel; a real state staged as complex
    // gets +0.0 imaginary parts.
    const auto dropImag = [](std::vector<Value>& values) {
        for (Value& v : values) {
            v.im = 0.0;
        }
    };
    if (!coeffsComplex(kind)) {
        dropImag(problem.coeffs);
    }
    if (!inputsComplex(kind)) {
        dropImag(problem.inputs);
    }
    if (!statesAreComplex) {
        dropImag(problem.states);
    }
    return referenceFilter(kind, problem);
}

}  // namespace testing_support
