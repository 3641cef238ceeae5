// Fuzz target: one plug-in call through the stand-in host per input. The bytes choose the number of
// inputs and outputs, the call's precision, each operand's class, kind (real, complex, complex flag
// without imaginary data) and shape (up to four dimensions, now and then an empty block with
// billions of channels), the tapIndex value and the data. Every call must either raise the error
// the call's first broken rule calls for, having allocated nothing, or return the reference
// filter's results bit for bit (any NaN matching any NaN), having freed exactly what it staged; the
// inputs must come back unchanged and the host's live blocks and arrays where they were. Anything
// else aborts.
//
// The bytes and what each chooses are described in callBytes.h.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "bitCompare.h"
#include "callBytes.h"
#include "errorIdentifiers.h"
#include "pluginCalls.h"
#include "referenceFilter.h"
#include "standinHost.h"

namespace {

using call_bytes::CallPlan;
using call_bytes::channelsOf;
using call_bytes::Complexity;
using call_bytes::countOf;
using call_bytes::OperandPlan;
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

// The rules of a call, in the order the plug-in applies them: the identifier of the first one the
// call breaks, or "" when it breaks none. Sizes are taken wide, so nothing here wraps.
std::string firstBrokenRule(int numInputs, int numOutputs, const OperandPlan* plans, double tap) {
    using Wide = unsigned __int128;
    constexpr Wide int32Max = 2147483647;
    if (numInputs < 4) {
        return foldfir::errors::numInputs;
    }
    if (numOutputs > 3) {
        return foldfir::errors::numOutputs;
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (slot == 3 ? plans[slot].arrayClass != ArrayClass::doubleClass
                      : !call_bytes::holdsValues(plans[slot])) {
            return foldfir::errors::notDouble;
        }
    }
    if (plans[0].arrayClass != plans[1].arrayClass || plans[1].arrayClass != plans[2].arrayClass) {
        return foldfir::errors::mixedPrecision;
    }
    if (countOf(plans[3].dims) == 0) {
        return foldfir::errors::emptyTapIndex;
    }
    const double truncated = std::trunc(tap);
    if (std::isnan(tap) || truncated < -2147483648.0 || truncated > 2147483647.0) {
        return foldfir::errors::tapIndexValue;
    }
    const Wide numCoeffs = countOf(plans[0].dims);
    if (numCoeffs == 0) {
        return foldfir::errors::noCoefficients;
    }
    const Wide numSamples = static_cast<Wide>(plans[1].dims[0]);
    const Wide numChannels = channelsOf(plans[1].dims);
    const Wide stateLength = static_cast<Wide>(plans[2].dims[0]);
    if (numCoeffs > int32Max || numSamples * numChannels > int32Max ||
        stateLength * numChannels > int32Max || numChannels > int32Max) {
        return foldfir::errors::sizeTooLarge;
    }
    if (static_cast<Wide>(countOf(plans[2].dims)) != stateLength * numChannels) {
        return foldfir::errors::stateSize;
    }
    if (numCoeffs > 1 && numSamples > 0 && numChannels > 0) {
        if (truncated < 0 || static_cast<Wide>(truncated) >= stateLength) {
            return foldfir::errors::tapIndexRange;
        }
        if (stateLength + 1 < 2 * (numCoeffs / 2)) {
            return foldfir::errors::stateTooShort;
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

// The data values of a double or single operand, into its parts and its values. A tapIndex input's
// first element holds the tap (0 in a single one, which is refused before it is read).
template <class Real>
void fillValues(Operand& o, bool complex, call_bytes::ByteReader& in, bool isTap, double tap) {
    const auto next = [&in] {
        if constexpr (std::is_same_v<Real, float>) {
            return in.singleValue();
        } else {
            return in.value();
        }
    };
    Real* re = ovPartsOf<Real>(o.array.get()->realData);
    Real* im = ovPartsOf<Real>(o.array.get()->imagData);
    const std::size_t count = o.array.numElements();
    o.values.resize(count);
    for (std::size_t e = 0; e < count; ++e) {
        if (isTap && e == 0) {
            re[e] = std::is_same_v<Real, double> ? static_cast<Real>(tap) : Real{0};
        } else {
            re[e] = next();
        }
        o.values[e].re = re[e];
    }
    if (complex) {
        for (std::size_t e = 0; e < count; ++e) {
            im[e] = next();
            o.values[e].im = im[e];
        }
    }
}

Operand makeOperand(const OperandPlan& plan, call_bytes::ByteReader& in, bool isTap, double tap) {
    const bool complex = plan.complexity == Complexity::complex;
    Operand o{Array::ofClass(plan.arrayClass, plan.dims, complex), {}, {}, {}};
    if (plan.arrayClass == ArrayClass::doubleClass) {
        fillValues<double>(o, complex, in, isTap, tap);
    } else if (plan.arrayClass == ArrayClass::singleClass) {
        fillValues<float>(o, complex, in, isTap, tap);
    }
    if (call_bytes::holdsValues(plan) && plan.complexity == Complexity::flagWithoutImag) {
        o.array.get()->flags |= ovComplexFlag;
    }
    return o;
}

void fillOtherClass(Operand& o, call_bytes::ByteReader& in) {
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

void expectValues(const char* what, const Array& got, ArrayClass arrayClass,
                  const std::vector<int>& dims, bool complex, const std::vector<Value>& expected) {
    if (got.classId() != static_cast<int>(arrayClass) || got.dims() != dims) {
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
    call_bytes::ByteReader in(data, size);
    const CallPlan plan = call_bytes::readPlan(in);
    const int numInputs = plan.numInputs;
    const int numOutputs = plan.numOutputs;
    const OperandPlan* plans = plan.operands;
    const double tap = plan.tap;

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
            if (k >= 4 || !call_bytes::holdsValues(plans[k])) {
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
            const Variant variant = foldfir::variantFor({isComplex(0), isComplex(1), isComplex(2)});
            FilterProblem p;
            p.coeffs = operands[0].values;
            p.inputs = operands[1].values;
            p.states = operands[2].values;
            p.numSamples = static_cast<std::uint32_t>(plans[1].dims[0]);
            p.numChannels = static_cast<std::uint32_t>(channelsOf(plans[1].dims));
            p.stateLength = plans[2].dims[0];
            p.tapIndex = static_cast<std::int32_t>(tap);
            p.precision = testing_support::precisionOf(operands[0].array);
            const FilterResult expected =
                testing_support::expectedThroughGateway(variant, p, isComplex(2));
            const bool anyComplex = variant != Variant::RRR;
            const ArrayClass outputClass = plans[0].arrayClass;
            if (numOutputs > 0) {
                expectValues("y", r.outputs[0], outputClass, operands[1].array.dims(), anyComplex,
                             expected.outputs);
            }
            if (numOutputs > 1) {
                expectValues("zf", r.outputs[1], outputClass, operands[2].array.dims(), anyComplex,
                             expected.states);
            }
            if (numOutputs > 2) {
                expectValues("tapIndex", r.outputs[2], ArrayClass::doubleClass, {1, 1}, false,
                             {Value{static_cast<double>(expected.tapIndex), 0.0}});
            }
            std::vector<std::size_t> freed{sizeof(std::int32_t)};
            for (const std::size_t bytes : testing_support::stagedBufferSizes(
                     variant, p.precision, p.coeffs.size(), static_cast<std::size_t>(p.stateLength),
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
