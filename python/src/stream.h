// A stream through the plug-in that keeps its state and write position in host arrays from block
// to block: each call hands the plug-in the arrays the previous one returned, with no copy.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "loadedPlugin.h"
#include "standinHost.h"

namespace foldfir::python {

namespace py = pybind11;

class Stream {
public:
    // A stream with the coefficients and the start state given as host operands (hostArrays.h),
    // at write position 0. The package checks them against each other by a first block.
    Stream(SharedPlugin plugin, py::handle coeffs, py::handle start);

    // The output of a block given as a host operand, in the block's shape (fromHost with like).
    // The state and write position move on only when the output is returned: a block the plug-in
    // refuses raises standin::HostFailure, and a signal handler that raises while the block is
    // filtered (KeyboardInterrupt on Ctrl-C) has its exception raised when the filtering ends;
    // both leave the state and write position as they were.
    py::object process(py::handle block);
    // Back to the start: the state given when the stream was made, write position 0.
    void reset();

    py::object state() const;  // a copy, in the start's shape as it was handed over
    long long tap() const;
    bool isComplex() const;           // whether the state is complex
    bool isSingle() const;            // whether the state is a single array
    py::object coefficients() const;  // a copy, in their shape as it was handed over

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
    standin::Array coeffs_;
    standin::Array start_;
    py::tuple coeffsShape_;  // the shapes of the coefficients and the start as handed over
    py::tuple startShape_;
    mutable std::mutex mutex_;
    mutable std::atomic<std::thread::id> holder_;  // the thread in Held, if any
    standin::Array state_;
    standin::Array tap_;
    standin::Array block_;  // the last block's host array, filled again by the next one
};

}  // namespace foldfir::python
