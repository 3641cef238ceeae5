// Host arrays from NumPy arrays already in the host's layout, and back.
//
// A host operand, as the package hands it over, is its real parts as a NumPy array, or a tuple of
// its real and its imaginary parts: the host's records keep the two parts apart. Each part is a
// float64 or a float32 array in native byte order, which becomes a double or a single host array
// (both parts of a complex operand of one dtype), whose shape is the host array's dimensions (a
// 0-d part is 1 x 1, a 1-d one a column) and whose memory holds the elements in the host's order,
// column-major: Fortran-contiguous. A C-contiguous matrix is taken too, its rows becoming the
// host's rows, which is the one transposition a caller meets on every call (a block of samples by
// channels, channels side by side in memory). A Python float stands for a real 1 x 1 double
// array, the host's scalar (the write position), both ways: a tiny call then makes no NumPy array
// for it; so does a Python int, as the double float() makes of it, on the way in. A shape, a tuple
// of ints, stands for a real double array of zeros of that shape (a state that starts from
// zeros), made as a host array with nothing to copy; a NumPy dtype followed by the shape's ints,
// (dtype, *shape), for zeros of that dtype: float64, float32, complex128 or complex64. The copy is
// the only pass over the elements; the package's Python code does every conversion before it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>

#include "standinHost.h"

namespace foldfir::python {

namespace py = pybind11;

// A new host array holding operand. TypeError for a part that is no float64 or float32 NumPy array
// in native byte order, parts of two dtypes or an operand that is neither a part, a pair of them,
// a float, an int nor a shape, OverflowError for an int beyond the doubles, ValueError for parts
// of another memory order, an extent beyond the host's 32-bit extents (or a negative one in a
// shape), or parts of two shapes: nothing is read outside the parts' memory, whatever the caller
// hands over.
standin::Array toHost(py::handle operand);
// The same into array, made anew unless it is already an array of the same class, dimensions and
// complexity: a stream fills the previous block's array again, which spares an allocation and is
// memory the cache still holds.
void toHost(py::handle operand, standin::Array& array);
// The host arrays of a block call's operands (coefficients, block, state, write position) taken
// as they are, one into each of arrays; or false, with no array made and nothing copied, when any
// of them is one that toHost refuses or the coefficients, the block and the state are not all
// double or all single (which the plug-in would refuse). For a caller that hands over what it was
// given and converts it itself when the core does not take it as it is.
inline constexpr std::size_t blockCallOperands = 4;
bool toHostAsIs(std::span<const py::handle, blockCallOperands> operands,
                std::span<standin::Array, blockCallOperands> arrays);

// A host array for Python: a float64 view of its real parts (float32 for a single array) that owns
// it, of its dimensions and column-major, for a complex array the tuple of the views of both
// parts, and for a real 1 x 1 double array its value as a float.
py::object fromHost(standin::Array array);
// The same with the shape of the operand like where like (its parts, or the shape it is) has the
// host array's dimensions: a 0-d or 1-d operand then gets a 0-d or 1-d output, never a float, and
// the caller need not reshape what comes back in the shape it handed over. Any other like (a
// float, or of other dimensions) gives the host's dimensions, as fromHost(array) does apart from
// the float.
py::object fromHost(standin::Array array, py::handle like);

// The shape of operand as a tuple, the like of fromHost that gives an output of its host
// dimensions in it: its parts' shape, the shape of its zeros, or () for a float or an int.
py::tuple shapeOf(py::handle operand);

// A copy of a host array, for a state that stays with its owner while a copy goes to Python.
standin::Array duplicate(const standin::Array& array);

}  // namespace foldfir::python
