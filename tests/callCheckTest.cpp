// The input checks through the stand-in host: a table of calls, grouped by the error identifier
// they must raise, each refused call beside the nearest calls that must be accepted. A refused
// call raises its identifier with a message that says what was seen and what was expected, before
// the plug-in has allocated anything, and leaves its inputs as they were and nothing behind. An
// accepted call gives the reference filter's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pluginCalls.h"
#include "referenceFilter.h"
#include "seededValues.h"
#include "standinHost.h"

namespace {

using standin::Array;
using standin::ArrayClass;
using standin::CallResult;
using testing_support::compareResults;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::Value;
using testing_support::valuesOf;
using testing_support::Variant;

// One input of a call as the table describes it. makeInput turns it into a host array, and the
// stored flag must then go along to each snapshotOf call, because an array without storage has no
// bytes to read.
struct Input {
    std::vector<int> dims;
    ArrayClass arrayClass = ArrayClass::doubleClass;
    // false: Array::withoutStorage, for sizes of 2^31 elements and more, which no test allocates.
    bool stored = true;
};

// For inputs whose size alone must get them refused: 65536 x 32768 is already 2^31 elements, or 16
// GiB of doubles. The class is fixed at double because makeInput passes only the sizes on for such
// an input.
Input withoutStorage(std::vector<int> dims) {
    return {std::move(dims), ArrayClass::doubleClass, false};
}

// A call: the four inputs, then extra inputs.
struct CallShape {
    // The defaults form a call that is accepted, so a row names only the fields it changes and {}
    // stands for the valid call. Block and state agree on 2 channels here; a row that changes the
    // channels of one must change the other too, unless the mismatch is what it tests.
    Input coeffs{{5, 1}};
    Input block{{6, 2}};
    Input state{{5, 2}};
    Input tap{{1, 1}};
    double tapValue = 2;
    int numInputs = 4;  // fewer: the first ones are passed; more: character arrays follow
    int numOutputs = 3;
};

// The call with coefficients, block and state of another class (single, say); tapIndex stays.
CallShape withOperandsOf(ArrayClass arrayClass, CallShape call) {
    // The pointers refer to the by-value parameter, so the caller's shape stays as it was. A class
    // that a row sets itself on one of these three operands is overwritten here; only the sizes
    // and the tap settings survive.
    for (Input* operand : {&call.coeffs, &call.block, &call.state}) {
        operand->arrayClass = arrayClass;
    }
    return call;
}

// One row of the table. The name does more than describe: it also seeds the random contents of the
// inputs, so renaming a row changes its data. The message parts are looked at only for refused
// calls, and each of them must occur somewhere in the message.
struct CheckCase {
    std::string name;
    CallShape call;
    std::string identifier;         // empty: the call is accepted
    std::vector<std::string> says;  // parts of the message: the value seen, what is expected
};

// What gtest prints for a row: its description. (gtest looks for this name.)
void PrintTo(const CheckCase& c, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << c.name;
}

// These are written out as literals, so an identifier renamed in the plug-in makes its rows fail.
// The part after the colon also becomes part of the test's name in caseName, which limits it to
// letters, digits and underscores.
const std::string numInputs = "foldfir:numInputs";
const std::string numOutputs = "foldfir:numOutputs";
const std::string notDouble = "foldfir:notDouble";
const std::string mixedPrecision = "foldfir:mixedPrecision";
const std::string emptyTapIndex = "foldfir:emptyTapIndex";
const std::string tapIndexValue = "foldfir:tapIndexValue";
const std::string noCoefficients = "foldfir:noCoefficients";
const std::string sizeTooLarge = "foldfir:sizeTooLarge";
const std::string stateSize = "foldfir:stateSize";
const std::string tapIndexRange = "foldfir:tapIndexRange";
const std::string stateTooShort = "foldfir:stateTooShort";
// Left empty on purpose as the marker for a call that must succeed: the test body branches on it
// and caseName prints "accepted" for it.
const std::string accepted;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The doubles next to the ends of the range that truncates into 32 bits.
const double belowTwoTo31 = std::nextafter(2147483648.0, 0.0);
// Doubles of this size are 2^-21 apart, so this is about -2147483648.9999995. Truncation toward
// zero gives -2147483648, the smallest 32-bit integer, while -2147483649 itself does not fit.
const double aboveMinusTwoTo31Minus1 = std::nextafter(-2147483649.0, 0.0);

// The default call: N = 5 (H = 2, the state needs 2H - 1 = 3 rows), a 6 x 2 block, a 5 x 2 state
// and tapIndex 2.
std::vector<CheckCase> checkCases() {
    // H is N / 2 rounded down, so 7 coefficients give H = 3 and need 2H - 1 = 5 state rows, and 8
    // give H = 4 and need 7. L is the number of state rows. Rows named "checked first" break two
    // rules at once and so pin the order of the checks: classes, precisions, an empty tapIndex,
    // its value, and later state size, position, state length. The position and the state length
    // do not matter when there is one coefficient or no sample; 641 x 6700417 is 2^32 + 1, which a
    // 32-bit count would take for 1.
    std::vector<CheckCase> cases = {
        {"a valid call", {}, accepted, {}},
        {"no inputs", {.numInputs = 0}, numInputs, {"Expected 4 inputs", "got 0"}},
        {"3 inputs", {.numInputs = 3}, numInputs, {"Expected 4 inputs", "got 3"}},
        {"5 inputs: the fifth is ignored", {.numInputs = 5}, accepted, {}},
        {"3 inputs and 4 outputs: inputs are counted first",
         {.numInputs = 3, .numOutputs = 4},
         numInputs,
         {"got 3"}},

        {"4 outputs", {.numOutputs = 4}, numOutputs, {"At most 3 outputs", "4 were"}},
        {"no outputs", {.numOutputs = 0}, accepted, {}},
        {"1 output", {.numOutputs = 1}, accepted, {}},

        // notDouble: one row per input slot and class, added below.
        {"an empty int8 tapIndex: the class is checked first",
         {.tap = {{0, 0}, ArrayClass::int8}},
         notDouble,
         {"tapIndex (input 4)", "class 8"}},
        {"single operands and an int8 tapIndex",
         withOperandsOf(ArrayClass::singleClass, {.tap = {{1, 1}, ArrayClass::int8}}),
         notDouble,
         {"tapIndex (input 4)", "class 8"}},
        {"a single tapIndex with single operands",
         withOperandsOf(ArrayClass::singleClass, {.tap = {{1, 1}, ArrayClass::singleClass}}),
         notDouble,
         {"tapIndex (input 4) must be a double array (class 6)", "class 7"}},
        {"a single block and an int8 state: the classes are checked first",
         {.block = {{6, 2}, ArrayClass::singleClass}, .state = {{5, 2}, ArrayClass::int8}},
         notDouble,
         {"state (input 3)", "class 8"}},

        // mixedPrecision: one row per mix of single and double, added below.
        {"mixed precision and an empty tapIndex: the precisions are checked first",
         {.coeffs = {{5, 1}, ArrayClass::singleClass}, .tap = {{0, 0}}},
         mixedPrecision,
         {"coefficients (input 1) is single"}},

        {"single operands", withOperandsOf(ArrayClass::singleClass, {}), accepted, {}},
        {"single operands, one coefficient, 3-D block and state",
         withOperandsOf(ArrayClass::singleClass,
                        {.coeffs = {{1, 1}}, .block = {{6, 3, 2}}, .state = {{5, 2, 3}}}),
         accepted,
         {}},
        {"single operands and tapIndex L",
         withOperandsOf(ArrayClass::singleClass, {.tapValue = 5}),
         tapIndexRange,
         {"is 5 after truncation", "0..4"}},
        {"single operands, N = 7 and L = 4",
         withOperandsOf(ArrayClass::singleClass,
                        {.coeffs = {{7, 1}}, .state = {{4, 2}}, .tapValue = 0}),
         stateTooShort,
         {"7 coefficients need at least 5"}},

        {"tapIndex 0x0", {.tap = {{0, 0}}}, emptyTapIndex, {"tapIndex (input 4) is empty"}},
        {"tapIndex 1x0", {.tap = {{1, 0}}}, emptyTapIndex, {"is empty"}},
        {"tapIndex 1x0x3", {.tap = {{1, 0, 3}}}, emptyTapIndex, {"is empty"}},
        {"tapIndex 1x2: the first element is used", {.tap = {{1, 2}}}, accepted, {}},
        {"tapIndex 3-D 1x1x1", {.tap = {{1, 1, 1}}}, accepted, {}},

        {"tapIndex NaN", {.tapValue = nan}, tapIndexValue, {"is nan", "finite", "32-bit"}},
        {"tapIndex -NaN", {.tapValue = -nan}, tapIndexValue, {"nan"}},
        {"tapIndex +inf", {.tapValue = inf}, tapIndexValue, {"is inf"}},
        {"tapIndex -inf", {.tapValue = -inf}, tapIndexValue, {"is -inf"}},
        {"tapIndex 2^31", {.tapValue = 2147483648.0}, tapIndexValue, {"is 2147483648;"}},
        {"tapIndex 2^31 + 0.5", {.tapValue = 2147483648.5}, tapIndexValue, {"2147483648.5"}},
        {"tapIndex just below 2^31 truncates to 2^31 - 1 (N = 1: not a position)",
         {.coeffs = {{1, 1}}, .tapValue = belowTwoTo31},
         accepted,
         {}},
        {"tapIndex -2^31 - 1", {.tapValue = -2147483649.0}, tapIndexValue, {"is -2147483649;"}},
        {"tapIndex just above -2^31 - 1 truncates to -2^31 (N = 1)",
         {.coeffs = {{1, 1}}, .tapValue = aboveMinusTwoTo31Minus1},
         accepted,
         {}},
        {"tapIndex 1e300", {.tapValue = 1e300}, tapIndexValue, {"is 1e+300"}},
        {"tapIndex NaN and no coefficients: tapIndex is checked first",
         {.coeffs = {{0, 0}}, .tapValue = nan},
         tapIndexValue,
         {"nan"}},

        {"coefficients 0x0", {.coeffs = {{0, 0}}}, noCoefficients, {"coefficients (input 1)"}},
        {"coefficients 0x1", {.coeffs = {{0, 1}}}, noCoefficients, {"is empty"}},
        {"coefficients 1x0x4", {.coeffs = {{1, 0, 4}}}, noCoefficients, {"is empty"}},
        {"one coefficient", {.coeffs = {{1, 1}}}, accepted, {}},
        {"coefficients as a row, 1x5", {.coeffs = {{1, 5}}}, accepted, {}},

        {"2^31 coefficients",
         {.coeffs = withoutStorage({65536, 32768})},
         sizeTooLarge,
         {"coefficients (input 1) has 2147483648 elements", "at most 2147483647"}},
        {"2^32 + 1 coefficients (1 in the low 32 bits)",
         {.coeffs = withoutStorage({641, 6700417})},
         sizeTooLarge,
         {"4294967297 elements"}},
        {"a 65536 x 32768 block",
         {.block = withoutStorage({65536, 32768})},
         sizeTooLarge,
         {"input block (input 2) has 65536 x 32768 elements", "at most 2147483647"}},
        {"a 2^30 x 2 block",
         {.block = withoutStorage({1073741824, 2})},
         sizeTooLarge,
         {"1073741824 x 2"}},
        {"a 1 x 65536 x 65536 block (0 in the low 32 bits)",
         {.block = withoutStorage({1, 65536, 65536})},
         sizeTooLarge,
         {"1 x 4294967296"}},
        {"a state of 1 row for 2^32 channels of an empty block",
         {.block = {{0, 65536, 65536}}, .state = {{1, 0}}},
         sizeTooLarge,
         {"state needed for the input block's channels has 1 x 4294967296"}},
        {"a state of 1 row for 2^31 channels of an empty block",
         {.block = {{0, 65536, 32768}}, .state = {{1, 0}}},
         sizeTooLarge,
         {"1 x 2147483648"}},
        {"a state of 1 row for 2^31 - 1 channels fits, but holds no element",
         {.block = {{0, 2147483647}}, .state = {{1, 0}}},
         stateSize,
         {"1 x 2147483647 = 2147483647 elements", "holds 0"}},
        {"2^31 channels of an empty block, with an empty state",
         {.block = {{0, 65536, 32768}}, .state = {{0, 0}}},
         sizeTooLarge,
         {"2147483648 channels"}},
        {"2^32 channels of an empty block (0 in the low 32 bits), with an empty state",
         {.block = {{0, 65536, 65536}}, .state = {{0, 0}}},
         sizeTooLarge,
         {"4294967296 channels"}},
        {"2^64 channels of an empty block (0 when the count wraps), with an empty state",
         {.block = {{0, 65536, 65536, 65536, 65536}}, .state = {{0, 0}}},
         sizeTooLarge,
         {"18446744073709551615 channels"}},
        {"2^31 - 1 channels of an empty block, with an empty state (N = 1)",
         {.coeffs = {{1, 1}}, .block = {{0, 2147483647}}, .state = {{0, 2147483647}}},
         accepted,
         {}},

        {"a state of 5 x 1 for 2 channels",
         {.state = {{5, 1}}},
         stateSize,
         {"the state (input 3)", "5 x 2 = 10 elements", "it holds 5"}},
        {"a state of 5 x 3 for 2 channels", {.state = {{5, 3}}}, stateSize, {"it holds 15"}},
        {"a state of 10 x 1 for 2 channels", {.state = {{10, 1}}}, stateSize, {"10 x 2 = 20"}},
        {"a 5 x 1 x 2 state for 2 channels", {.state = {{5, 1, 2}}}, accepted, {}},
        {"a 3-D block and state", {.block = {{6, 3, 2}}, .state = {{5, 2, 3}}}, accepted, {}},
        {"a state of 5 x 1 for no channels",
         {.block = {{6, 0}}, .state = {{5, 1}}},
         stateSize,
         {"0 elements", "it holds 5"}},
        {"a state of 5 x 0 for no channels", {.block = {{6, 0}}, .state = {{5, 0}}}, accepted, {}},
        {"a wrong state size and tapIndex out of range: the size is checked first",
         {.state = {{5, 1}}, .tapValue = 7},
         stateSize,
         {"it holds 5"}},

        {"tapIndex L - 1", {.tapValue = 4}, accepted, {}},
        {"tapIndex L", {.tapValue = 5}, tapIndexRange, {"is 5 after truncation", "0..4"}},
        {"tapIndex L - 0.01 truncates to L - 1", {.tapValue = 4.99}, accepted, {}},
        {"tapIndex L + 0.5 truncates to L", {.tapValue = 5.5}, tapIndexRange, {"is 5 after"}},
        {"tapIndex -0.9 truncates to 0", {.tapValue = -0.9}, accepted, {}},
        {"tapIndex -0.0", {.tapValue = -0.0}, accepted, {}},
        {"tapIndex -1", {.tapValue = -1}, tapIndexRange, {"is -1 after truncation", "0..4"}},
        {"tapIndex 2^31 - 1", {.tapValue = 2147483647}, tapIndexRange, {"is 2147483647 after"}},
        {"tapIndex -2^31", {.tapValue = -2147483648.0}, tapIndexRange, {"is -2147483648 after"}},
        {"tapIndex out of range with one coefficient",
         {.coeffs = {{1, 1}}, .tapValue = 99},
         accepted,
         {}},
        {"tapIndex out of range with no samples",
         {.block = {{0, 2}}, .tapValue = -7},
         accepted,
         {}},
        {"tapIndex out of range with no channels",
         {.block = {{6, 0}}, .state = {{5, 0}}, .tapValue = 99},
         accepted,
         {}},
        {"a state without rows (N = 2)",
         {.coeffs = {{2, 1}}, .state = {{0, 2}}, .tapValue = 0},
         tapIndexRange,
         {"is 0 after truncation", "the state has no rows"}},
        {"tapIndex out of range and the state too short: the position is checked first",
         {.coeffs = {{7, 1}}, .state = {{4, 2}}, .tapValue = 4},
         tapIndexRange,
         {"0..3"}},

        {"N = 7 and L = 5 = 2H - 1", {.coeffs = {{7, 1}}, .tapValue = 0}, accepted, {}},
        {"N = 7 and L = 4 = 2H - 2",
         {.coeffs = {{7, 1}}, .state = {{4, 2}}, .tapValue = 0},
         stateTooShort,
         {"the state (input 3) has 4 rows", "7 coefficients need at least 5"}},
        {"N = 8 and L = 7 = 2H - 1",
         {.coeffs = {{8, 1}}, .state = {{7, 2}}, .tapValue = 6},
         accepted,
         {}},
        {"N = 8 and L = 6 = 2H - 2",
         {.coeffs = {{8, 1}}, .state = {{6, 2}}, .tapValue = 5},
         stateTooShort,
         {"has 6 rows", "8 coefficients need at least 7"}},
        {"N = 2 and L = 1", {.coeffs = {{2, 1}}, .state = {{1, 2}}, .tapValue = 0}, accepted, {}},
        {"N = 3 and L = 1", {.coeffs = {{3, 1}}, .state = {{1, 2}}, .tapValue = 0}, accepted, {}},
        {"N = 7 and L = 4 with no samples",
         {.coeffs = {{7, 1}}, .block = {{0, 2}}, .state = {{4, 2}}, .tapValue = 0},
         accepted,
         {}},
    };
    // The exact words the plug-in's messages use for its inputs. They serve both as row names and
    // as expected message parts, so they must follow any change of wording there.
    const char* const slotNames[] = {"coefficients (input 1)", "input block (input 2)",
                                     "state (input 3)", "tapIndex (input 4)"};
    // Adds 13 rows: three classes for each of the first three slots and four for tapIndex. A
    // single tapIndex belongs here because it must be double whatever the precision of the
    // operands.
    for (int slot = 0; slot < 4; ++slot) {
        for (const ArrayClass other :
             {ArrayClass::int8, ArrayClass::singleClass, ArrayClass::logical, ArrayClass::uint64}) {
            // A single operand is another row's: its precision must match the others'.
            if (slot < 3 && other == ArrayClass::singleClass) {
                continue;
            }
            // A fresh default call for each row, so that exactly one input has a wrong class. The
            // pointers below lead into this local object; push_back copies the shape into the
            // table, so they are not needed after that.
            CallShape call;
            Input* inputs[] = {&call.coeffs, &call.block, &call.state, &call.tap};
            inputs[slot]->arrayClass = other;
            // Messages name a class by its number, so the enumerator's value is what must appear:
            // 8 for int8, 7 for single.
            const std::string seen = "class " + std::to_string(static_cast<int>(other));
            // Only the operands may be single, so the two texts differ in the classes they offer.
            // A plug-in that used the operand text for tapIndex would fail on this part.
            const char* expected = slot < 3 ? "must be a double or single array (class 6 or 7)"
                                            : "must be a double array (class 6)";
            cases.push_back({std::string(slotNames[slot]) + " of " + seen,
                             call,
                             notDouble,
                             {slotNames[slot], expected, seen}});
        }
    }
    // Every mix of single and double among the coefficients, block and state, each named with its
    // precision.
    for (int singles = 1; singles < 7; ++singles) {
        CallShape call;
        Input* operands[] = {&call.coeffs, &call.block, &call.state};
        std::string message;
        for (int slot = 0; slot < 3; ++slot) {
            // Bit k of singles makes slot k single. With singles = 5, binary 101, the coefficients
            // and the state are single and the block is double. The loop leaves out 0 and 7, which
            // are all double and all single and therefore valid.
            const bool single = (singles >> slot & 1) != 0;
            operands[slot]->arrayClass = single ? ArrayClass::singleClass : ArrayClass::doubleClass;
            // Joins the three parts into one sentence, for singles = 5: "the coefficients (input
            // 1) is single, the input block (input 2) is double and the state (input 3) is
            // single". With the ending added below it is searched for as one piece, so the
            // plug-in's wording and punctuation must match exactly.
            message += std::string(slot == 0   ? "the "
                                   : slot == 1 ? ", the "
                                               : " and the ") +
                       slotNames[slot] + " is " + (single ? "single" : "double");
        }
        cases.push_back({"mixed precision: " + message,
                         call,
                         mixedPrecision,
                         {message + ": the coefficients, the input block and the state must all "
                                    "be double or all be single."}});
    }
    return cases;
}

// An input as the plug-in may see it: its bytes too, where it stores any.
struct Snapshot {
    std::vector<int> dims;
    int classId = 0;
    std::uint32_t flags = 0;
    // Contents are kept as raw bytes rather than numbers. NaN is not equal to itself, so comparing
    // values would report an untouched input as changed, and it would miss a change from 0.0 to
    // -0.0.
    std::vector<unsigned char> realBytes;
    std::vector<unsigned char> imagBytes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(const Array& array, bool stored) {
    Snapshot s{array.dims(), array.classId(), array.get()->flags, {}, {}};
    if (stored) {
        // Skipped for an array without storage, for which only sizes, class and flags are
        // compared. An empty array gives 0 bytes, so nothing is copied.
        const std::size_t bytes = array.numElements() * array.elementSize();
        const auto* re = reinterpret_cast<const unsigned char*>(array.get()->realData);
        s.realBytes.assign(re, re + bytes);
        // A real array has no imaginary pointer and leaves imagBytes empty, so an imaginary part
        // added during the call would show up as a difference. The imaginary part takes as many
        // bytes as the real one.
        if (const double* im = array.get()->imagData) {
            const auto* imBytes = reinterpret_cast<const unsigned char*>(im);
            s.imagBytes.assign(imBytes, imBytes + bytes);
        }
    }
    return s;
}

// An input of the shape and class asked for, with random contents. The tap input holds tapValue
// in its first element and NaN in the others, which the plug-in must not read.
Array makeInput(const Input& input, const std::optional<double>& tapValue,
                testing_support::SeededBits& bits) {
    // Must come before anything that touches elements, since the array has none to write to. The
    // requested class is not used here, and no random numbers are drawn.
    if (!input.stored) {
        return Array::withoutStorage(input.dims);
    }
    Array array = Array::ofClass(input.arrayClass, input.dims);
    const std::size_t count = array.numElements();
    if (input.arrayClass == ArrayClass::doubleClass) {
        double* values = array.get()->realData;
        for (std::size_t e = 0; e < count; ++e) {
            // An operand has no tapValue and gets random values throughout. For a 1 x 2 tapIndex
            // with value 2 the elements become 2 and NaN. A 0 x 0 tapIndex has no elements, so the
            // loop does not run and the value is written nowhere.
            values[e] = !tapValue ? testing_support::randomDouble(bits, {true})
                        : e == 0  ? *tapValue
                                  : nan;
        }
    } else if (input.arrayClass == ArrayClass::singleClass && !tapValue) {
        // The host declares the data pointer as double for each class, so single data has to be
        // written through a float view. Writing doubles here would run past the end, as the
        // storage holds 4 bytes per element.
        float* values = ovPartsOf<float>(array.get()->realData);
        for (std::size_t e = 0; e < count; ++e) {
            values[e] = static_cast<float>(testing_support::randomDouble(
                bits, {.specials = true, .precision = foldfir::Precision::Single}));
        }
    } else {
        // Bytes that are not a double's: a plug-in reading them as doubles would get garbage.
        auto* bytes = reinterpret_cast<unsigned char*>(array.get()->realData);
        // Also reached by a single tapIndex, whose tapValue is then ignored; its rows are refused
        // for the class before the value could matter. The bound is in bytes, so five uint64
        // elements get 40 and five int8 elements get 5.
        for (std::size_t b = 0; b < count * array.elementSize(); ++b) {
            bytes[b] = static_cast<unsigned char>(bits.next());
        }
    }
    return array;
}

// The reference filter on the call's operands (all real, stored, all double or all single).
FilterResult referenceOf(const std::vector<Array>& inputs, double tapValue) {
    // Kept in a named variable because the span below only refers to the elements and needs them
    // to outlive it. Every dimension after the first counts as channels: a 6 x 3 x 2 block has 6
    // samples and 3 * 2 = 6 channels.
    const std::vector<int> blockDims = inputs[1].dims();
    const std::size_t channels = standin::extentProduct(std::span(blockDims).subspan(1)).value();
    FilterProblem p;
    p.precision = testing_support::precisionOf(inputs[0]);
    p.coeffs = valuesOf(inputs[0]);
    p.inputs = valuesOf(inputs[1]);
    p.states = valuesOf(inputs[2]);
    // The narrowing casts hold because this runs only for accepted calls, whose block has at most
    // 2^31 - 1 channels in the table.
    p.numSamples = static_cast<std::uint32_t>(blockDims[0]);
    p.numChannels = static_cast<std::uint32_t>(channels);
    p.stateLength = inputs[2].dims()[0];
    // Truncates toward zero as the table expects: 4.99 becomes 4 and -0.9 becomes 0. Converting
    // NaN or a value outside 32 bits would be undefined, so this function must not be called for
    // the tapIndexValue rows.
    p.tapIndex = static_cast<std::int32_t>(std::trunc(tapValue));
    return testing_support::referenceFilter(Variant::RRR, p);
}

class CallCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(CallCheck, RefusesBeforeAllocatingOrMatchesTheReference) {
    const CheckCase& c = GetParam();
    SCOPED_TRACE(c.name);
    // Taken before the inner scope opens, so that the inputs and the results, which live inside
    // it, are gone again when the counts are compared at the end.
    const std::size_t blocksBefore = standin::liveBlocks();
    const std::size_t arraysBefore = standin::liveArrays();
    {
        // Seeding from the name makes a row's data independent of its place in the table. The
        // standard leaves the value of std::hash to the library, so the data may differ from one
        // standard library to another.
        testing_support::SeededBits bits(std::hash<std::string>{}(c.name));
        const Input* slots[] = {&c.call.coeffs, &c.call.block, &c.call.state, &c.call.tap};
        std::vector<Array> inputs;
        std::vector<Snapshot> before;
        // All four inputs are made and recorded even when the row passes fewer. A row with 3
        // inputs still builds tapIndex and simply does not hand it over.
        for (int slot = 0; slot < 4; ++slot) {
            inputs.push_back(makeInput(
                *slots[slot], slot == 3 ? std::optional(c.call.tapValue) : std::nullopt, bits));
            before.push_back(snapshotOf(inputs.back(), slots[slot]->stored));
        }
        // Runs only for rows with more than four inputs; numInputs = 5 adds a single 1 x 3
        // character array. Its class would be refused in any of the four checked slots, so
        // accepting the call shows that the extra input is ignored.
        for (int extra = 4; extra < c.call.numInputs; ++extra) {
            inputs.push_back(Array::ofClass(ArrayClass::character, {1, 3}));
            before.push_back(snapshotOf(inputs.back(), true));
        }
        // Pointers are collected only after the last push_back. Taking them while the vector still
        // grows would leave them dangling whenever it moves its elements to new storage.
        std::vector<const Array*> passed;
        passed.reserve(inputs.size());
        for (int k = 0; k < c.call.numInputs; ++k) {
            passed.push_back(&inputs[static_cast<std::size_t>(k)]);
        }

        const CallResult r = testing_support::plugin().call(c.call.numOutputs, passed);

        if (c.identifier.empty()) {
            // ASSERT leaves the test here on failure, because the code below reads outputs that a
            // refused call does not have. The error is read only when the assertion fails, which
            // is when it is present.
            ASSERT_TRUE(r.ok()) << r.error->identifier << ": " << r.error->message;
            ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(c.call.numOutputs));
            const FilterResult expected = referenceOf(inputs, c.call.tapValue);
            // Starts as a copy of the expected result, and only the outputs the call asked for are
            // replaced. With one output the states and tapIndex compare equal to themselves, so
            // one comparison serves each number of outputs.
            FilterResult got = expected;
            if (c.call.numOutputs > 0) {
                got.outputs = valuesOf(r.outputs[0]);
                // The sizes are compared as well as the values, since a 6 x 3 x 2 block returned
                // as 6 x 6 would hold the same numbers.
                EXPECT_EQ(r.outputs[0].dims(), inputs[1].dims());
                EXPECT_EQ(r.outputs[0].classId(), inputs[1].classId());
            }
            if (c.call.numOutputs > 1) {
                got.states = valuesOf(r.outputs[1]);
                EXPECT_EQ(r.outputs[1].dims(), inputs[2].dims());
                EXPECT_EQ(r.outputs[1].classId(), inputs[2].classId());
            }
            if (c.call.numOutputs > 2) {
                got.tapIndex = static_cast<std::int32_t>(r.outputs[2].real().at(0));
                // Unlike the block and the state, which keep the class of their inputs, the
                // returned tapIndex must be double even when the operands are single.
                EXPECT_EQ(r.outputs[2].classId(), ovDoubleClass);
            }
            EXPECT_EQ(compareResults(Variant::RRR, expected, got), "");
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error->identifier, c.identifier) << r.error->message;
            for (const std::string& part : c.says) {
                EXPECT_NE(r.error->message.find(part), std::string::npos)
                    << "message: " << r.error->message << "\nlacks: " << part;
            }
            EXPECT_TRUE(r.outputs.empty());
            // The live counts at the end cannot show memory that was allocated and released again
            // within the call, so a refused call is also held to zero in its own accounting.
            EXPECT_EQ(r.accounting.blocksAllocated, 0U);
            EXPECT_EQ(r.accounting.arraysCreated, 0U);
        }
        // Covers every input made, passed or not, after accepted and refused calls alike. The test
        // for k >= 4 has to come first: slots has four entries, and the extra character arrays
        // have none.
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const bool stored = k >= 4 || slots[k]->stored;
            EXPECT_TRUE(snapshotOf(inputs[k], stored) == before[k]) << "input " << k + 1;
        }
    }
    // By now the scope has destroyed the inputs, the outputs and any error, so a remaining
    // difference means that something outlived the call.
    EXPECT_EQ(standin::liveBlocks(), blocksBefore);
    EXPECT_EQ(standin::liveArrays(), arraysBefore);
}

// The identifier without its "foldfir:" (or "accepted") and the row's index.
std::string caseName(const testing::TestParamInfo<CheckCase>& info) {
    // For "foldfir:numInputs" in row 1 this gives "numInputs_1", and the first row becomes
    // "accepted_0". The index is needed because gtest requires unique names and many rows share an
    // identifier; the descriptions cannot serve, as they contain spaces and punctuation that gtest
    // does not allow in names.
    const std::string& identifier = info.param.identifier;
    std::string name =
        identifier.empty() ? "accepted" : identifier.substr(identifier.find(':') + 1);
    name.append("_").append(std::to_string(info.index));
    return name;
}

// Each row becomes a test of its own, so one failing row does not stop the others. Inserting a row
// shifts the index in the names of all rows after it, including those added by the loops, which
// matters to filters that select a test by its full name.
INSTANTIATE_TEST_SUITE_P(Table, CallCheck, testing::ValuesIn(checkCases()), caseName);

}  // namespace
