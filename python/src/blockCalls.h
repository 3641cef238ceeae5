// One call of the plug-in from Python: filter_block with its operands laid out by axis, and the
// raw call with the host's own conventions.
#pragma once

#include <pybind11/pybind11.h>

#include "loadedPlugin.h"

namespace foldfir::python {

namespace py = pybind11;

// (y, zf, tap) for b, x, zi, tap with the samples of x along axis. zi None starts from zeros: N
// state positions and x's channels, laid out as x with N in place of the sample count. A zi with
// as many dimensions as x has its state positions along the same axis, any other along its first
// one; its other axes hold the channels in the order x's do. y has x's shape and zf zi's; tap is
// an int. A zi of N - 1 positions, the shape of lfilter's state, raises ArgumentFailure unless
// ziIsState says it is this filter's own. Sizes beyond the plug-in's are refused before anything
// of their size is allocated.
py::tuple filterBlock(const SharedPlugin& plugin, py::handle b, py::handle x, py::handle zi,
                      py::handle tap, py::handle axis, py::handle symmetric, bool ziIsState);

// The plug-in called with every input as a double array with its own dimensions (0-d as 1 x 1,
// 1-d as a column): a list of numOutputs NumPy arrays with the dimensions the host gives them.
py::list rawCall(const SharedPlugin& plugin, const py::sequence& inputs, int numOutputs);

}  // namespace foldfir::python
