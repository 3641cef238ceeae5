// NumPy arrays into the stand-in host's arrays and back.
//
// An operand has a sample axis. The host sees the operand with that axis first and the other axes
// after it in their order, column-major: the host's rows are the positions along the sample axis,
// its columns every combination of the other axes, the first of them varying fastest. An input is
// copied once, from the NumPy array's memory (any strides) straight into the host array, converted
// on the way from any numeric type whose values a double holds exactly. A real output goes to NumPy
// without a copy, as a view that owns the host array; a complex one is interleaved once.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "standinHost.h"

namespace foldfir::python {

namespace py = pybind11;

// Where an operand's samples run: its NumPy shape and the axis the host sees first. A 0-d operand
// has an empty shape and counts as one sample.
struct Layout {
    std::vector<py::ssize_t> shape;
    int sampleAxis = 0;
};

// value as a NumPy array of a type whose values convert to double (or complex double) exactly:
// float64 and complex128 in either byte order, float16, float32, complex64 and every integer type
// (64-bit ones are checked value by value when they are copied). Any other type, and a masked
// array, raises TypeError naming the operand.
py::array numericArray(py::handle value, const char* name);

// The axis of an operand of ndim dimensions (0-d counts as one) that axis names, negative ones
// counted from the end: TypeError for a non-integer or a bool, numpy.AxisError for one out of
// range.
int axisOf(py::handle axis, py::ssize_t ndim);

// The layout of values with its samples along sampleAxis (an axis of values, from axisOf).
Layout layoutOf(const py::array& values, int sampleAxis);

// A new host array holding values (from numericArray) in the host's order of layout; complex when
// values are. TypeError naming the operand for a 64-bit integer no double holds, ArgumentFailure
// for an extent beyond the host's 32-bit extents.
standin::Array toHost(const py::array& values, const Layout& layout, const char* name);
// The same into array, which is made anew unless it is already a double array of the same
// dimensions and complexity: a stream fills the previous block's array again, which spares an
// allocation and is memory the cache still holds.
void toHost(const py::array& values, const Layout& layout, const char* name, standin::Array& array);

// A real host array of the given dimensions, all zeros.
standin::Array zerosOnHost(const Layout& layout);

// A host array's values as a NumPy array of the layout's shape (the host array holds its number of
// elements): float64 viewing the host array's memory and owning it, or a new complex128 array. Its
// strides follow the host's order, so both are written and read in memory order.
py::array fromHost(standin::Array array, const Layout& layout);

// A copy of a host array, for a state that stays with its owner while a copy goes to Python.
standin::Array duplicate(const standin::Array& array);

// The host's write position argument, a 1 x 1 double: tap must be an integer (a bool or a masked
// array refused), and one beyond any double's range becomes an infinity, which the plug-in refuses
// with its own identifier.
standin::Array tapOnHost(py::handle tap);

}  // namespace foldfir::python
