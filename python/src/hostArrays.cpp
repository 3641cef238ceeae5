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
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace foldfir::python {
namespace {

constexpr py::ssize_t maxHostExtent = std::numeric_limits<int>::max();
// The most dimensions a view has: NumPy's limit (32 before NumPy 2, 64 from it).
constexpr std::size_t maxViewDims = 64;

// The elements of a part, and of the host array it goes into: doubles (the host's double class)
// or floats (its single class).
enum class Element { doubles, floats };

constexpr py::ssize_t sizeOf(Element element) {
    return element == Element::floats ? static_cast<py::ssize_t>(sizeof(float))
                                      : static_cast<py::ssize_t>(sizeof(double));
}

constexpr standin::ArrayClass classOf(Element element) {
    return element == Element::floats ? standin::ArrayClass::singleClass
                                      : standin::ArrayClass::doubleClass;
}

Element elementOf(const standin::Array& array) {
    return array.classId() == ovSingleClass ? Element::floats : Element::doubles;
}

// One part of an operand: its array, the host's dimensions of it, its elements and how its memory
// runs.
struct Part {
    py::array values;
    std::vector<int> dims;
    Element element = Element::doubles;
    bool rowMatrix = false;  // a C-contiguous matrix rather than column-major
};

// Whether values' elements, of itemSize bytes, lie in memory in the order of its axes, the first
// varying fastest (column-major) or with fromLast the last (row-major), with no gap: NumPy's
// contiguity, under which an axis of extent 1 may have any stride and an empty array is
// contiguous.
bool dense(const py::array& values, py::ssize_t itemSize, bool fromLast) {
    const py::ssize_t ndim = values.ndim();
    py::ssize_t expected = itemSize;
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

// The elements of a float64 or float32 dtype in native byte order; nothing for any other dtype.
std::optional<Element> nativeElement(const py::dtype& dtype) {
    constexpr char nativeOrder = std::endian::native == std::endian::little ? '<' : '>';
    const char order = dtype.byteorder();
    if (order != '=' && order != nativeOrder) {
        return std::nullopt;
    }
    const int num = dtype.num();
    if (num == py::detail::npy_api::NPY_DOUBLE_) {
        return Element::doubles;
    }
    if (num == py::detail::npy_api::NPY_FLOAT_) {
        return Element::floats;
    }
    return std::nullopt;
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
    std::optional<Element> element;
    if (py::detail::npy_api::get().PyArray_Check_(value.ptr())) {
        element = nativeElement(py::reinterpret_borrow<py::array>(value).dtype());
    }
    if (!element) {
        return refused<refusal, py::type_error>(
            "a host operand's parts must be float64 or float32 NumPy arrays in native byte "
            "order");
    }
    Part part{py::reinterpret_borrow<py::array>(value), {}, *element, false};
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
    const py::ssize_t itemSize = sizeOf(part.element);
    if (dense(values, itemSize, false)) {
        return part;
    }
    if (ndim == 2 && dense(values, itemSize, true)) {
        part.rowMatrix = true;
        return part;
    }
    return refused<refusal, py::value_error>(
        "a host operand's parts must be Fortran-contiguous, or C-contiguous matrices");
}

// The copies below only move elements, through registers at most, with no arithmetic: every bit
// pattern passes unchanged, a signalling NaN's included.

// Rows first .. last - 1 of columns c and c + 1 of a row-major matrix of doubles, whose rows hold
// the two side by side: two rows at a time, each row's pair loaded at once and the two pairs
// swapped into the columns' pairs.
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

// The same for columns c .. c + 3 of a row-major matrix of floats, into the host's columns
// starting at to, rows apart: four rows at a time, each row's four loaded at once and the four by
// four block transposed in registers.
void copyFourColumns(const float* column, py::ssize_t columns, py::ssize_t first, py::ssize_t last,
                     float* to, py::ssize_t rows) {
    py::ssize_t row = first;
#if defined(__SSE2__)
    for (; row + 3 < last; row += 4) {
        const float* at = column + row * columns;
        __m128 r0 = _mm_loadu_ps(at);
        __m128 r1 = _mm_loadu_ps(at + columns);
        __m128 r2 = _mm_loadu_ps(at + 2 * columns);
        __m128 r3 = _mm_loadu_ps(at + 3 * columns);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(to + row, r0);
        _mm_storeu_ps(to + rows + row, r1);
        _mm_storeu_ps(to + 2 * rows + row, r2);
        _mm_storeu_ps(to + 3 * rows + row, r3);
    }
#endif
    for (; row < last; ++row) {
        for (py::ssize_t k = 0; k < 4; ++k) {
            to[k * rows + row] = column[row * columns + k];
        }
    }
}

// Rows copied from every column before the next rows: the columns of a row-major matrix share
// its rows' memory, which is read from the cache column after column.
constexpr py::ssize_t rowsPerPass = 256;

template <class Real>
void copyRowMatrix(const Real* from, py::ssize_t rows, py::ssize_t columns, Real* to) {
    for (py::ssize_t first = 0; first < rows; first += rowsPerPass) {
        const py::ssize_t last = std::min(rows, first + rowsPerPass);
        py::ssize_t column = 0;
        if constexpr (std::is_same_v<Real, float>) {
            for (; column + 3 < columns; column += 4) {
                copyFourColumns(from + column, columns, first, last, to + column * rows, rows);
            }
        } else {
            for (; column + 1 < columns; column += 2) {
                copyNeighbourColumns(from + column, columns, first, last, to + column * rows,
                                     to + (column + 1) * rows);
            }
        }
        for (; column < columns; ++column) {
            for (py::ssize_t row = first; row < last; ++row) {
                to[column * rows + row] = from[row * columns + column];
            }
        }
    }
}

template <class Real>
void copyElements(const Part& part, double* hostPart) {
    const auto* from = static_cast<const Real*>(part.values.data());
    Real* const to = ovPartsOf<Real>(hostPart);
    if (part.rowMatrix) {
        copyRowMatrix(from, part.values.shape(0), part.values.shape(1), to);
    } else {
        std::copy_n(from, part.values.size(), to);
    }
}

// part into a host array's part of the same elements.
void copyPart(const Part& part, double* hostPart) {
    if (part.element == Element::floats) {
        copyElements<float>(part, hostPart);
    } else {
        copyElements<double>(part, hostPart);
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

// A float64 or float32 array of shape, column-major, over data and holding owner, which keeps
// data alive.
py::object viewOf(double* data, Element element, std::span<const py::ssize_t> shape,
                  const py::capsule& owner) {
    std::array<py::ssize_t, maxViewDims> strides{};
    py::ssize_t stride = sizeOf(element);
    for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        strides[axis] = stride;
        stride *= shape[axis];
    }
    auto& api = py::detail::npy_api::get();
    const int typeNum = element == Element::floats ? py::detail::npy_api::NPY_FLOAT_
                                                   : py::detail::npy_api::NPY_DOUBLE_;
    auto view = py::reinterpret_steal<py::object>(api.PyArray_NewFromDescr_(
        api.PyArray_Type_, api.PyArray_DescrFromType_(typeNum), static_cast<int>(shape.size()),
        const_cast<py::ssize_t*>(shape.data()), strides.data(), data,
        py::detail::npy_api::NPY_ARRAY_WRITEABLE_, nullptr));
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
    const Element element = elementOf(array);
    auto owned = std::make_unique<standin::Array>(std::move(array));
    const ovArray* record = owned->get();
    const py::capsule owner(owned.release(),
                            [](void* held) { delete static_cast<standin::Array*>(held); });
    py::object re = viewOf(record->realData, element, shape, owner);
    if (!isComplex) {
        return re;
    }
    py::object im = viewOf(record->imagData, element, shape, owner);
    return py::make_tuple(std::move(re), std::move(im));
}

// Zeros of a shape, ready to be made: the host's dimensions, the elements and whether complex.
struct Zeros {
    std::vector<int> dims;
    Element element = Element::doubles;
    bool isComplex = false;
};

// An operand checked, ready to be copied: a Python float, its real parts and, for a complex
// operand, its imaginary parts, or zeros.
struct CheckedOperand {
    double scalar = 0.0;
    std::optional<Part> re;
    std::optional<Part> im;
    std::optional<Zeros> zeros;
};

// The elements of an operand's host array: a scalar's are doubles.
Element elementOf(const CheckedOperand& operand) {
    if (operand.zeros) {
        return operand.zeros->element;
    }
    return operand.re ? operand.re->element : Element::doubles;
}

// A tuple that stands for zeros: a shape, every item an int (none a bool), for real double zeros,
// or a dtype followed by a shape, for zeros of that dtype (float64, float32, complex128 or
// complex64). first is where the shape's extents begin.
struct ZerosForm {
    py::ssize_t first = 0;
    Element element = Element::doubles;
    bool isComplex = false;
};

std::optional<ZerosForm> zerosForm(PyObject* operand) {
    const py::ssize_t size = PyTuple_GET_SIZE(operand);
    ZerosForm form;
    if (size > 0) {
        PyObject* const head = PyTuple_GET_ITEM(operand, 0);
        auto& api = py::detail::npy_api::get();
        if (api.PyArrayDescr_Check_(head)) {
            switch (py::detail::array_descriptor_proxy(head)->type_num) {
                case py::detail::npy_api::NPY_DOUBLE_:
                    break;
                case py::detail::npy_api::NPY_FLOAT_:
                    form.element = Element::floats;
                    break;
                case py::detail::npy_api::NPY_CDOUBLE_:
                    form.isComplex = true;
                    break;
                case py::detail::npy_api::NPY_CFLOAT_:
                    form.element = Element::floats;
                    form.isComplex = true;
                    break;
                default:
                    return std::nullopt;
            }
            form.first = 1;
        }
    }
    for (py::ssize_t axis = form.first; axis < size; ++axis) {
        if (!PyLong_CheckExact(PyTuple_GET_ITEM(operand, axis))) {
            return std::nullopt;
        }
    }
    return form;
}

// The zeros a tuple of zerosForm stands for, or the refusal of an extent that is negative or
// beyond the host's.
template <Refusal refusal>
std::optional<Zeros> zerosOf(PyObject* shape, const ZerosForm& form) {
    const py::ssize_t ndim = PyTuple_GET_SIZE(shape) - form.first;
    Zeros zeros{{}, form.element, form.isComplex};
    std::vector<int>& dims = zeros.dims;
    dims.reserve(static_cast<std::size_t>(std::max<py::ssize_t>(ndim, 2)));
    for (py::ssize_t axis = 0; axis < ndim; ++axis) {
        int overflow = 0;
        const long long extent =
            PyLong_AsLongLongAndOverflow(PyTuple_GET_ITEM(shape, form.first + axis), &overflow);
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
    return zeros;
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
    if (PyTuple_Check(operand.ptr())) {
        if (const std::optional<ZerosForm> form = zerosForm(operand.ptr())) {
            checked.zeros = zerosOf<refusal>(operand.ptr(), *form);
            if (!checked.zeros) {
                return std::nullopt;
            }
            return checked;
        }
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
        if (checked.im->element != checked.re->element) {
            return refused<refusal, py::type_error>(
                "a host operand's real and imaginary parts differ in dtype");
        }
        return checked;
    }
    checked.re = partOf<refusal>(operand);
    if (!checked.re) {
        return std::nullopt;
    }
    return checked;
}

// The host array of a checked operand, into array: made anew unless it is already an array of
// the same class, dimensions and complexity.
void fill(CheckedOperand operand, standin::Array& array) {
    if (operand.zeros) {
        array = standin::Array::ofClass(classOf(operand.zeros->element),
                                        std::move(operand.zeros->dims), operand.zeros->isComplex);
        return;
    }
    if (!operand.re) {
        array = standin::Array::real({1, 1}, std::span<const double>(&operand.scalar, 1));
        return;
    }
    const bool isComplex = operand.im.has_value();
    const Element element = operand.re->element;
    if (array.get() == nullptr || array.isComplex() != isComplex || elementOf(array) != element ||
        !std::ranges::equal(dimsOf(array), operand.re->dims)) {
        array = standin::Array::ofClass(classOf(element), std::move(operand.re->dims), isComplex);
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
    // Coefficients, block and state of two precisions: the plug-in would refuse them, and the
    // caller converts them to one.
    const Element element = elementOf(*all[0]);
    if (elementOf(*all[1]) != element || elementOf(*all[2]) != element) {
        return false;
    }
    for (std::size_t k = 0; k < blockCallOperands; ++k) {
        fill(std::move(*all[k]), arrays[k]);
    }
    return true;
}

py::object fromHost(standin::Array array) {
    const std::span<const int> dims = dimsOf(array);
    if (!array.isComplex() && elementOf(array) == Element::doubles && dims.size() == 2 &&
        dims[0] == 1 && dims[1] == 1) {
        return py::float_(array.get()->realData[0]);
    }
    const HostShape shape = hostShapeOf(dims);
    return viewsOf(std::move(array), shape);
}

py::object fromHost(standin::Array array, py::handle like) {
    PyObject* const operand = like.ptr();
    const std::optional<ZerosForm> form =
        PyTuple_Check(operand) ? zerosForm(operand) : std::nullopt;
    if (form && static_cast<std::size_t>(PyTuple_GET_SIZE(operand) - form->first) <= maxViewDims) {
        HostShape shape;
        shape.ndim = static_cast<std::size_t>(PyTuple_GET_SIZE(operand) - form->first);
        for (std::size_t axis = 0; axis < shape.ndim; ++axis) {
            shape.extents[axis] = PyLong_AsSsize_t(
                PyTuple_GET_ITEM(operand, form->first + static_cast<py::ssize_t>(axis)));
        }
        // The extents were checked when the shape became zeros; one that fails here is ignored.
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
        } else if (hasHostDims(shape, dimsOf(array))) {
            return viewsOf(std::move(array), shape);
        }
    }
    const py::handle part = !form && PyTuple_Check(operand) && PyTuple_GET_SIZE(operand) == 2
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
    if (PyTuple_Check(value)) {
        if (const std::optional<ZerosForm> form = zerosForm(value)) {
            if (form->first == 0) {
                return py::reinterpret_borrow<py::tuple>(operand);
            }
            PyObject* const extents = PyTuple_GetSlice(value, form->first, PyTuple_GET_SIZE(value));
            if (extents == nullptr) {
                throw py::error_already_set();
            }
            return py::reinterpret_steal<py::tuple>(extents);
        }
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
    if (elementOf(array) == Element::floats) {
        const std::span<const float> re(ovPartsOf<float>(array.get()->realData),
                                        array.numElements());
        if (array.isComplex()) {
            return standin::Array::complexSingle(
                array.dims(), re, {ovPartsOf<float>(array.get()->imagData), re.size()});
        }
        return standin::Array::realSingle(array.dims(), re);
    }
    const std::span<const double> re(array.get()->realData, array.numElements());
    if (array.isComplex()) {
        return standin::Array::complex(array.dims(), re, {array.get()->imagData, re.size()});
    }
    return standin::Array::real(array.dims(), re);
}

}  // namespace foldfir::python
