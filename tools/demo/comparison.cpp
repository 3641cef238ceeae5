/*
 * Compares two results of the demo's filter in two ways: exactly, by bit pattern, and by distance,
 * as one relative number. compareStreams runs firstDifference over the output and the final state,
 * compares the tap index itself, and gathers the non-empty messages in that order.
 * largestRelativeDifference stands apart from these and works on two outputs whose values need not
 * agree to the bit.
 */
#include "comparison.h"

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "format.h"

namespace demo {
namespace {

// A value with its bit pattern in hex.
std::string describeValue(double value) {
    // The shortest text of a double takes at most 24 characters and the hex part 21 more, so 64
    // leaves room for the terminating null.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%s (0x%016llx)", formatNumber(value).c_str(),
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text.data();
}

// Empty when both hold the same bits in the same shape, otherwise what differs first and how many
// values differ.
std::string firstDifference(std::string_view what, const Columns& expected, const Columns& actual) {
    // The shape and the complexity are settled before any value is read, because the loop below
    // indexes got with positions that come from want.
    if (expected.numRows != actual.numRows || expected.numColumns != actual.numColumns) {
        return std::string(what) + " has " + std::to_string(actual.numRows) + "x" +
               std::to_string(actual.numColumns) + " values, the single call gave " +
               std::to_string(expected.numRows) + "x" + std::to_string(expected.numColumns);
    }
    if (expected.isComplex() != actual.isComplex()) {
        return std::string(what) + " is " + (actual.isComplex() ? "complex" : "real") +
               ", the single call gave " + (expected.isComplex() ? "complex" : "real");
    }
    std::string first;
    std::size_t numDiffering = 0;
    const auto compare = [&](const std::vector<double>& want, const std::vector<double>& got,
                             const char* part) {
        for (std::size_t i = 0; i < want.size(); ++i) {
            // Comparing bits is stricter than == in one way and looser in another: 0.0 and -0.0
            // count as different, while two NaNs with the same bits count as equal.
            if (std::bit_cast<std::uint64_t>(want[i]) == std::bit_cast<std::uint64_t>(got[i])) {
                continue;
            }
            if (numDiffering++ == 0) {
                const auto rows = static_cast<std::size_t>(expected.numRows);
                // Values lie column after column, so with 5 rows index 7 is row 2 of column 1.
                first = std::string(what) + part + " differs at row " + std::to_string(i % rows) +
                        " of column " + std::to_string(i / rows) + ": " + describeValue(got[i]) +
                        " where the single call gave " + describeValue(want[i]);
            }
        }
    };
    // The real parts are compared first, so the difference described is a real one if there is
    // any, even where an imaginary part differs in an earlier row.
    compare(expected.re, actual.re, "");
    compare(expected.im, actual.im, " (imaginary part)");
    if (numDiffering == 0) {
        return {};
    }
    // Real and imaginary parts count separately: a complex value that differs in both adds two.
    return first + "; " + std::to_string(numDiffering) + " values differ";
}

}  // namespace

std::vector<std::string> compareStreams(const StreamResult& single, const StreamResult& blocked) {
    std::vector<std::string> differences;
    const auto add = [&differences](std::string difference) {
        if (!difference.empty()) {
            differences.push_back(std::move(difference));
        }
    };
    add(firstDifference("y", single.output, blocked.output));
    add(firstDifference("zf", single.finalState, blocked.finalState));
    if (std::bit_cast<std::uint64_t>(single.finalTapIndex) !=
        std::bit_cast<std::uint64_t>(blocked.finalTapIndex)) {
        differences.push_back("the final tap index is " + describeValue(blocked.finalTapIndex) +
                              ", the single call gave " + describeValue(single.finalTapIndex));
    }
    return differences;
}

double largestRelativeDifference(const Columns& reference, const Columns& other) {
    double largest = 0.0;
    double scale = 0.0;
    for (int column = 0; column < reference.numColumns; ++column) {
        for (int row = 0; row < reference.numRows; ++row) {
            const auto want = testing_support::valueAt(reference, row, column);
            largest =
                std::max(largest, std::abs(want - testing_support::valueAt(other, row, column)));
            scale = std::max(scale, std::abs(want));
        }
    }
    // A reference that is all zeros or empty has no scale to divide by, so the absolute difference
    // is returned.
    return scale > 0.0 ? largest / scale : largest;
}

}  // namespace demo
