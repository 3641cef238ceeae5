#include "hostArrays.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace foldfir::python {
namespace {

constexpr py::ssize_t maxHostExtent = std::numeric_limits<int>::max();
constexpr auto doubleSize = static_cast<py::ssize_t>(sizeof(double));

// One part of an operand: its array, the host's dimensions of it and how its memory runs.
struct Part {
    py::array values;
    std::vector<int> dims;
    bool rowMatrix = false;  // a C-contiguous matrix rather than column-major
};

// Whether values' elements lie in memory in the order of its axes, the first varying fastest
// (column-major) or with fromLast the last (row-major), with no gap: NumPy's contiguity, under
// which an axis of extent 1 may have any stride and an empty array is contiguous.
bool dense(const py::array& values, bool fromLast) {
    const py::ssize_t ndim = values.ndim();
    py::ssize_t expected = doubleSize;
    for (py::ssize_t k = 0; k < ndim; ++k) {
        const py::ssize_t axis = fromLast ? ndim - 1 - k : k;
        const py::ssize_t extent = values.shape(axis);
        if (extent == 0) {
            return true;
        }
        if (extent != 1 && values.strides(axis) != expected) {
            return false;
        }
        expected *= extent;
    }
    return true;
}

bool isNativeDouble(const py::dtype& dtype) {
    constexpr char nativeOrder = std::endian::native == std::endian::little ? '<' : '>';
    const char order = dtype.byteorder();
    return dtype.num() == py::detail::npy_api::NPY_DOUBLE_ &&
           (order == '=' || order == nativeOrder);
}

Part partOf(py::handle value) {
    if (!py::isinstance<py::array>(value) ||
        !isNativeDouble(py::reinterpret_borrow<py::array>(value).dtype())) {
        throw py::type_error(
            "a host operand's parts must be float64 NumPy arrays in native byte order");
    }
    Part part{py::reinterpret_borrow<py::array>(value), {}, false};
    const py::array& values = part.values;
    const py::ssize_t ndim = values.ndim();
    for (py::ssize_t axis = 0; axis < ndim; ++axis) {
        if (values.shape(axis) > maxHostExtent) {
            throw py::value_error("a host operand's extent " + std::to_string(values.shape(axis)) +
                                  " is beyond the host's " + std::to_string(maxHostExtent));
        }
        part.dims.push_back(static_cast<int>(values.shape(axis)));
    }
    if (ndim == 0) {
        part.dims = {1, 1};
    } else if (ndim == 1) {
        part.dims.push_back(1);
    }
    if (dense(values, false)) {
        return part;
    }
    if (ndim == 2 && dense(values, true)) {
        part.rowMatrix = true;
        return part;
    }
    throw py::value_error(
        "a host operand's parts must be Fortran-contiguous, or C-contiguous matrices");
}

// Rows first .. last - 1 of columns c and c + 1 of a row-major matrix, whose rows hold the two
// side by side: two rows at a time, each row's pair loaded at once and the two pairs swapped into
// the columns' pairs. Moves only, so every bit pattern passes unchanged.
void copyNeighbourColumns(const double* column, py::ssize_t columns, py::ssize_t first,
                          py::ssize_t last, double* to, double* toNext) {
    py::ssize_t row = first;
#if defined(__SSE2__)
    for (; row + 1 < last; row += 2) {
        const double* at = column + row * columns;
        const __m128d upper = _mm_loadu_pd(at);
        const __m128d lower = _mm_loadu_pd(at + columns);
        _mm_storeu_pd(to + row, _mm_unpacklo_pd(upper, lower));
        _mm_storeu_pd(toNext + row, _mm_unpackhi_pd(upper, lower));
    }
#endif
    for (; row < last; ++row) {
        to[row] = column[row * columns];
        toNext[row] = column[row * columns + 1];
    }
}

// Rows copied from every column before the next rows: the columns of a row-major matrix share
// its rows' memory, which is read from the cache column after column.
constexpr py::ssize_t rowsPerPass = 256;

void copyRowMatrix(const double* from, py::ssize_t rows, py::ssize_t columns, double* to) {
    for (py::ssize_t first = 0; first < rows; first += rowsPerPass) {
        const py::ssize_t last = std::min(rows, first + rowsPerPass);
        py::ssize_t column = 0;
        for (; column + 1 < columns; column += 2) {
            copyNeighbourColumns(from + column, columns, first, last, to + column * rows,
                                 to + (column + 1) * rows);
        }
        for (; column < columns; ++column) {
            for (py::ssize_t row = first; row < last; ++row) {
                to[column * rows + row] = from[row * columns + column];
            }
        }
    }
}

void copyPart(const Part& part, double* to) {
    const auto* from = static_cast<const double*>(part.values.data());
    if (part.rowMatrix) {
        copyRowMatrix(from, part.values.shape(0), part.values.shape(1), to);
    } else {
        std::copy_n(from, part.values.size(), to);
    }
}

}  // namespace

standin::Array toHost(py::handle operand) {
    standin::Array array(nullptr);
    toHost(operand, array);
    return array;
}

void toHost(py::handle operand, standin::Array& array) {
    if (PyFloat_CheckExact(operand.ptr())) {
        const double value = PyFloat_AS_DOUBLE(operand.ptr());
        array = standin::Array::real({1, 1}, std::span<const double>(&value, 1));
        return;
    }
    std::optional<Part> re;
    std::optional<Part> im;
    if (py::isinstance<py::tuple>(operand)) {
        const auto parts = py::reinterpret_borrow<py::tuple>(operand);
        if (parts.size() != 2) {
            throw py::type_error(
                "a complex host operand is a pair of its real and imaginary parts");
        }
        re = partOf(parts[0]);
        im = partOf(parts[1]);
        if (im->dims != re->dims) {
            throw py::value_error("a host operand's real and imaginary parts differ in shape");
        }
    } else {
        re = partOf(operand);
    }
    const bool isComplex = im.has_value();
    if (array.get() == nullptr || array.isComplex() != isComplex || array.dims() != re->dims) {
        array = standin::Array::ofClass(standin::ArrayClass::doubleClass, re->dims, isComplex);
    }
    copyPart(*re, array.get()->realData);
    if (isComplex) {
        copyPart(*im, array.get()->imagData);
    }
}

py::object fromHost(standin::Array array) {
    const std::vector<int> dims = array.dims();
    if (!array.isComplex() && dims.size() == 2 && dims[0] == 1 && dims[1] == 1) {
        return py::float_(array.get()->realData[0]);
    }
    const std::vector<py::ssize_t> shape(dims.begin(), dims.end());
    std::vector<py::ssize_t> strides;
    py::ssize_t stride = doubleSize;
    for (const py::ssize_t extent : shape) {
        strides.push_back(stride);
        stride *= extent;
    }
    const bool isComplex = array.isComplex();
    auto owned = std::make_unique<standin::Array>(std::move(array));
    const ovArray* record = owned->get();
    const py::capsule owner(owned.release(),
                            [](void* held) { delete static_cast<standin::Array*>(held); });
    py::array re(py::dtype::of<double>(), shape, strides, record->realData, owner);
    if (!isComplex) {
        return re;
    }
    py::array im(py::dtype::of<double>(), shape, strides, record->imagData, owner);
    return py::make_tuple(std::move(re), std::move(im));
}

standin::Array duplicate(const standin::Array& array) {
    const std::span<const double> re(array.get()->realData, array.numElements());
    if (array.isComplex()) {
        return standin::Array::complex(array.dims(), re, {array.get()->imagData, re.size()});
    }
    return standin::Array::real(array.dims(), re);
}

}  // namespace foldfir::python
