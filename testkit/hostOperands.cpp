/*
 * Turns a problem into the four arrays of a plug-in call and the returned arrays back into plain
 * values. operandsOf builds the operands, callFilter passes them on in a fixed order, and resultOf
 * reads the outputs by position. Precision travels as the arrays' element type: makeArray sets it
 * from the problem, and valuesOf looks it up through precisionOf to choose the matching accessors.
 */
#include "hostOperands.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace testing_support {

const standin::Plugin& plugin() {
    // Initialised on the first call, even when several threads arrive at once; later calls return
    // the same object. Should loading throw, the next call tries again.
    static const standin::Plugin loaded = standin::Plugin::load(standin::defaultPluginPath());
    return loaded;
}

namespace {

// The values' real parts and, when complex, their imaginary parts, as Real.
template <class Real>
standin::Array arrayOf(const std::vector<int>& dims, const std::vector<Value>& values,
                       bool complex) {
    std::vector<Real> re;
    std::vector<Real> im;
    re.reserve(values.size());
    im.reserve(complex ? values.size() : 0);
    for (const Value& v : values) {
        re.push_back(static_cast<Real>(v.re));
        if (complex) {
            im.push_back(static_cast<Real>(v.im));
        }
    }
    // Chosen at compile time, so that each element type meets only the factories for its own
    // vectors. For a real array, im is still empty here and goes unused.
    if constexpr (std::is_same_v<Real, float>) {
        return complex ? standin::Array::complexSingle(dims, re, im)
                       : standin::Array::realSingle(dims, re);
    } else {
        return complex ? standin::Array::complex(dims, re, im) : standin::Array::real(dims, re);
    }
}

template <class Real>
std::vector<Value> valuesFrom(const std::vector<Real>& re, const std::vector<Real>& im) {
    std::vector<Value> values(re.size());
    for (std::size_t e = 0; e < re.size(); ++e) {
        // An empty im means real data and must not be indexed; its values get +0.0.
        values[e] = {re[e], im.empty() ? 0.0 : im[e]};
    }
    return values;
}

}  // namespace

standin::Array makeArray(const std::vector<int>& dims, const std::vector<Value>& values,
                         bool complex, foldfir::Precision precision) {
    return precision == foldfir::Precision::Single ? arrayOf<float>(dims, values, complex)
                                                   : arrayOf<double>(dims, values, complex);
}

// The tap is double even in a single-precision problem. The braces give the address of the one
// element and the length 1.
standin::Array makeScalar(double value) {
    return standin::Array::real({1, 1}, {&value, 1});
}

std::vector<Value> valuesOf(const standin::Array& array) {
    if (precisionOf(array) == foldfir::Precision::Single) {
        return valuesFrom(array.realFloats(), array.imagFloats());
    }
    return valuesFrom(array.real(), array.imag());
}

foldfir::Precision precisionOf(const standin::Array& array) {
    return array.classId() == ovSingleClass ? foldfir::Precision::Single
                                            : foldfir::Precision::Double;
}

// The first three letters follow the operands, not the variant, so the two halves can differ:
// complex coefficients alone, served by CRC, give "CRR as CRC".
std::string mixName(const OperandMix& mix) {
    return std::string(mix.coeffs ? "C" : "R") + (mix.inputs ? "C" : "R") +
           (mix.states ? "C" : "R") + " as " + foldfir::variantName(mix.variant);
}

// The dims only shape the block and the state; their elements keep the problem's order. Each dims
// product should therefore match the number of values it describes.
Operands operandsOf(const FilterProblem& p, const OperandMix& mix,
                    const std::vector<int>& blockDims, const std::vector<int>& stateDims) {
    return {makeArray({static_cast<int>(p.coeffs.size()), 1}, p.coeffs, mix.coeffs, p.precision),
            makeArray(blockDims, p.inputs, mix.inputs, p.precision),
            makeArray(stateDims, p.states, mix.states, p.precision), makeScalar(p.tapIndex)};
}

Operands operandsOf(const FilterProblem& p, const OperandMix& mix) {
    return operandsOf(p, mix, {static_cast<int>(p.numSamples), static_cast<int>(p.numChannels)},
                      {p.stateLength, static_cast<int>(p.numChannels)});
}

// The list holds pointers into o, so o must stay alive and unchanged during the call.
standin::CallResult callFilter(const standin::Plugin& plugin, const Operands& o, int numOutputs) {
    const std::array<const standin::Array*, 4> inputs{&o.coeffs, &o.block, &o.states, &o.tap};
    return plugin.call(numOutputs, inputs);
}

// Needs a call that returned three outputs: at() throws std::out_of_range if one is absent or the
// tap array is empty. The tap comes back as a double and is cast to an integer.
FilterResult resultOf(const standin::CallResult& r) {
    return {valuesOf(r.outputs.at(0)), valuesOf(r.outputs.at(1)),
            static_cast<std::int32_t>(r.outputs.at(2).real().at(0))};
}

}  // namespace testing_support
