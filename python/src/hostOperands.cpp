#include "hostOperands.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "argumentFailure.h"
#include "numpyObjects.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace foldfir::python {
namespace {

constexpr py::ssize_t maxHostExtent = std::numeric_limits<int>::max();

template <class T>
struct IsComplex : std::false_type {};
template <class T>
struct IsComplex<std::complex<T>> : std::true_type {};

// An element read from NumPy's memory, which need not be aligned for its type.
template <class T>
T load(const char* at) {
    T value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}

// value as a double, or false when no double holds it exactly (only 64-bit integers can fail).
template <class T>
bool exactDouble(T value, double& converted) {
    converted = static_cast<double>(value);
    if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
        // A value rounded up to 2^63 (2^64 unsigned) has no integer of its type to match.
        constexpr double limit =
            std::is_signed_v<T> ? 9223372036854775808.0 : 18446744073709551616.0;
        return converted < limit && static_cast<T>(converted) == value;
    } else {
        return true;
    }
}

// The integer type of a size, signed or unsigned; visit gets a std::type_identity of it.
template <bool isSigned, class Visit>
void visitIntegerType(py::ssize_t size, Visit&& visit) {
    switch (size) {
        case 1:
            return visit(
                std::type_identity<std::conditional_t<isSigned, std::int8_t, std::uint8_t>>{});
        case 2:
            return visit(
                std::type_identity<std::conditional_t<isSigned, std::int16_t, std::uint16_t>>{});
        case 4:
            return visit(
                std::type_identity<std::conditional_t<isSigned, std::int32_t, std::uint32_t>>{});
        default:
            return visit(
                std::type_identity<std::conditional_t<isSigned, std::int64_t, std::uint64_t>>{});
    }
}

// The element types numericArray lets through, by NumPy's kind and size; visit gets a
// std::type_identity of the type.
template <class Visit>
void visitElementType(const py::dtype& dtype, Visit&& visit) {
    const auto size = dtype.itemsize();
    switch (dtype.kind()) {
        case 'f':
            return size == 4 ? visit(std::type_identity<float>{})
                             : visit(std::type_identity<double>{});
        case 'c':
            return size == 8 ? visit(std::type_identity<std::complex<float>>{})
                             : visit(std::type_identity<std::complex<double>>{});
        case 'i':
            return visitIntegerType<true>(size, visit);
        default:
            return visitIntegerType<false>(size, visit);
    }
}

bool acceptedAsIs(char kind, py::ssize_t size) {
    switch (kind) {
        case 'f':
            return size == 4 || size == 8;
        case 'c':
            return size == 8 || size == 16;
        case 'i':
        case 'u':
            return size == 1 || size == 2 || size == 4 || size == 8;
        default:
            return false;
    }
}

std::string shapeText(const std::vector<py::ssize_t>& shape) {
    std::string text = "(";
    for (std::size_t k = 0; k < shape.size(); ++k) {
        text += (k == 0 ? "" : ", ") + std::to_string(shape[k]);
    }
    return text + (shape.size() == 1 ? ",)" : ")");
}

std::vector<int> hostDims(const Layout& layout) {
    if (layout.shape.empty()) {
        return {1, 1};
    }
    std::vector<int> dims;
    dims.reserve(layout.shape.size());
    const auto add = [&](py::ssize_t extent) {
        if (extent > maxHostExtent) {
            throw ArgumentFailure("shape " + shapeText(layout.shape) +
                                  " has an extent beyond the host's " +
                                  std::to_string(maxHostExtent));
        }
        dims.push_back(static_cast<int>(extent));
    };
    add(layout.shape[static_cast<std::size_t>(layout.sampleAxis)]);
    for (std::size_t axis = 0; axis < layout.shape.size(); ++axis) {
        if (static_cast<int>(axis) != layout.sampleAxis) {
            add(layout.shape[axis]);
        }
    }
    return dims;
}

// The host's columns of an operand, in the host's order: the rows of each and the byte stride
// between them in NumPy's memory, and the other axes' extents and strides, in order.
struct ColumnWalk {
    py::ssize_t rows = 1;
    py::ssize_t rowStride = 0;
    std::vector<py::ssize_t> extents;
    std::vector<py::ssize_t> strides;
};

ColumnWalk walkOf(const py::array& values, const Layout& layout) {
    ColumnWalk walk;
    for (py::ssize_t axis = 0; axis < values.ndim(); ++axis) {
        if (axis == layout.sampleAxis) {
            walk.rows = values.shape(axis);
            walk.rowStride = values.strides(axis);
        } else {
            walk.extents.push_back(values.shape(axis));
            walk.strides.push_back(values.strides(axis));
        }
    }
    return walk;
}

// Calls visit(first element's memory, column number) for every column, in order; for none when
// the columns are empty.
template <class Visit>
void forEachColumn(const ColumnWalk& walk, const char* data, Visit&& visit) {
    if (walk.rows == 0) {
        return;
    }
    py::ssize_t columns = 1;
    for (const py::ssize_t extent : walk.extents) {
        columns *= extent;
    }
    std::vector<py::ssize_t> index(walk.extents.size(), 0);
    const char* column = data;
    for (py::ssize_t number = 0; number < columns; ++number) {
        visit(column, number);
        // The next column: the first other axis moves fastest, as the host's columns do.
        for (std::size_t k = 0; k < index.size(); ++k) {
            column += walk.strides[k];
            if (++index[k] < walk.extents[k]) {
                break;
            }
            column -= walk.strides[k] * walk.extents[k];
            index[k] = 0;
        }
    }
}

[[noreturn]] void throwInexact(const char* name, const py::array& values) {
    throw py::type_error(std::string(name) + ": " + py::str(values.dtype()).cast<std::string>() +
                         " values that a double cannot hold exactly (beyond 2**53 in "
                         "magnitude); convert them explicitly if rounding is acceptable");
}

// Rows copied from every column before the next rows: a block of rows whose memory the columns
// share (a row-major block's channels are neighbours) is read from the cache column after column.
constexpr py::ssize_t rowsPerPass = 256;

// Rows first .. last - 1 of columns c and c + 1 of doubles whose rows lie side by side in memory,
// as a row-major block's channels do: two rows at a time, each row's pair loaded at once and the
// two pairs swapped into the columns' pairs. Moves only, so every bit pattern passes unchanged.
void copyNeighbourColumns(const char* column, py::ssize_t rowStride, py::ssize_t first,
                          py::ssize_t last, double* to, double* toNext) {
    py::ssize_t row = first;
#if defined(__SSE2__)
    for (; row + 1 < last; row += 2) {
        const char* at = column + row * rowStride;
        const __m128d upper = _mm_loadu_pd(reinterpret_cast<const double*>(at));
        const __m128d lower = _mm_loadu_pd(reinterpret_cast<const double*>(at + rowStride));
        _mm_storeu_pd(to + row, _mm_unpacklo_pd(upper, lower));
        _mm_storeu_pd(toNext + row, _mm_unpackhi_pd(upper, lower));
    }
#endif
    for (; row < last; ++row) {
        to[row] = load<double>(column + row * rowStride);
        toNext[row] = load<double>(column + row * rowStride + sizeof(double));
    }
}

// Element loops throughout, even where a column is contiguous: the C library's block copy is no
// faster here, and far slower on some processors for kilobytes.
template <class T>
void copyColumns(const py::array& values, const ColumnWalk& walk, double* re, double* im,
                 const char* name) {
    const auto* data = static_cast<const char*>(values.data());
    const auto put = [&](py::ssize_t index, const char* at) {
        const T value = load<T>(at);
        if constexpr (IsComplex<T>::value) {
            re[index] = static_cast<double>(value.real());
            im[index] = static_cast<double>(value.imag());
        } else if (!exactDouble(value, re[index])) {
            throwInexact(name, values);
        }
    };
    // Doubles of a matrix whose channels are neighbours in memory: two columns at a time.
    const bool neighbourColumns = std::is_same_v<T, double> && walk.extents.size() == 1 &&
                                  walk.strides[0] == static_cast<py::ssize_t>(sizeof(double));
    for (py::ssize_t first = 0; first < walk.rows; first += rowsPerPass) {
        const py::ssize_t last = std::min(walk.rows, first + rowsPerPass);
        py::ssize_t pairedColumns = 0;
        if (neighbourColumns) {
            for (; pairedColumns + 1 < walk.extents[0]; pairedColumns += 2) {
                double* to = re + pairedColumns * walk.rows;
                copyNeighbourColumns(data + pairedColumns * walk.strides[0], walk.rowStride, first,
                                     last, to, to + walk.rows);
            }
        }
        forEachColumn(walk, data, [&](const char* column, py::ssize_t number) {
            if (number < pairedColumns) {
                return;
            }
            for (py::ssize_t row = first; row < last; ++row) {
                put(number * walk.rows + row, column + row * walk.rowStride);
            }
        });
    }
}

bool isBool(py::handle value) {
    return PyBool_Check(value.ptr()) || py::isinstance(value, numpyObjects().boolType);
}

bool isMasked(py::handle value) {
    return py::isinstance(value, numpyObjects().maskedArray);
}

std::string typeName(py::handle value) {
    return py::str(value.get_type().attr("__name__")).cast<std::string>();
}

}  // namespace

py::array numericArray(py::handle value, const char* name) {
    const NumpyObjects& numpy = numpyObjects();
    // A mask would be dropped on the way to the host, and the values under it filtered as if they
    // were samples.
    if (isMasked(value)) {
        throw py::type_error(std::string(name) +
                             ": masked arrays (numpy.ma.MaskedArray) are not accepted: the filter "
                             "has no missing samples and would read the values under the mask. "
                             "Fill them first (.filled(value)), or pass numpy.ma.getdata(...) to "
                             "filter the data as it stands");
    }
    py::array values = py::isinstance<py::array>(value) ? py::reinterpret_borrow<py::array>(value)
                                                        : py::array(numpy.asarray(value));
    py::dtype dtype = values.dtype();
    const char order = dtype.byteorder();
    if ((order == '<' || order == '>') && !dtype.attr("isnative").cast<bool>()) {
        values = values.attr("astype")(dtype.attr("newbyteorder")("="));
        dtype = values.dtype();
    }
    if (dtype.kind() == 'f' && dtype.itemsize() == 2) {
        values = values.attr("astype")(numpy.float64);  // half precision: every value exact
        dtype = values.dtype();
    }
    if (!acceptedAsIs(dtype.kind(), dtype.itemsize())) {
        throw py::type_error(std::string(name) + ": " + py::str(dtype).cast<std::string>() +
                             " arrays are not accepted; give float64 or complex128 values");
    }
    return values;
}

int axisOf(py::handle axis, py::ssize_t ndim) {
    const py::ssize_t axes = ndim > 0 ? ndim : 1;
    py::ssize_t index = 0;
    if (PyLong_CheckExact(axis.ptr())) {
        index = PyLong_AsSsize_t(axis.ptr());
    } else {
        // True would pass as axis 1.
        if (isBool(axis)) {
            throw py::type_error("axis must be an integer, not a bool");
        }
        const auto integer = py::reinterpret_steal<py::object>(PyNumber_Index(axis.ptr()));
        if (!integer) {
            PyErr_Clear();
            throw py::type_error("axis must be an integer, not " + typeName(axis));
        }
        index = PyLong_AsSsize_t(integer.ptr());
    }
    if (index == -1 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        index = std::numeric_limits<py::ssize_t>::max();  // out of range either way
    }
    if (index < -axes || index >= axes) {
        const py::object error = numpyObjects().axisError(axis, axes);
        PyErr_SetObject(numpyObjects().axisError.ptr(), error.ptr());
        throw py::error_already_set();
    }
    return static_cast<int>(index < 0 ? index + axes : index);
}

Layout layoutOf(const py::array& values, int sampleAxis) {
    return Layout{{values.shape(), values.shape() + values.ndim()}, sampleAxis};
}

standin::Array toHost(const py::array& values, const Layout& layout, const char* name) {
    standin::Array array(nullptr);
    toHost(values, layout, name, array);
    return array;
}

void toHost(const py::array& values, const Layout& layout, const char* name,
            standin::Array& array) {
    const bool isComplex = values.dtype().kind() == 'c';
    std::vector<int> dims = hostDims(layout);
    if (array.get() == nullptr || array.isComplex() != isComplex || array.dims() != dims) {
        array =
            standin::Array::ofClass(standin::ArrayClass::doubleClass, std::move(dims), isComplex);
    }
    const ColumnWalk walk = walkOf(values, layout);
    double* re = array.get()->realData;
    double* im = array.get()->imagData;
    visitElementType(values.dtype(), [&](auto type) {
        copyColumns<typename decltype(type)::type>(values, walk, re, im, name);
    });
}

standin::Array zerosOnHost(const Layout& layout) {
    return standin::Array::ofClass(standin::ArrayClass::doubleClass, hostDims(layout), false);
}

py::array fromHost(standin::Array array, const Layout& layout) {
    const bool isComplex = array.isComplex();
    const py::ssize_t itemSize = isComplex ? 2 * sizeof(double) : sizeof(double);
    py::ssize_t count = 1;
    std::vector<py::ssize_t> strides(layout.shape.size());
    if (!layout.shape.empty()) {
        const auto sampleAxis = static_cast<std::size_t>(layout.sampleAxis);
        py::ssize_t stride = itemSize;
        strides[sampleAxis] = stride;
        stride *= layout.shape[sampleAxis];
        for (std::size_t axis = 0; axis < layout.shape.size(); ++axis) {
            if (axis != sampleAxis) {
                strides[axis] = stride;
                stride *= layout.shape[axis];
            }
            count *= layout.shape[axis];
        }
    }
    if (static_cast<std::size_t>(count) != array.numElements()) {
        throw std::logic_error("a host array of " + std::to_string(array.numElements()) +
                               " elements for the shape " + shapeText(layout.shape));
    }
    if (!isComplex) {
        auto owned = std::make_unique<standin::Array>(std::move(array));
        const py::capsule owner(owned.get(),
                                [](void* held) { delete static_cast<standin::Array*>(held); });
        const double* data = owned.release()->get()->realData;
        return {py::dtype::of<double>(), layout.shape, strides, data, owner};
    }
    py::array_t<std::complex<double>> values(layout.shape, strides);
    auto* out = reinterpret_cast<char*>(values.mutable_data());
    const double* re = array.get()->realData;
    const double* im = array.get()->imagData;
    // The parts' bits as they are: a copy, no arithmetic.
    for (py::ssize_t k = 0; k < count; ++k) {
        std::memcpy(out + k * itemSize, re + k, sizeof(double));
        std::memcpy(out + k * itemSize + sizeof(double), im + k, sizeof(double));
    }
    return values;
}

standin::Array duplicate(const standin::Array& array) {
    const std::span<const double> re(array.get()->realData, array.numElements());
    if (array.isComplex()) {
        return standin::Array::complex(array.dims(), re, {array.get()->imagData, re.size()});
    }
    return standin::Array::real(array.dims(), re);
}

standin::Array tapOnHost(py::handle tap) {
    py::object integer;
    if (PyLong_CheckExact(tap.ptr())) {
        integer = py::reinterpret_borrow<py::object>(tap);
    } else {
        if (isBool(tap)) {
            throw py::type_error("tap must be an integer, not a bool");
        }
        // A masked 0-d array converts to its value whatever its mask says.
        if (isMasked(tap)) {
            throw py::type_error("tap must be an integer, not a masked array");
        }
        integer = py::reinterpret_steal<py::object>(PyNumber_Index(tap.ptr()));
        if (!integer) {
            PyErr_Clear();
            throw py::type_error("tap must be an integer, not " + typeName(tap));
        }
    }
    double value = PyLong_AsDouble(integer.ptr());
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        value = integer > py::int_(0) ? std::numeric_limits<double>::infinity()
                                      : -std::numeric_limits<double>::infinity();
    }
    return standin::Array::real({1, 1}, std::span<const double>(&value, 1));
}

}  // namespace foldfir::python
