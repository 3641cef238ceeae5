// A stream through the plug-in that keeps its state and write position in host arrays from block
// to block: each call hands the plug-in the arrays the previous one returned, with no copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <mutex>

#include "hostOperands.h"
#include "loadedPlugin.h"
#include "standinHost.h"

namespace foldfir::python {

namespace py = pybind11;

class Stream {
public:
    // A stream with the coefficients b (checked as symmetric= says) from the state start, whose
    // state positions run along axis, at write position 0; every block has its samples along
    // axis too. A state that does not fit b fails here, with the error the plug-in gives its
    // first block.
    Stream(SharedPlugin plugin, py::handle b, py::handle start, py::handle axis,
           py::handle symmetric);

    // The block's output, of its shape. A block the plug-in refuses raises standin::HostFailure and
    // leaves the state and write position as they were.
    py::array process(py::handle block);
    // Back to the start: the state given when the stream was made, write position 0.
    void reset();

    py::array state() const;  // a copy
    long long tap() const;
    py::array coefficients() const;  // a copy

private:
    SharedPlugin plugin_;
    py::object axis_;
    standin::Array coeffs_;
    standin::Array start_;
    Layout stateLayout_;
    // Guards state_, tap_ and block_, which a call replaces or refills; calls run with the GIL
    // released.
    mutable std::mutex mutex_;
    standin::Array state_;
    standin::Array tap_;
    standin::Array block_;  // the last block's host array, filled again by the next one
};

}  // namespace foldfir::python
