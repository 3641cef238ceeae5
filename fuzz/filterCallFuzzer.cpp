// Fuzz target: one plug-in call through the stand-in host per input. The bytes choose the number of
// inputs and outputs, each operand's class, kind (real, complex, complex flag without imaginary
// data) and shape (up to four dimensions, now and then an empty block with billions of channels),
// the tapIndex value and the data. Every call must either raise the error the call's first broken
// rule calls for, having allocated nothing, or return the reference filter's results bit for bit
// (any NaN matching any NaN), having freed exactly what it staged; the inputs must come back
// unchanged and the host's live blocks and arrays where they were. Anything else aborts.
//
// The bytes are read front to back; once they run out every further byte reads as 0 and every
// further value as +0.0. In order:
//   inputs    1 byte: below 0xF0 four inputs, else (byte & 7) inputs
//   outputs   1 byte: below 0xF0 (byte & 3) outputs, else 4 + (byte & 1)
//   N         1 byte: byte % 41 coefficients
//   M         1 byte: byte % 24 samples
//   channels  1 byte: byte % 7 channels, laid out by (byte / 7) % 4 (see blockDims)
//   L         1 byte: below 192 the shortest valid state length for N plus byte % 6, else byte % 48
//   state     1 byte: the state's layout, byte % 8 (see stateDims)
//   coeffs    1 byte: the coefficients' layout, byte % 4
//   tap dims  1 byte: below 0xF0 1x1, else one of four other shapes
//   kinds     4 bytes, coefficients, block, state, tapIndex: below 0xE8 double, else another
//             class; byte % 3 picks real, complex, or the complex flag without imaginary data
//   tapIndex  1 byte for its kind, then what that kind reads (see tapValue)
//   huge      1 byte: from 0xF8 two more bytes replace the block by an empty one with very many
//             channels and choose a state for it (see makeHuge)
//   data      the values of the double operands in turn (coefficients, block, state, then the
//             tapIndex input's elements after its first), real parts then imaginary parts, each
//             value one byte (small numbers, specials) or nine (a raw double); then the bytes of
//             the operands of other classes and of extra inputs
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "bitCompare.h"
#include "pluginCalls.h"
#include "randomProblems.h"
#include "referenceFilter.h"
#include "standinHost.h"

namespace {

using standin::Array;
using standin::ArrayClass;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::Value;
using testing_support::Variant;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "filterCallFuzzer: %s\n", what.c_str());
    std::abort();
}

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool exhausted() const { return position_ >= size_; }
    std::uint8_t byte() { return exhausted() ? 0 : data_[position_++]; }
    double rawDouble() {
        std::uint64_t bits = 0;
        for (int b = 0; b < 8; ++b) {
            bits |= std::uint64_t{byte()} << (8 * b);
        }
        return std::bit_cast<double>(bits);
    }
    // A data value: mostly small numbers in eighths, now and then a special or a raw double.
    double value() {
        if (exhausted()) {
            return 0.0;
        }
        const std::uint8_t v = byte();
        if (v < 0xC0) {
            return (static_cast<int>(v) - 0x60) / 8.0;
        }
        if (v < 0xF0) {
            const double specials[] = {0.0,
                                       -0.0,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::denorm_min(),
                                       -std::numeric_limits<double>::denorm_min() * 5,
                                       std::numeric_limits<double>::max(),
                                       -std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::min(),
                                       1e-300,
                                       1e300,
                                       0.1,
                                       -1.0 / 3.0,
                                       1.0 + std::numeric_limits<double>::epsilon()};
            return specials[v % std::size(specials)];
        }
        return rawDouble();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

enum class Complexity { real, complex, flagWithoutImag };

struct OperandPlan {
    std::vector<int> dims;
    ArrayClass arrayClass = ArrayClass::doubleClass;
    Complexity complexity = Complexity::real;
};

std::size_t countOf(const std::vector<int>& dims) {
    return dims.empty() ? 0 : standin::extentProduct(dims).value();
}

// The product of the dimensions after the first: the channels of a block, or of a state's rows.
std::size_t channelsOf(const std::vector<int>& dims) {
    return dims.empty() ? 0 : standin::extentProduct(std::span(dims).subspan(1)).value();
}

std::vector<int> blockDims(int numSamples, std::uint8_t layout) {
    const int channels = layout % 7;
    switch ((layout / 7) % 4) {
        case 0:
            return {numSamples, channels};
        case 1:
            return {numSamples, channels, 1};
        case 2:
            return channels % 2 == 0 && channels > 0 ? std::vector<int>{numSamples, 2, channels / 2}
                                                     : std::vector<int>{numSamples, 1, channels};
        default:
            return channels == 1 ? std::vector<int>{numSamples}
                                 : std::vector<int>{numSamples, 1, channels, 1};
    }
}

std::vector<int> stateDims(int stateLength, int channels, std::uint8_t layout) {
    switch (layout % 8) {
        case 0:
        case 1:
            return {stateLength, channels};
        case 2:
            return {stateLength, 1, channels};
        case 3:
            return channels % 3 == 0 && channels > 0
                       ? std::vector<int>{stateLength, channels / 3, 3}
                       : std::vector<int>{stateLength, channels, 1, 1};
        case 4:
            return channels == 1 ? std::vector<int>{stateLength}
                                 : std::vector<int>{stateLength, channels};
        case 5:
            return {stateLength, channels + 1};
        case 6:
            return {stateLength, channels > 0 ? channels - 1 : 1};
        default:
            return {stateLength * channels};
    }
}

std::vector<int> coeffDims(int numCoeffs, std::uint8_t layout) {
    switch (layout % 4) {
        case 0:
            return {numCoeffs, 1};
        case 1:
            return {1, numCoeffs};
        case 2:
            return {numCoeffs};
        default:
            return {1, 1, numCoeffs};
    }
}

std::vector<int> tapDims(std::uint8_t layout) {
    if (layout < 0xF0) {
        return {1, 1};
    }
    const std::vector<int> others[] = {{0, 0}, {1, 0}, {1, 2}, {2, 1, 1}};
    return others[layout % 4];
}

void readKind(ByteReader& in, OperandPlan& plan) {
    const std::uint8_t k = in.byte();
    const ArrayClass others[] = {ArrayClass::logical,     ArrayClass::character,
                                 ArrayClass::singleClass, ArrayClass::int8,
                                 ArrayClass::uint32,      ArrayClass::int64};
    plan.arrayClass = k < 0xE8 ? ArrayClass::doubleClass : others[(k - 0xE8) % std::size(others)];
    plan.complexity = static_cast<Complexity>(k % 3);
    if (plan.arrayClass != ArrayClass::doubleClass &&
        plan.complexity == Complexity::flagWithoutImag) {
        plan.complexity = Complexity::complex;
    }
}

double tapValue(ByteReader& in, int stateLength) {
    const int length = stateLength > 0 ? stateLength : 1;
    const std::uint8_t kind = in.byte();
    const double fractions[] = {0.0, 0.25, 0.5, 0.999};
    switch (kind % 10) {
        case 0:
        case 1:
        case 2:
            return in.byte() % length;
        case 3:
            return in.byte() % length + fractions[in.byte() % 4];
        case 4:
            return -fractions[in.byte() % 4];
        case 5:
            return stateLength + fractions[in.byte() % 4];
        case 6:
            return -1.0 - fractions[in.byte() % 4];
        case 7: {
            const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       2147483648.0,
                                       2147483647.0,
                                       -2147483648.0,
                                       -2147483649.0,
                                       std::nextafter(2147483648.0, 0.0),
                                       std::nextafter(-2147483649.0, 0.0),
                                       1e300,
                                       -1e300,
                                       std::numeric_limits<double>::denorm_min(),
                                       -0.0};
            return specials[in.byte() % std::size(specials)];
        }
        case 8:
            return in.rawDouble();
        default:
            return static_cast<int>(in.byte() % 56) - 5;
    }
}

// Empty blocks whose channel count is near or beyond 32 bits, and states to go with them.
void makeHuge(ByteReader& in, OperandPlan& block, OperandPlan& state) {
    const std::vector<int> blocks[] = {{0, 65536, 65536},
                                       {0, 2147483647},
                                       {0, 65536, 32768},
                                       {0, 3, 715827883},
                                       {0, 46341, 46341}};
    const std::vector<int> states[] = {{0, 0}, {1, 0}, {0, 65536, 65536}, {2, 0}};
    block.dims = blocks[in.byte() % std::size(blocks)];
    state.dims = states[in.byte() % std::size(states)];
}

// The rules of a call, in the order the plug-in applies them: the identifier of the first one the
// call breaks, or "" when it breaks none. Sizes are taken wide, so nothing here wraps.
std::string firstBrokenRule(int numInputs, int numOutputs, const OperandPlan* plans, double tap) {
    using Wide = unsigned __int128;
    constexpr Wide int32Max = 2147483647;
    if (numInputs < 4) {
        return "foldfir:numInputs";
    }
    if (numOutputs > 3) {
        return "foldfir:numOutputs";
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (plans[slot].arrayClass != ArrayClass::doubleClass) {
            return "foldfir:notDouble";
        }
    }
    if (countOf(plans[3].dims) == 0) {
        return "foldfir:emptyTapIndex";
    }
    const double truncated = std::trunc(tap);
    if (std::isnan(tap) || truncated < -2147483648.0 || truncated > 2147483647.0) {
        return "foldfir:tapIndexValue";
    }
    const Wide numCoeffs = countOf(plans[0].dims);
    if (numCoeffs == 0) {
        return "foldfir:noCoefficients";
    }
    const Wide numSamples = static_cast<Wide>(plans[1].dims[0]);
    const Wide numChannels = channelsOf(plans[1].dims);
    const Wide stateLength = static_cast<Wide>(plans[2].dims[0]);
    if (numCoeffs > int32Max || numSamples * numChannels > int32Max ||
        stateLength * numChannels > int32Max || numChannels > int32Max) {
        return "foldfir:sizeTooLarge";
    }
    if (static_cast<Wide>(countOf(plans[2].dims)) != stateLength * numChannels) {
        return "foldfir:stateSize";
    }
    if (numCoeffs > 1 && numSamples > 0 && numChannels > 0) {
        if (truncated < 0 || static_cast<Wide>(truncated) >= stateLength) {
            return "foldfir:tapIndexRange";
        }
        if (stateLength + 1 < 2 * (numCoeffs / 2)) {
            return "foldfir:stateTooShort";
        }
    }
    return "";
}

struct Operand {
    Array array;
    std::vector<Value> values;  // double arrays: what they hold (imaginary parts 0 when real)
    std::vector<unsigned char> realBytes;
    std::vector<unsigned char> imagBytes;
};

// Records both parts' bytes of an array, to tell whether a call changed it.
void recordBytes(Operand& o) {
    const std::size_t bytes = o.array.numElements() * o.array.elementSize();
    const auto* re = reinterpret_cast<const unsigned char*>(o.array.get()->realData);
    o.realBytes.assign(re, re + bytes);
    o.imagBytes.clear();
    if (const double* im = o.array.get()->imagData) {
        const auto* imBytes = reinterpret_cast<const unsigned char*>(im);
        o.imagBytes.assign(imBytes, imBytes + bytes);
    }
}

bool sameBytes(const double* part, const std::vector<unsigned char>& recorded) {
    return recorded.empty() || std::memcmp(part, recorded.data(), recorded.size()) == 0;
}

bool unchanged(const Operand& o) {
    const std::size_t bytes = o.array.numElements() * o.array.elementSize();
    const double* im = o.array.get()->imagData;
    return bytes == o.realBytes.size() && sameBytes(o.array.get()->realData, o.realBytes) &&
           (im == nullptr ? o.imagBytes.empty()
                          : o.imagBytes.size() == bytes && sameBytes(im, o.imagBytes));
}

Operand makeOperand(const OperandPlan& plan, ByteReader& in, bool isTap, double tap) {
    const bool complex = plan.complexity == Complexity::complex;
    Operand o{Array::ofClass(plan.arrayClass, plan.dims, complex), {}, {}, {}};
    const std::size_t count = o.array.numElements();
    if (plan.arrayClass == ArrayClass::doubleClass) {
        double* re = o.array.get()->realData;
        double* im = o.array.get()->imagData;
        o.values.resize(count);
        for (std::size_t e = 0; e < count; ++e) {
            re[e] = isTap && e == 0 ? tap : in.value();
            o.values[e].re = re[e];
        }
        if (complex) {
            for (std::size_t e = 0; e < count; ++e) {
                im[e] = in.value();
                o.values[e].im = im[e];
            }
        }
        if (plan.complexity == Complexity::flagWithoutImag) {
            o.array.get()->flags |= ovComplexFlag;
        }
    }
    return o;
}

void fillOtherClass(Operand& o, ByteReader& in) {
    const std::size_t bytes = o.array.numElements() * o.array.elementSize();
    for (double* part : {o.array.get()->realData, o.array.get()->imagData}) {
        auto* raw = reinterpret_cast<unsigned char*>(part);
        for (std::size_t b = 0; part != nullptr && b < bytes; ++b) {
            raw[b] = in.byte();
        }
    }
}

std::string describeValue(const Value& v) {
    return testing_support::describe(v.re) + " + i " + testing_support::describe(v.im);
}

void expectValues(const char* what, const Array& got, const std::vector<int>& dims, bool complex,
                  const std::vector<Value>& expected) {
    if (got.classId() != static_cast<int>(ArrayClass::doubleClass) || got.dims() != dims) {
        fail(std::string(what) + ": wrong class or dimensions");
    }
    if (got.isComplex() != complex) {
        fail(std::string(what) + (complex ? " is real" : " is complex"));
    }
    const std::vector<Value> values = testing_support::valuesOf(got);
    if (values.size() != expected.size()) {
        fail(std::string(what) + ": wrong number of elements");
    }
    for (std::size_t e = 0; e < values.size(); ++e) {
        if (!testing_support::sameBits(expected[e].re, values[e].re) ||
            (complex && !testing_support::sameBits(expected[e].im, values[e].im))) {
            fail(std::string(what) + "[" + std::to_string(e) + "]: expected " +
                 describeValue(expected[e]) + ", got " + describeValue(values[e]));
        }
    }
}

void runOne(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint8_t inputsByte = in.byte();
    const int numInputs = inputsByte < 0xF0 ? 4 : inputsByte & 7;
    const std::uint8_t outputsByte = in.byte();
    const int numOutputs = outputsByte < 0xF0 ? outputsByte & 3 : 4 + (outputsByte & 1);

    const int numCoeffs = in.byte() % 41;
    const int numSamples = in.byte() % 24;
    const std::uint8_t channelLayout = in.byte();
    const int numChannels = channelLayout % 7;
    const std::uint8_t lengthByte = in.byte();
    const int stateLength =
        lengthByte < 192
            ? testing_support::minimumStateLength(static_cast<std::uint32_t>(numCoeffs)) +
                  lengthByte % 6
            : lengthByte % 48;

    OperandPlan plans[4];
    plans[1].dims = blockDims(numSamples, channelLayout);
    plans[2].dims = stateDims(stateLength, numChannels, in.byte());
    plans[0].dims = coeffDims(numCoeffs, in.byte());
    plans[3].dims = tapDims(in.byte());
    for (OperandPlan& plan : plans) {
        readKind(in, plan);
    }
    const double tap = tapValue(in, stateLength);
    if (in.byte() >= 0xF8) {
        makeHuge(in, plans[1], plans[2]);
    }

    const std::string expectedError = firstBrokenRule(numInputs, numOutputs, plans, tap);
    // An accepted empty block with very many channels costs one pass per channel in the kernel and
    // the reference; the call-check suite makes such a call. Here it is not made.
    if (expectedError.empty() && channelsOf(plans[1].dims) > 65536) {
        return;
    }

    const std::size_t blocksBefore = standin::liveBlocks();
    const std::size_t arraysBefore = standin::liveArrays();
    {
        std::vector<Operand> operands;
        operands.reserve(static_cast<std::size_t>(std::max(numInputs, 4)));
        for (int slot = 0; slot < 4; ++slot) {
            operands.push_back(makeOperand(plans[slot], in, slot == 3, tap));
        }
        for (int extra = 4; extra < numInputs; ++extra) {
            operands.push_back({Array::ofClass(ArrayClass::int16, {1, 2}), {}, {}, {}});
        }
        for (std::size_t k = 0; k < operands.size(); ++k) {
            if (k >= 4 || plans[k].arrayClass != ArrayClass::doubleClass) {
                fillOtherClass(operands[k], in);
            }
            recordBytes(operands[k]);
        }
        std::vector<const Array*> passed;
        passed.reserve(operands.size());
        for (int k = 0; k < numInputs; ++k) {
            passed.push_back(&operands[static_cast<std::size_t>(k)].array);
        }

        const standin::CallResult r = testing_support::plugin().call(numOutputs, passed);

        for (const Operand& o : operands) {
            if (!unchanged(o)) {
                fail("the call changed an input");
            }
        }
        const standin::CallAccounting& a = r.accounting;
        if (!expectedError.empty()) {
            if (r.ok()) {
                fail("accepted a call that breaks " + expectedError);
            }
            if (r.error->identifier != expectedError || r.error->message.empty()) {
                fail("expected " + expectedError + ", got " + r.error->identifier + ": " +
                     r.error->message);
            }
            if (a.blocksAllocated != 0 || a.arraysCreated != 0) {
                fail("allocated before refusing the call");
            }
        } else {
            if (!r.ok()) {
                fail("refused a valid call: " + r.error->identifier + ": " + r.error->message);
            }
            if (r.outputs.size() != static_cast<std::size_t>(numOutputs)) {
                fail("returned another number of outputs than requested");
            }
            const auto isComplex = [&](int slot) {
                return plans[slot].complexity == Complexity::complex;
            };
            const Variant variant = foldfir::variantFor(isComplex(0), isComplex(1), isComplex(2));
            FilterProblem p;
            p.coeffs = operands[0].values;
            p.inputs = operands[1].values;
            p.states = operands[2].values;
            p.numSamples = static_cast<std::uint32_t>(plans[1].dims[0]);
            p.numChannels = static_cast<std::uint32_t>(channelsOf(plans[1].dims));
            p.stateLength = plans[2].dims[0];
            p.tapIndex = static_cast<std::int32_t>(tap);
            const FilterResult expected =
                testing_support::expectedThroughGateway(variant, p, isComplex(2));
            const bool anyComplex = variant != Variant::RRR;
            if (numOutputs > 0) {
                expectValues("y", r.outputs[0], operands[1].array.dims(), anyComplex,
                             expected.outputs);
            }
            if (numOutputs > 1) {
                expectValues("zf", r.outputs[1], operands[2].array.dims(), anyComplex,
                             expected.states);
            }
            if (numOutputs > 2) {
                expectValues("tapIndex", r.outputs[2], {1, 1}, false,
                             {Value{static_cast<double>(expected.tapIndex), 0.0}});
            }
            std::vector<std::size_t> freed{sizeof(std::int32_t)};
            for (const std::size_t bytes : testing_support::stagedBufferSizes(
                     variant, p.coeffs.size(), static_cast<std::size_t>(p.stateLength),
                     p.numSamples, p.numChannels)) {
                freed.push_back(bytes);
            }
            if (a.freedBlockSizes != freed) {
                fail("the plug-in did not free exactly the tap cell and its staged buffers");
            }
            const std::size_t leftToHost = variant == Variant::RRR ? 1 : 0;
            if (a.blocksReclaimed != leftToHost ||
                a.arraysReclaimed != static_cast<std::size_t>(3 - numOutputs) + leftToHost) {
                fail("the host reclaimed other blocks or arrays than the all-real path leaves");
            }
        }
    }
    if (standin::liveBlocks() != blocksBefore || standin::liveArrays() != arraysBefore) {
        fail("blocks or arrays outlived the call");
    }
}

}  // namespace

// The entry points libFuzzer looks for.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/,  // NOLINT(readability-identifier-naming)
                                    char*** /*argv*/) {
    // Loaded before the first input, so that its coverage counters are registered.
    testing_support::plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
    runOne(data, size);
    return 0;
}
