#include "callBytes.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

#include "seededProblems.h"
#include "seededValues.h"

namespace call_bytes {
namespace {

using standin::ArrayClass;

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
    if (layout < otherTapShape) {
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
    plan.arrayClass =
        k < otherClass ? ArrayClass::doubleClass : others[(k - otherClass) % std::size(others)];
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

}  // namespace

double ByteReader::rawDouble() {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) {
        bits |= std::uint64_t{byte()} << (8 * b);
    }
    return std::bit_cast<double>(bits);
}

double ByteReader::value() {
    if (exhausted()) {
        return 0.0;
    }
    const std::uint8_t v = byte();
    if (v < firstSpecial) {
        return (static_cast<int>(v) - zeroEighths) / 8.0;
    }
    if (v < call_bytes::rawDouble) {
        const auto& specials = testing_support::specialValues;
        return specials[(v - firstSpecial) % specials.size()];
    }
    return rawDouble();
}

void appendValue(std::vector<std::uint8_t>& out, double value) {
    // -0.0 is no eighth: as one it would read back as +0.0.
    const double eighths = value * 8.0;
    const bool negativeZero = value == 0.0 && std::signbit(value);
    if (eighths >= -zeroEighths && eighths < firstSpecial - zeroEighths &&
        eighths == std::trunc(eighths) && !negativeZero) {
        out.push_back(static_cast<std::uint8_t>(zeroEighths + static_cast<int>(eighths)));
        return;
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto& specials = testing_support::specialValues;
    for (std::size_t k = 0; k < specials.size(); ++k) {
        if (std::bit_cast<std::uint64_t>(specials[k]) == bits) {
            out.push_back(static_cast<std::uint8_t>(firstSpecial + k));
            return;
        }
    }
    out.push_back(call_bytes::rawDouble);
    for (int b = 0; b < 8; ++b) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
}

CallPlan readPlan(ByteReader& in) {
    CallPlan plan;
    const std::uint8_t inputsByte = in.byte();
    plan.numInputs = inputsByte < otherCount ? 4 : inputsByte & 7;
    const std::uint8_t outputsByte = in.byte();
    plan.numOutputs = outputsByte < otherCount ? outputsByte & 3 : 4 + (outputsByte & 1);

    const int numCoeffs = in.byte() % 41;
    const int numSamples = in.byte() % 24;
    const std::uint8_t channelLayout = in.byte();
    const int numChannels = channelLayout % 7;
    const std::uint8_t lengthByte = in.byte();
    const int stateLength =
        lengthByte < anyStateLength
            ? testing_support::minimumStateLength(static_cast<std::uint32_t>(numCoeffs)) +
                  lengthByte % 6
            : lengthByte % 48;

    OperandPlan* plans = plan.operands;
    plans[1].dims = blockDims(numSamples, channelLayout);
    plans[2].dims = stateDims(stateLength, numChannels, in.byte());
    plans[0].dims = coeffDims(numCoeffs, in.byte());
    plans[3].dims = tapDims(in.byte());
    for (OperandPlan& operand : plan.operands) {
        readKind(in, operand);
    }
    plan.tap = tapValue(in, stateLength);
    if (in.byte() >= hugeBlock) {
        makeHuge(in, plans[1], plans[2]);
    }
    return plan;
}

std::size_t dataValues(const CallPlan& plan, int slot) {
    const OperandPlan& operand = plan.operands[slot];
    if (operand.arrayClass != ArrayClass::doubleClass) {
        return 0;
    }
    const std::size_t count = countOf(operand.dims);
    const std::size_t real = slot == 3 && count > 0 ? count - 1 : count;
    return operand.complexity == Complexity::complex ? real + count : real;
}

std::size_t countOf(const std::vector<int>& dims) {
    return dims.empty() ? 0 : standin::extentProduct(dims).value();
}

std::size_t channelsOf(const std::vector<int>& dims) {
    return dims.empty() ? 0 : standin::extentProduct(std::span(dims).subspan(1)).value();
}

}  // namespace call_bytes
