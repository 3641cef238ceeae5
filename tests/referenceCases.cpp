// Writes seeded filter cases as JSON, with what the plug-in returns for each through the stand-in
// host's C++ API and what the mod-L reference filter expects, so that another front end (the
// Python package) can check that it hands the plug-in the same operands and reads back the same
// bits.
//
//   reference_cases OUTPUT.json
//
// Every case is written for each of the eight mixes of real and complex coefficients, input block
// and state, in double precision and then in single (its name ending in "/single"). An array's
// elements are written as the hexadecimal digits of their bit patterns, 16 for a double and 8 for
// a float.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pluginCalls.h"
#include "referenceFilter.h"
#include "seededProblems.h"

namespace {

using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::Value;
using testing_support::Variant;

struct Shape {
    const char* name;
    std::uint32_t numCoeffs;
    std::int32_t stateLength;
    std::vector<int> blockDims;  // the first extent is the number of samples
    std::vector<int> stateDims;  // the first extent is the state length
    std::int32_t tapIndex;
    bool specials;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"odd", 5, 5, {7, 1}, {5, 1}, 0, false},
        {"evenShortestState", 6, 5, {13, 3}, {5, 3}, 4, false},
        {"threeDims", 7, 9, {11, 2, 3}, {9, 2, 3}, 8, false},
        {"threeDimsFlatState", 4, 6, {5, 3, 2}, {6, 6}, 2, false},
        {"singleCoefficient", 1, 3, {6, 2}, {3, 2}, 1, false},
        {"onePair", 2, 1, {9, 1}, {1, 1}, 0, false},
        {"specialValues", 9, 10, {40, 2}, {10, 2}, 3, true},
        {"emptyBlock", 3, 3, {0, 2}, {3, 2}, 2, false},
        {"long", 33, 33, {200, 2}, {33, 2}, 0, false},
    };
    return all;
}

// A single precision value is a float held as a double, and written as that float's bits.
void writeBits(std::ostream& out, double v, foldfir::Precision precision) {
    char text[20];
    if (precision == foldfir::Precision::Single) {
        std::snprintf(
            text, sizeof text, "%08lx",
            static_cast<unsigned long>(std::bit_cast<std::uint32_t>(static_cast<float>(v))));
    } else {
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    }
    out << '"' << text << '"';
}

void writeDims(std::ostream& out, const std::vector<int>& dims) {
    out << '[';
    for (std::size_t k = 0; k < dims.size(); ++k) {
        out << (k == 0 ? "" : ",") << dims[k];
    }
    out << ']';
}

void writePart(std::ostream& out, const std::vector<Value>& values, bool imaginary,
               foldfir::Precision precision) {
    out << '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
        out << (k == 0 ? "" : ",");
        writeBits(out, imaginary ? values[k].im : values[k].re, precision);
    }
    out << ']';
}

// {"dims": [...], "re": [...], "im": [...] or null}
void writeArray(std::ostream& out, const std::vector<int>& dims, const std::vector<Value>& values,
                bool complex, foldfir::Precision precision) {
    out << "{\"dims\":";
    writeDims(out, dims);
    out << ",\"re\":";
    writePart(out, values, false, precision);
    out << ",\"im\":";
    if (complex) {
        writePart(out, values, true, precision);
    } else {
        out << "null";
    }
    out << '}';
}

void writeArray(std::ostream& out, const standin::Array& array) {
    writeArray(out, array.dims(), testing_support::valuesOf(array), array.isComplex(),
               testing_support::precisionOf(array));
}

// One case: its operands, the plug-in's outputs through the C++ API ("host") and the reference
// filter's ("reference").
void writeCase(std::ostream& out, testing_support::SeededBits& bits, const Shape& shape,
               foldfir::Precision precision, bool coeffsComplex, bool blockComplex,
               bool stateComplex) {
    const Variant variant = foldfir::variantFor({coeffsComplex, blockComplex, stateComplex});
    const auto numSamples = static_cast<std::uint32_t>(shape.blockDims.front());
    const auto numChannels = static_cast<std::uint32_t>(
        standin::extentProduct(std::span(shape.blockDims).subspan(1)).value());
    const FilterProblem problem = testing_support::randomProblem(
        bits, variant, shape.numCoeffs, shape.stateLength, numSamples, numChannels, shape.tapIndex,
        testing_support::ValueMix{.specials = shape.specials, .precision = precision});

    const std::vector<int> coeffDims{static_cast<int>(shape.numCoeffs), 1};
    const standin::Array coeffs =
        testing_support::makeArray(coeffDims, problem.coeffs, coeffsComplex, precision);
    const standin::Array block =
        testing_support::makeArray(shape.blockDims, problem.inputs, blockComplex, precision);
    const standin::Array states =
        testing_support::makeArray(shape.stateDims, problem.states, stateComplex, precision);
    const standin::Array tap = testing_support::makeScalar(shape.tapIndex);
    const standin::CallResult call = testing_support::callFilter(coeffs, block, states, tap);
    if (!call.ok()) {
        throw std::runtime_error(std::string(shape.name) + ": " + call.error->identifier + ": " +
                                 call.error->message);
    }
    const FilterResult expected =
        testing_support::expectedThroughGateway(variant, problem, stateComplex);
    const bool complexResult = variant != Variant::RRR;

    out << "{\"name\":\"" << shape.name << '/' << (coeffsComplex ? 'C' : 'R')
        << (blockComplex ? 'C' : 'R') << (stateComplex ? 'C' : 'R')
        << (precision == foldfir::Precision::Single ? "/single" : "") << "\",\"precision\":\""
        << foldfir::precisionName(precision) << "\",\"variant\":\"" << foldfir::variantName(variant)
        << "\",\"b\":";
    writeArray(out, coeffs);
    out << ",\"x\":";
    writeArray(out, block);
    out << ",\"zi\":";
    writeArray(out, states);
    out << ",\"tap\":" << shape.tapIndex << ",\"host\":{\"y\":";
    writeArray(out, call.outputs[0]);
    out << ",\"zf\":";
    writeArray(out, call.outputs[1]);
    out << ",\"tap\":" << static_cast<long long>(call.outputs[2].real().at(0))
        << "},\"reference\":{\"y\":";
    writeArray(out, shape.blockDims, expected.outputs, complexResult, precision);
    out << ",\"zf\":";
    writeArray(out, shape.stateDims, expected.states, complexResult, precision);
    out << ",\"tap\":" << expected.tapIndex << "}}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: reference_cases OUTPUT.json\n";
        return 2;
    }
    try {
        std::ofstream out(argv[1], std::ios::binary);
        testing_support::SeededBits bits(20240611);
        out << "{\"cases\":[";
        bool first = true;
        for (const foldfir::Precision precision : foldfir::allPrecisions) {
            for (const Shape& shape : shapes()) {
                for (int mix = 0; mix < 8; ++mix) {
                    out << (first ? "\n" : ",\n");
                    writeCase(out, bits, shape, precision, (mix & 4) != 0, (mix & 2) != 0,
                              (mix & 1) != 0);
                    first = false;
                }
            }
        }
        out << "\n]}\n";
        if (!out.flush()) {
            std::cerr << "reference_cases: cannot write " << argv[1] << "\n";
            return 1;
        }
    } catch (const std::exception& failure) {
        std::cerr << "reference_cases: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
