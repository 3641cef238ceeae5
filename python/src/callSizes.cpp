#include "callSizes.h"

#include <array>
#include <cstdint>
#include <string>

#include "loadedPlugin.h"

namespace foldfir::python {
namespace {

// The plug-in counts elements, state elements and channels as 32-bit signed integers.
constexpr std::uint64_t largestCount = 2147483647;

// The host's rows (positions along the sample axis) and columns (every combination of the other
// axes) of an operand.
struct HostExtents {
    std::uint64_t rows = 1;
    std::uint64_t columns = 1;
};

HostExtents hostExtentsOf(const Layout& layout) {
    HostExtents extents;
    bool empty = false;
    bool beyond = false;
    for (std::size_t axis = 0; axis < layout.shape.size(); ++axis) {
        const auto extent = static_cast<std::uint64_t>(layout.shape[axis]);
        if (static_cast<int>(axis) == layout.sampleAxis) {
            extents.rows = extent;
        } else {
            empty = empty || extent == 0;
            beyond = beyond || __builtin_mul_overflow(extents.columns, extent, &extents.columns);
        }
    }
    // NumPy's extents multiply to at most its largest index when none is zero; the saturated
    // product stands for a count beyond every limit otherwise.
    if (empty) {
        extents.columns = 0;
    } else if (beyond) {
        extents.columns = UINT64_MAX;
    }
    return extents;
}

bool fits(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return !__builtin_mul_overflow(a, b, &product) && product <= largestCount;
}

std::string product(std::uint64_t a, std::uint64_t b) {
    return std::to_string(a) + " x " + std::to_string(b);
}

[[noreturn]] void refuse(const standin::Plugin& plugin, const standin::Array& coeffs,
                         const standin::Array& tap, const std::string& message) {
    const standin::Array empty = zerosOnHost(Layout{{0, 0}, 0});
    const std::array<const standin::Array*, 4> inputs{&coeffs, &empty, &empty, &tap};
    outputsOf(plugin.call(3, inputs));
    throw standin::HostFailure("foldfir:sizeTooLarge", message);
}

}  // namespace

py::ssize_t stateRowsOf(const Layout& state) {
    return state.shape.empty() ? 1 : state.shape[static_cast<std::size_t>(state.sampleAxis)];
}

void requireSupportedSizes(const standin::Plugin& plugin, const standin::Array& coeffs,
                           const standin::Array& tap, const Layout& block, const Layout& state) {
    const HostExtents extents = hostExtentsOf(block);
    const auto rows = static_cast<std::uint64_t>(stateRowsOf(state));
    const std::string supported = "; at most 2147483647 are supported.";
    if (!fits(extents.rows, extents.columns)) {
        refuse(plugin, coeffs, tap,
               "the input block (input 2) has " + product(extents.rows, extents.columns) +
                   " elements" + supported);
    }
    if (!fits(rows, extents.columns)) {
        refuse(plugin, coeffs, tap,
               "the state needed for the input block's channels has " +
                   product(rows, extents.columns) + " elements" + supported);
    }
    if (extents.columns > largestCount) {
        refuse(plugin, coeffs, tap,
               "the input block (input 2) has " + std::to_string(extents.columns) +
                   " channels (columns)" + supported);
    }
}

}  // namespace foldfir::python
