#include "hostArrays.h"

#include "arrayLibrary.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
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
// The most dimensions a view has: NumPy's limit (32 before NumPy 2, 64 from it).
constexpr std::size_t maxViewDims = 64;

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

// What the checks below do with an operand the host does not take: raise TypeError or ValueError
// (refuse), or answer nothing (quietly), for a caller that converts what it hands over itself
// when the core does not take it as it is.
enum class Refusal { refuse, quietly };

template <Refusal refusal, typename Error>
std::nullopt_t refused(const char* message) {
    if constexpr (refusal == Refusal::refuse) {
        throw Error(message);
    }
    return std::nullopt;
}

template <Refusal refusal>
std::optional<Part> partOf(py::handle value) {
    if (!py::detail::npy_api::get().PyArray_Check_(value.ptr()) ||
        !isNativeDouble(py::reinterpret_borrow<py::array>(value).dtype())) {
        return refused<refusal, py::type_error>(
            "a host operand's parts must be float64 NumPy arrays in native byte order");
    }
    Part part{py::reinterpret_borrow<py::array>(value), {}, false};
    const py::array& values = part.values;
    const py::ssize_t ndim = values.ndim();
    part.dims.reserve(static_cast<std::size_t>(std::max<py::ssize_t>(ndim, 2)));
    for (py::ssize_t axis = 0; axis < ndim; ++axis) {
        const py::ssize_t extent = values.shape()[axis];
        if (extent > maxHostExtent) {
            if constexpr (refusal == Refusal::refuse) {
                throw py::value_error("a host operand's extent " + std::to_string(extent) +
                                      " is beyond the host's " + std::to_string(maxHostExtent));
            }
            return std::nullopt;
        }
        part.dims.push_back(static_cast<int>(extent));
    }
    // A 0-d part is 1 x 1, a 1-d one a column.
    while (part.dims.size() < 2) {
        part.dims.push_back(1);
    }
    if (dense(values, false)) {
        return part;
    }
    if (ndim == 2 && dense(values, true)) {
        part.rowMatrix = true;
        return part;
    }
    return refused<refusal, py::value_error>(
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

// The dimensions of a host array, through the host's array library as a plug-in reads them, with
// no copy; the extension reads them outside calls, where the host counts no operation.
std::span<const int> dimsOf(const standin::Array& array) {
    return {ovGetDimensions_700(array.get()), static_cast<std::size_t>(array.get()->numDims)};
}

// Whether a part of this shape has these host dimensions: a 0-d part is 1 x 1, a 1-d one a
// column.
bool hasHostDims(std::span<const py::ssize_t> shape, std::span<const int> dims) {
    const std::size_t ndim = shape.size();
    if (dims.size() != std::max<std::size_t>(ndim, 2)) {
        return false;
    }
    for (std::size_t axis = 0; axis < dims.size(); ++axis) {
        if ((axis < ndim ? shape[axis] : 1) != dims[axis]) {
            return false;
        }
    }
    return true;
}

// The host's dimensions as a NumPy shape.
struct HostShape {
    std::array<py::ssize_t, maxViewDims> extents{};
    std::size_t ndim = 0;
    operator std::span<const py::ssize_t>() const { return {extents.data(), ndim}; }
};

HostShape hostShapeOf(std::span<const int> dims) {
    if (dims.size() > maxViewDims) {
        throw py::value_error("a host array of more than " + std::to_string(maxViewDims) +
                              " dimensions");
    }
    HostShape shape;
    shape.ndim = dims.size();
    std::copy(dims.begin(), dims.end(), shape.extents.begin());
    return shape;
}

// A float64 array of shape, column-major, over data and holding owner, which keeps data alive.
py::object viewOf(double* data, std::span<const py::ssize_t> shape, const py::capsule& owner) {
    std::array<py::ssize_t, maxViewDims> strides{};
    py::ssize_t stride = doubleSize;
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        strides[axis] = stride;
        stride *= shape[axis];
    }
    auto& api = py::detail::npy_api::get();
    auto view = py::reinterpret_steal<py::object>(api.PyArray_NewFromDescr_(
        api.PyArray_Type_, api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_),
        static_cast<int>(shape.size()), const_cast<py::ssize_t*>(shape.data()), strides.data(),
        data, py::detail::npy_api::NPY_ARRAY_WRITEABLE_, nullptr));
    if (!view) {
        throw py::error_already_set();
    }
    // The base reference is the array's from here, even when setting it fails.
    if (api.PyArray_SetBaseObject_(view.ptr(), owner.inc_ref().ptr()) != 0) {
        throw py::error_already_set();
    }
    return view;
}

// The views of array's parts with shape (as many elements as array): its real part, or the pair
// of both parts of a complex array, each owning array with the other.
py::object viewsOf(standin::Array array, std::span<const py::ssize_t> shape) {
    const bool isComplex = array.isComplex();
    auto owned = std::make_unique<standin::Array>(std::move(array));
    const ovArray* record = owned->get();
    const py::capsule owner(owned.release(),
                            [](void* held) { delete static_cast<standin::Array*>(held); });
    py::object re = viewOf(record->realData, shape, owner);
    if (!isComplex) {
        return re;
    }
    py::object im = viewOf(record->imagData, shape, owner);
    return py::make_tuple(std::move(re), std::move(im));
}

// An operand checked, ready to be copied: a Python float, or its real parts and, for a complex
// operand, its imaginary parts.
struct CheckedOperand {
    double scalar = 0.0;
    std::optional<Part> re;
    std::optional<Part> im;
    std::optional<std::vector<int>> zeros;  // the host's dimensions of a shape of zeros
};

// Whether operand is a shape, a tuple of ints (none a bool).
bool isShape(PyObject* operand) {
    const py::ssize_t ndim = PyTuple_GET_SIZE(operand);
    for (py::ssize_t axis = 0; axis < ndim; ++axis) {
        if (!PyLong_CheckExact(PyTuple_GET_ITEM(operand, axis))) {
            return false;
        }
    }
    return true;
}

// The host's dimensions of zeros of a shape (isShape), or the refusal of an extent that is
// negative or beyond the host's.
template <Refusal refusal>
std::optional<std::vector<int>> zerosDims(PyObject* shape) {
    const py::ssize_t ndim = PyTuple_GET_SIZE(shape);
    std::vector<int> dims;
    dims.reserve(static_cast<std::size_t>(std::max<py::ssize_t>(ndim, 2)));
    for (py::ssize_t axis = 0; axis < ndim; ++axis) {
        int overflow = 0;
        const long long extent =
            PyLong_AsLongLongAndOverflow(PyTuple_GET_ITEM(shape, axis), &overflow);
        if (overflow != 0 || extent < 0 || extent > maxHostExtent) {
            return refused<refusal, py::value_error>(
                "a host operand's shape of zeros has an extent that is negative or beyond the "
                "host's");
        }
        dims.push_back(static_cast<int>(extent));
    }
    while (dims.size() < 2) {
        dims.push_back(1);
    }
    return dims;
}

template <Refusal refusal>
std::optional<CheckedOperand> checked(py::handle operand) {
    CheckedOperand checked;
    if (PyFloat_CheckExact(operand.ptr())) {
        checked.scalar = PyFloat_AS_DOUBLE(operand.ptr());
        return checked;
    }
    if (PyLong_CheckExact(operand.ptr())) {
        checked.scalar = PyLong_AsDouble(operand.ptr());
        if (checked.scalar == -1.0 && PyErr_Occurred() != nullptr) {
            if constexpr (refusal == Refusal::refuse) {
                throw py::error_already_set();
            }
            PyErr_Clear();
            return std::nullopt;
        }
        return checked;
    }
    if (PyTuple_Check(operand.ptr()) && isShape(operand.ptr())) {
        checked.zeros = zerosDims<refusal>(operand.ptr());
        if (!checked.zeros) {
            return std::nullopt;
        }
        return checked;
    }
    if (PyTuple_Check(operand.ptr())) {
        if (PyTuple_GET_SIZE(operand.ptr()) != 2) {
            return refused<refusal, py::type_error>(
                "a complex host operand is a pair of its real and imaginary parts");
        }
        checked.re = partOf<refusal>(PyTuple_GET_ITEM(operand.ptr(), 0));
        checked.im = partOf<refusal>(PyTuple_GET_ITEM(operand.ptr(), 1));
        if (!checked.re || !checked.im) {
            return std::nullopt;
        }
        if (checked.im->dims != checked.re->dims) {
            return refused<refusal, py::value_error>(
                "a host operand's real and imaginary parts differ in shape");
        }
        return checked;
    }
    checked.re = partOf<refusal>(operand);
    if (!checked.re) {
        return std::nullopt;
    }
    return checked;
}

// The host array of a checked operand, into array: made anew unless it is already a double array
// of the same dimensions and complexity.
void fill(CheckedOperand operand, standin::Array& array) {
    if (operand.zeros) {
        array =
            standin::Array::ofClass(standin::ArrayClass::doubleClass, std::move(*operand.zeros));
        return;
    }
    if (!operand.re) {
        array = standin::Array::real({1, 1}, std::span<const double>(&operand.scalar, 1));
        return;
    }
    const bool isComplex = operand.im.has_value();
    if (array.get() == nullptr || array.isComplex() != isComplex ||
        !std::ranges::equal(dimsOf(array), operand.re->dims)) {
        array = standin::Array::ofClass(standin::ArrayClass::doubleClass,
                                        std::move(operand.re->dims), isComplex);
    }
    copyPart(*operand.re, array.get()->realData);
    if (isComplex) {
        copyPart(*operand.im, array.get()->imagData);
    }
}

}  // namespace

standin::Array toHost(py::handle operand) {
    standin::Array array(nullptr);
    toHost(operand, array);
    return array;
}

void toHost(py::handle operand, standin::Array& array) {
    fill(*checked<Refusal::refuse>(operand), array);
}

bool toHostAsIs(std::span<const py::handle, blockCallOperands> operands,
                std::span<standin::Array, blockCallOperands> arrays) {
    std::array<std::optional<CheckedOperand>, blockCallOperands> all;
    for (std::size_t k = 0; k < blockCallOperands; ++k) {
        all[k] = checked<Refusal::quietly>(operands[k]);
        if (!all[k]) {
            return false;
        }
    }
    for (std::size_t k = 0; k < blockCallOperands; ++k) {
        fill(std::move(*all[k]), arrays[k]);
    }
    return true;
}

py::object fromHost(standin::Array array) {
    const std::span<const int> dims = dimsOf(array);
    if (!array.isComplex() && dims.size() == 2 && dims[0] == 1 && dims[1] == 1) {
        return py::float_(array.get()->realData[0]);
    }
    const HostShape shape = hostShapeOf(dims);
    return viewsOf(std::move(array), shape);
}

py::object fromHost(standin::Array array, py::handle like) {
    PyObject* const operand = like.ptr();
    if (PyTuple_Check(operand) && isShape(operand) &&
        static_cast<std::size_t>(PyTuple_GET_SIZE(operand)) <= maxViewDims) {
        HostShape shape;
        shape.ndim = static_cast<std::size_t>(PyTuple_GET_SIZE(operand));
        for (std::size_t axis = 0; axis < shape.ndim; ++axis) {
            shape.extents[axis] =
                PyLong_AsSsize_t(PyTuple_GET_ITEM(operand, static_cast<py::ssize_t>(axis)));
        }
        // The extents were checked when the shape became zeros; one that fails here is ignored.
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
        } else if (hasHostDims(shape, dimsOf(array))) {
            return viewsOf(std::move(array), shape);
        }
    }
    const py::handle part = PyTuple_Check(operand) && PyTuple_GET_SIZE(operand) == 2
                                ? py::handle(PyTuple_GET_ITEM(operand, 0))
                                : like;
    if (py::detail::npy_api::get().PyArray_Check_(part.ptr())) {
        const auto* fields = reinterpret_cast<const py::detail::PyArray_Proxy*>(part.ptr());
        const std::span<const py::ssize_t> shape(fields->dimensions,
                                                 static_cast<std::size_t>(fields->nd));
        if (hasHostDims(shape, dimsOf(array))) {
            return viewsOf(std::move(array), shape);
        }
    }
    const HostShape shape = hostShapeOf(dimsOf(array));
    return viewsOf(std::move(array), shape);
}

py::tuple shapeOf(py::handle operand) {
    PyObject* const value = operand.ptr();
    if (PyTuple_Check(value) && isShape(value)) {
        return py::reinterpret_borrow<py::tuple>(operand);
    }
    const py::handle part =
        PyTuple_Check(value) && PyTuple_GET_SIZE(value) == 2 ? PyTuple_GET_ITEM(value, 0) : value;
    if (!py::detail::npy_api::get().PyArray_Check_(part.ptr())) {
        return py::tuple();
    }
    const auto* fields = reinterpret_cast<const py::detail::PyArray_Proxy*>(part.ptr());
    py::tuple shape(fields->nd);
    for (int axis = 0; axis < fields->nd; ++axis) {
        shape[static_cast<std::size_t>(axis)] = py::int_(fields->dimensions[axis]);
    }
    return shape;
}

standin::Array duplicate(const standin::Array& array) {
    const std::span<const double> re(array.get()->realData, array.numElements());
    if (array.isComplex()) {
        return standin::Array::complex(array.dims(), re, {array.get()->imagData, re.size()});
    }
    return standin::Array::real(array.dims(), re);
}

}  // namespace foldfir::python
