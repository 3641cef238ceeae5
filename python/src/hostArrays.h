// Host arrays from NumPy arrays already in the host's layout, and back.
//
// A host operand, as the package hands it over, is its real parts as a NumPy array, or a tuple of
// its real and its imaginary parts: the host's records keep the two parts apart. Each part is a
// float64 array in native byte order whose shape is the host array's dimensions (a 0-d part is
// 1 x 1, a 1-d one a column) and whose memory holds the elements in the host's order, column-major:
// Fortran-contiguous. A C-contiguous matrix is taken too, its rows becoming the host's rows, which
// is the one transposition a caller meets on every call (a block of samples by channels, channels
// side by side in memory). A Python float stands for a real 1 x 1 array, the host's scalar (the
// write position), both ways: a tiny call then makes no NumPy array for it. The copy is the only
// pass over the elements; the package's Python code does every conversion before it.
#pragma once

#include <pybind11/pybind11.h>

#include "standinHost.h"

namespace foldfir::python {

namespace py = pybind11;

// A new host array holding operand. TypeError for a part that is no float64 NumPy array or an
// operand that is neither a part nor a pair of them, ValueError for parts of another memory
// order, an extent beyond the host's 32-bit extents, or parts of two shapes: nothing is read
// outside the parts' memory, whatever the caller hands over.
standin::Array toHost(py::handle operand);
// The same into array, made anew unless it is already a double array of the same dimensions and
// complexity: a stream fills the previous block's array again, which spares an allocation and is
// memory the cache still holds.
void toHost(py::handle operand, standin::Array& array);

// A host array for Python: a float64 view of its real parts that owns it, of its dimensions and
// column-major, for a complex array the tuple of the views of both parts, and for a real 1 x 1
// array its value as a float.
py::object fromHost(standin::Array array);

// A copy of a host array, for a state that stays with its owner while a copy goes to Python.
standin::Array duplicate(const standin::Array& array);

}  // namespace foldfir::python
