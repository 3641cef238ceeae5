/*
 * Turns the Python argument b into the host's coefficient array, refusing one that is no vector
 * or, on request, one that differs from its mirror. The caller's choice is parsed to a Symmetry,
 * which then decides whether the converted array is compared with itself reversed. That comparison
 * reads the host's array rather than b, so it judges the values that are returned.
 */
#include "coefficients.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <string>

#include "argumentFailure.h"
#include "hostOperands.h"

namespace foldfir::python {
namespace {

// Relative to the largest entry: with a largest magnitude of 0.5, mirrored entries may differ by
// about 4.4e-16.
constexpr double mirrorTolerance = 4 * std::numeric_limits<double>::epsilon();

// An infinity must not count here: it would make the tolerance infinite and let every finite pair
// pass. With no finite value the result is 0, which demands exact equality.
double largestFiniteMagnitude(const double* values, std::size_t count) {
    double largest = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        if (std::isfinite(values[k])) {
            largest = std::max(largest, std::abs(values[k]));
        }
    }
    return largest;
}

bool mirrors(double a, double b, double tolerance) {
    // Equal infinities compare equal; NaN mirrored by NaN gives the same filter.
    return a == b || (std::isnan(a) && std::isnan(b)) || std::abs(a - b) <= tolerance;
}

std::string entryText(const double* re, const double* im, std::size_t k) {
    const py::object value = im == nullptr ? py::object(py::float_(re[k]))
                                           : py::cast(std::complex<double>(re[k], im[k]));
    return "b[" + std::to_string(k) + "] = " + py::repr(value).cast<std::string>();
}

[[noreturn]] void throwAsymmetric(const double* re, const double* im, std::size_t count,
                                  std::size_t k) {
    // Rounded up so that an odd count keeps its middle entry: 3 for N = 5, 2 for N = 4.
    const std::string half = std::to_string((count + 1) / 2);
    throw ArgumentFailure(
        "b is not symmetric: " + entryText(re, im, k) + " but its mirror " +
        entryText(re, im, count - 1 - k) + ". The filter uses only b[:(N+1)//2] (here b[:" + half +
        "]) and mirrors it onto the rest; pass symmetric=\"first-half\" to filter with b[:" + half +
        "] as it stands.");
}

void requireSymmetric(const standin::Array& coeffs) {
    const std::size_t count = coeffs.numElements();
    const double* re = coeffs.get()->realData;
    const double* im = coeffs.isComplex() ? coeffs.get()->imagData : nullptr;
    double largest = largestFiniteMagnitude(re, count);
    if (im != nullptr) {
        // Both parts share one tolerance, so rounding noise in a small imaginary part is measured
        // against the larger real one.
        largest = std::max(largest, largestFiniteMagnitude(im, count));
    }
    const double tolerance = mirrorTolerance * largest;
    // For N = 5 this compares 0 with 4 and 1 with 3; the middle entry is its own mirror.
    for (std::size_t k = 0; k < count / 2; ++k) {
        const std::size_t mirror = count - 1 - k;
        // The imaginary parts must match in sign too: a conjugate-symmetric b is refused.
        if (!mirrors(re[k], re[mirror], tolerance) ||
            (im != nullptr && !mirrors(im[k], im[mirror], tolerance))) {
            throwAsymmetric(re, im, count, k);
        }
    }
}

}  // namespace

Symmetry symmetryOf(py::handle symmetric) {
    if (py::isinstance<py::str>(symmetric)) {
        const auto text = symmetric.cast<std::string>();
        if (text == "check") {
            return Symmetry::check;
        }
        if (text == "first-half") {
            return Symmetry::firstHalf;
        }
    }
    throw ArgumentFailure("symmetric must be \"check\" or \"first-half\", not " +
                          py::repr(symmetric).cast<std::string>());
}

standin::Array coefficientsOnHost(py::handle b, Symmetry symmetry) {
    const py::array values = numericArray(b, "b");
    // The coefficients run along the one axis longer than 1, if there is one.
    int longAxis = 0;
    int longAxes = 0;
    for (py::ssize_t axis = 0; axis < values.ndim(); ++axis) {
        // Shape (1, 5) gives axis 1; a single coefficient keeps axis 0.
        if (values.shape(axis) > 1) {
            longAxis = static_cast<int>(axis);
            ++longAxes;
        }
    }
    if (longAxes > 1) {
        throw ArgumentFailure("b must be a vector of coefficients, not an array of shape " +
                              py::str(values.attr("shape")).cast<std::string>());
    }
    standin::Array coeffs = toHost(values, layoutOf(values, longAxis), "b");
    if (symmetry == Symmetry::check) {
        requireSymmetric(coeffs);
    }
    return coeffs;
}

}  // namespace foldfir::python
