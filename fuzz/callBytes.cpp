/*
 * Decodes a run of arbitrary bytes into the plan of one call, and encodes data values back into
 * such bytes. readPlan takes the head of the input: small helpers turn layout bytes into shapes,
 * kind bytes into classes and one more group into the tap. The reader's position is the state they
 * share, so the order of reads is the format itself, and the caller must go on with the same
 * reader for the data. Reading and appending a value are inverses that have to change together.
 */
#include "callBytes.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

#include "seededProblems.h"
#include "seededValues.h"

namespace call_bytes {
namespace {

using standin::ArrayClass;

// The product of the extents after the first stays equal to channels in each layout. Layout 20
// gives 20 % 7 = 6 channels and 20 / 7 = 2, so the result is {numSamples, 2, 3}.
std::vector<int> blockDims(int numSamples, std::uint8_t layout) {
    const int channels = layout % 7;
    switch ((layout / 7) % 4) {
        case 0:
            return {numSamples, channels};
        case 1:
            return {numSamples, channels, 1};
        case 2:
            // Zero is even too; the second test sends it to the {numSamples, 1, 0} form.
            return channels % 2 == 0 && channels > 0 ? std::vector<int>{numSamples, 2, channels / 2}
                                                     : std::vector<int>{numSamples, 1, channels};
        default:
            return channels == 1 ? std::vector<int>{numSamples}
                                 : std::vector<int>{numSamples, 1, channels, 1};
    }
}

// Layouts 5 to 7 can disagree with the block. With length 6 and 2 channels, layout 7 gives {12},
// which firstBrokenRule takes as length 12 and refuses, since 12 elements are not 12 * 2.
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
            // With no channels, one less would be a negative extent, so the mismatch becomes 1
            // instead.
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
    // The first two shapes are empty and break the emptyTapIndex rule; the other two hold a second
    // element, which is read as data.
    const std::vector<int> others[] = {{0, 0}, {1, 0}, {1, 2}, {2, 1, 1}};
    return others[layout % 4];
}

// ownClass is what the kind bytes below otherClass choose; otherPrecision, among the other
// classes, gives calls that mix double and single.
void readKind(ByteReader& in, OperandPlan& plan, ArrayClass ownClass, ArrayClass otherPrecision) {
    const std::uint8_t k = in.byte();
    const ArrayClass others[] = {ArrayClass::logical, ArrayClass::character, otherPrecision,
                                 ArrayClass::int8,    ArrayClass::uint32,    ArrayClass::int64};
    // One byte settles both class and complexity: 0xE8 gives a complex logical operand, 0xEA a
    // real one of the other precision.
    plan.arrayClass = k < otherClass ? ownClass : others[(k - otherClass) % std::size(others)];
    plan.complexity = static_cast<Complexity>(k % 3);
    // makeOperand sets the bare complex flag on double and single arrays only, so other classes
    // become complex here. The class must already be set, as holdsValues looks at it.
    if (!holdsValues(plan) && plan.complexity == Complexity::flagWithoutImag) {
        plan.complexity = Complexity::complex;
    }
}

double tapValue(ByteReader& in, int stateLength) {
    // A state length of 0 is possible, and the remainders below need a nonzero divisor.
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
            // These truncate to zero, so they still count as index 0.
            return -fractions[in.byte() % 4];
        case 5:
            // Truncates to stateLength, one past the last valid index.
            return stateLength + fractions[in.byte() % 4];
        case 6:
            // Truncates to -1, just below the valid range.
            return -1.0 - fractions[in.byte() % 4];
        case 7: {
            // The range rule applies after truncation: the neighbour of 2147483648 towards zero
            // becomes 2147483647 and fits, while 2147483648 itself does not.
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
    // The channel products are 2^32 (0 if cut to 32 bits), 2147483647, 2147483648, 2147483649 and
    // 2147488281; only the second fits a signed 32-bit integer.
    const std::vector<int> blocks[] = {{0, 65536, 65536},
                                       {0, 2147483647},
                                       {0, 65536, 32768},
                                       {0, 3, 715827883},
                                       {0, 46341, 46341}};
    // Beside the block of 2147483647 channels, length 2 exceeds the size limit, while length 1
    // just fits and then fails the state's element count.
    const std::vector<int> states[] = {{0, 0}, {1, 0}, {0, 65536, 65536}, {2, 0}};
    block.dims = blocks[in.byte() % std::size(blocks)];
    state.dims = states[in.byte() % std::size(states)];
}

}  // namespace

double ByteReader::rawDouble() {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) {
        // Widening comes before the shift, because a promoted int cannot be shifted by 32 or more.
        // Low byte first on any host: six zero bytes, then F0 3F, give 1.0.
        bits |= std::uint64_t{byte()} << (8 * b);
    }
    return std::bit_cast<double>(bits);
}

float ByteReader::rawFloat() {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) {
        bits |= std::uint32_t{byte()} << (8 * b);
    }
    return std::bit_cast<float>(bits);
}

namespace {

// The testkit's special values of Real's precision.
template <class Real>
constexpr const auto& specialsOf() {
    if constexpr (std::is_same_v<Real, float>) {
        return testing_support::specialSingles;
    } else {
        return testing_support::specialValues;
    }
}

// A first byte of 0x68 gives (104 - 96) / 8 = 1.0.
template <class Real>
Real readValue(ByteReader& in) {
    // Without this test the 0 that an exhausted reader returns would decode as -12.
    if (in.exhausted()) {
        return Real{0};
    }
    const std::uint8_t v = in.byte();
    if (v < firstSpecial) {
        return static_cast<Real>((static_cast<int>(v) - zeroEighths) / 8.0);
    }
    if (v < call_bytes::rawDouble) {
        const auto& specials = specialsOf<Real>();
        return specials[(v - firstSpecial) % specials.size()];
    }
    if constexpr (std::is_same_v<Real, float>) {
        return in.rawFloat();
    } else {
        return in.rawDouble();
    }
}

template <class Real>
void appendValueOf(std::vector<std::uint8_t>& out, Real value) {
    using Bits = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;
    // -0.0 is no eighth: as one it would read back as +0.0.
    const Real eighths = value * Real{8};
    const bool negativeZero = value == Real{0} && std::signbit(value);
    // Scaling by 8 is exact short of overflow, and NaN and infinities fail the range test, so the
    // cast below sees only whole numbers from -96 to 95.
    if (eighths >= -zeroEighths && eighths < firstSpecial - zeroEighths &&
        eighths == std::trunc(eighths) && !negativeZero) {
        out.push_back(static_cast<std::uint8_t>(zeroEighths + static_cast<int>(eighths)));
        return;
    }
    const auto bits = std::bit_cast<Bits>(value);
    const auto& specials = specialsOf<Real>();
    for (std::size_t k = 0; k < specials.size(); ++k) {
        // Comparing bits keeps the two zeros apart, and NaNs with different payloads.
        if (std::bit_cast<Bits>(specials[k]) == bits) {
            // This reads back correctly only for k below 48; from there on the byte would reach
            // the raw marker.
            out.push_back(static_cast<std::uint8_t>(firstSpecial + k));
            return;
        }
    }
    out.push_back(call_bytes::rawDouble);
    for (std::size_t b = 0; b < sizeof(Real); ++b) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
}

}  // namespace

double ByteReader::value() {
    return readValue<double>(*this);
}

float ByteReader::singleValue() {
    return readValue<float>(*this);
}

void appendValue(std::vector<std::uint8_t>& out, double value) {
    appendValueOf(out, value);
}

void appendValue(std::vector<std::uint8_t>& out, float value) {
    appendValueOf(out, value);
}

CallPlan readPlan(ByteReader& in) {
    CallPlan plan;
    const std::uint8_t inputsByte = in.byte();
    // 0xF5 gives five inputs, 0xF0 none.
    plan.numInputs = inputsByte < otherCount ? 4 : inputsByte & 7;
    const std::uint8_t outputsByte = in.byte();
    plan.numOutputs = outputsByte < otherCount ? outputsByte & 3 : 4 + (outputsByte & 1);

    const int numCoeffs = in.byte() % 41;
    const int numSamples = in.byte() % 24;
    const std::uint8_t channelLayout = in.byte();
    // Must stay the same remainder as in blockDims, or block and state would disagree on channels.
    const int numChannels = channelLayout % 7;
    const std::uint8_t lengthByte = in.byte();
    const int stateLength =
        lengthByte < anyStateLength
            ? testing_support::minimumStateLength(static_cast<std::uint32_t>(numCoeffs)) +
                  lengthByte % 6
            : lengthByte % 48;

    OperandPlan* plans = plan.operands;
    // Slots run coefficients, block, state, tapIndex, but the state's layout byte is read before
    // the coefficients'.
    plans[1].dims = blockDims(numSamples, channelLayout);
    plans[2].dims = stateDims(stateLength, numChannels, in.byte());
    plans[0].dims = coeffDims(numCoeffs, in.byte());
    plans[3].dims = tapDims(in.byte());
    const bool single = in.byte() >= singlePrecision;
    const ArrayClass ownClass = single ? ArrayClass::singleClass : ArrayClass::doubleClass;
    const ArrayClass otherPrecision = single ? ArrayClass::doubleClass : ArrayClass::singleClass;
    for (int slot = 0; slot < 3; ++slot) {
        readKind(in, plans[slot], ownClass, otherPrecision);
    }
    // The tapIndex input has to be double even in a single call, so its usual class ignores the
    // precision byte.
    readKind(in, plans[3], ArrayClass::doubleClass, ArrayClass::singleClass);
    plan.tap = tapValue(in, stateLength);
    // Comes last because it overwrites dimensions set above; classes, complexity and tap stay as
    // chosen.
    if (in.byte() >= hugeBlock) {
        makeHuge(in, plans[1], plans[2]);
    }
    return plan;
}

bool holdsValues(const OperandPlan& operand) {
    return operand.arrayClass == ArrayClass::doubleClass ||
           operand.arrayClass == ArrayClass::singleClass;
}

// Must agree with what fillValues in the fuzzer reads. A complex 1x2 tapIndex input takes 1 real
// and 2 imaginary values, so 3.
std::size_t dataValues(const CallPlan& plan, int slot) {
    const OperandPlan& operand = plan.operands[slot];
    if (!holdsValues(operand)) {
        return 0;
    }
    const std::size_t count = countOf(operand.dims);
    // The count test keeps an empty tapIndex input from wrapping below zero.
    const std::size_t real = slot == 3 && count > 0 ? count - 1 : count;
    return operand.complexity == Complexity::complex ? real + count : real;
}

std::size_t countOf(const std::vector<int>& dims) {
    return dims.empty() ? 0 : standin::extentProduct(dims).value();
}

// Leaves out the first extent, so {0, 65536, 65536} has 4294967296 channels although countOf gives
// 0.
std::size_t channelsOf(const std::vector<int>& dims) {
    return dims.empty() ? 0 : standin::extentProduct(std::span(dims).subspan(1)).value();
}

}  // namespace call_bytes
