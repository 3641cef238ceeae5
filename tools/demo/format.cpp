/*
 * Builds text from doubles for printing, with formatColumns joining the results of formatNumber.
 */
#include "format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace demo {

std::string formatNumber(double value) {
    std::array<char, 32> text{};
    // Without a precision to_chars writes the shortest exact form, which fits in 32 characters. It
    // adds no terminating null, hence the string is built up to end.
    const auto [end, errc] = std::to_chars(text.data(), text.data() + text.size(), value);
    return errc == std::errc{} ? std::string(text.data(), end) : std::string("?");
}

std::string formatColumns(const Columns& columns) {
    std::string text;
    for (std::size_t i = 0; i < columns.re.size(); ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += formatNumber(columns.re[i]);
        if (columns.isComplex()) {
            // signbit also sees the sign of -0.0, which a comparison with zero would miss; abs
            // then keeps a second sign out of the text.
            text += std::signbit(columns.im[i]) ? "-" : "+";
            text += formatNumber(std::abs(columns.im[i]));
            text += 'i';
        }
    }
    return text;
}

}  // namespace demo
