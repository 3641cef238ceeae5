#include "callChecks.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "arrayLibrary.h"
#include "errorIdentifiers.h"
#include "foldedTapFilter.h"

namespace foldfir {
namespace {

constexpr std::size_t int32Max = 2147483647;
const char* const inputNames[] = {"the coefficients (input 1)", "the input block (input 2)",
                                  "the state (input 3)", "tapIndex (input 4)"};

// The formatter vsnprintf resolves to: MinGW's own (GNU conversions such as %zu) on Windows, where
// GCC would otherwise check against the Microsoft one.
#if defined(__MINGW32__)
#define FOLDFIR_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define FOLDFIR_PRINTF_FORMAT printf
#endif

[[noreturn]] __attribute__((format(FOLDFIR_PRINTF_FORMAT, 2, 3))) void reject(
    const char* identifier, const char* format, ...) {
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    ovRaiseError(identifier, message);
}

// a x b, or nothing when it exceeds the 32-bit signed range.
bool productFits(std::size_t a, std::size_t b, std::size_t& product) {
    return !__builtin_mul_overflow(a, b, &product) && product <= int32Max;
}

// The value with as few significant digits (15 to 17) as read back as the same double, so a
// message shows the very value that was refused: 2147483648 is not printed as 2.14748e+09.
void formatExactly(double value, char (&text)[32]) {
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            return;
        }
    }
}

// The precision of a double or single array's class.
Precision precisionOfClass(int classId) {
    return classId == ovSingleClass ? Precision::Single : Precision::Double;
}

void checkFits(std::size_t rows, std::size_t columns, const char* what) {
    std::size_t product = 0;
    if (!productFits(rows, columns, product)) {
        reject(errors::sizeTooLarge, "%s has %zu x %zu elements; at most 2147483647 are supported.",
               what, rows, columns);
    }
}

}  // namespace

CallShape checkCall(int numOutputs, int numInputs, const ovArray* const inputs[]) {
    if (numInputs < 4) {
        reject(errors::numInputs,
               "Expected 4 inputs (coefficients, input block, state, tapIndex); got %d.",
               numInputs);
    }
    if (numOutputs > 3) {
        reject(errors::numOutputs,
               "At most 3 outputs (y, final state, tapIndex) can be requested; %d were.",
               numOutputs);
    }
    // The operands are double or single, tapIndex double; then the operands' precisions agree.
    int classIds[4];
    for (int slot = 0; slot < 4; ++slot) {
        classIds[slot] = ovGetClassID(inputs[slot]);
        if (slot == 3 && classIds[slot] != ovDoubleClass) {
            reject(errors::notDouble, "%s must be a double array (class %d); it is of class %d.",
                   inputNames[slot], ovDoubleClass, classIds[slot]);
        }
        if (classIds[slot] != ovDoubleClass && classIds[slot] != ovSingleClass) {
            reject(errors::notDouble,
                   "%s must be a double or single array (class %d or %d); it is of class %d.",
                   inputNames[slot], ovDoubleClass, ovSingleClass, classIds[slot]);
        }
    }
    const Precision precision = precisionOfClass(classIds[0]);
    if (classIds[1] != classIds[0] || classIds[2] != classIds[0]) {
        reject(errors::mixedPrecision,
               "%s is %s, %s is %s and %s is %s: the coefficients, the input block and the state "
               "must all be double or all be single.",
               inputNames[0], precisionName(precision), inputNames[1],
               precisionName(precisionOfClass(classIds[1])), inputNames[2],
               precisionName(precisionOfClass(classIds[2])));
    }

    const ovArray* tapInput = inputs[3];
    if (ovGetNumberOfElements(tapInput) == 0) {
        reject(errors::emptyTapIndex, "%s is empty; it must hold the write position.",
               inputNames[3]);
    }
    // Truncation toward zero must land in the 32-bit signed range.
    const double tapValue = tapInput->realData[0];
    if (!(tapValue > -2147483649.0 && tapValue < 2147483648.0)) {
        char seen[32];
        formatExactly(tapValue, seen);
        reject(errors::tapIndexValue,
               "%s is %s; it must be a finite value that truncates to a 32-bit integer.",
               inputNames[3], seen);
    }
    const auto tapIndex = static_cast<std::int64_t>(tapValue);

    const ovArray* coeffs = inputs[0];
    const ovArray* block = inputs[1];
    const ovArray* states = inputs[2];
    const std::size_t numCoeffs = ovGetNumberOfElements(coeffs);
    if (numCoeffs == 0) {
        reject(errors::noCoefficients, "%s is empty; at least one coefficient is needed.",
               inputNames[0]);
    }
    if (numCoeffs > int32Max) {
        reject(errors::sizeTooLarge, "%s has %zu elements; at most 2147483647 are supported.",
               inputNames[0], numCoeffs);
    }
    const std::size_t numSamples = ovGetM(block);
    const std::size_t numChannels = ovGetN(block);
    const std::size_t stateLength = ovGetM(states);
    checkFits(numSamples, numChannels, inputNames[1]);
    checkFits(stateLength, numChannels, "the state needed for the input block's channels");
    // Left over when the block has no samples and the state no rows: the gateway holds the
    // channel count as a 32-bit integer too, and a wrapped count would change the tap output.
    if (numChannels > int32Max) {
        reject(errors::sizeTooLarge,
               "%s has %zu channels (columns); at most 2147483647 are supported.", inputNames[1],
               numChannels);
    }

    const std::size_t stateElements = ovGetNumberOfElements(states);
    if (stateElements != stateLength * numChannels) {
        reject(errors::stateSize,
               "%s must hold one column of %zu rows per channel of the input block, %zu x %zu = "
               "%zu elements; it holds %zu.",
               inputNames[2], stateLength, stateLength, numChannels, stateLength * numChannels,
               stateElements);
    }

    // The kernel reads the state only when it filters at least one sample with a pair.
    if (numCoeffs > 1 && numSamples > 0 && numChannels > 0) {
        const auto length = static_cast<std::int64_t>(stateLength);
        if (length == 0) {
            reject(errors::tapIndexRange,
                   "%s is %lld after truncation; the state has no rows, so no write position is "
                   "valid: the state needs at least one row per channel.",
                   inputNames[3], static_cast<long long>(tapIndex));
        }
        if (tapIndex < 0 || tapIndex >= length) {
            reject(errors::tapIndexRange,
                   "%s is %lld after truncation; with a state of %lld rows it must lie in 0..%lld.",
                   inputNames[3], static_cast<long long>(tapIndex), static_cast<long long>(length),
                   static_cast<long long>(length - 1));
        }
        const std::int64_t shortest = shortestStateLength(numCoeffs);
        if (length < shortest) {
            reject(errors::stateTooShort, "%s has %lld rows; %zu coefficients need at least %lld.",
                   inputNames[2], static_cast<long long>(length), numCoeffs,
                   static_cast<long long>(shortest));
        }
    }
    return {numCoeffs, numSamples, numChannels, stateLength, precision};
}

}  // namespace foldfir
