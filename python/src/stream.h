// A stream through the plug-in that keeps its state and write position in host arrays from block
// to block: each call hands the plug-in the arrays the previous one returned, with no copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <mutex>
#include <thread>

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
    // first block, and one beyond the plug-in's sizes before anything of its size is allocated.
    Stream(SharedPlugin plugin, py::handle b, py::handle start, py::handle axis,
           py::handle symmetric);

    // The block's output, of its shape. The state and write position move on only when the
    // output is returned: a block the plug-in refuses raises standin::HostFailure, and a signal
    // handler that raises while the block is filtered (KeyboardInterrupt on Ctrl-C) has its
    // exception raised when the filtering ends; both leave the state and write position as they
    // were.
    py::array process(py::handle block);
    // Back to the start: the state given when the stream was made, write position 0.
    void reset();

    py::array state() const;  // a copy
    long long tap() const;
    bool isComplex() const;          // whether the state is complex
    py::array coefficients() const;  // a copy

private:
    // The lock on state_, tap_ and block_, held while a block is staged, filtered and committed.
    // A thread that holds the GIL never waits for it: it lets the GIL go while it waits, so the
    // thread holding the lock may take the GIL back whenever it needs it (process does, after
    // the plug-in's call, to check for signals and to build the output). A second call on the
    // thread that holds it (from a signal handler or a finalizer run inside process) raises
    // RuntimeError instead of waiting for itself.
    class Held {
    public:
        explicit Held(const Stream& stream);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        const Stream& stream_;
        std::unique_lock<std::mutex> lock_;
    };

    SharedPlugin plugin_;
    py::object axis_;
    standin::Array coeffs_;
    standin::Array start_;
    Layout stateLayout_;
    mutable std::mutex mutex_;
    mutable std::atomic<std::thread::id> holder_;  // the thread in Held, if any
    standin::Array state_;
    standin::Array tap_;
    standin::Array block_;  // the last block's host array, filled again by the next one
};

}  // namespace foldfir::python
