#include "stream.h"

#include <array>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "hostArrays.h"
#include "ovArray.h"

namespace foldfir::python {
namespace {

standin::Array startTap() {
    const double zero = 0.0;
    return standin::Array::real({1, 1}, std::span<const double>(&zero, 1));
}

}  // namespace

Stream::Held::Held(const Stream& stream) : stream_(stream), lock_(stream.mutex_, std::try_to_lock) {
    if (!lock_.owns_lock()) {
        if (stream.holder_.load() == std::this_thread::get_id()) {
            throw std::runtime_error(
                "the stream is in the middle of a block on this thread: a signal handler or a "
                "finalizer that ran inside StreamingFilter.process called it again");
        }
        const py::gil_scoped_release released;
        lock_.lock();
    }
    stream.holder_.store(std::this_thread::get_id());
}

Stream::Held::~Held() {
    // Before lock_ lets go, so that no other thread's call can find this thread named.
    stream_.holder_.store(std::thread::id());
}

Stream::Stream(SharedPlugin plugin, py::handle coeffs, py::handle start)
    : plugin_(std::move(plugin)),
      coeffs_(toHost(coeffs)),
      start_(toHost(start)),
      coeffsShape_(shapeOf(coeffs)),
      startShape_(shapeOf(start)),
      state_(duplicate(start_)),
      tap_(startTap()),
      block_(nullptr) {}

py::object Stream::process(py::handle block) {
    const Held held(*this);
    toHost(block, block_);
    const std::array<const standin::Array*, 4> inputs{&coeffs_, &block_, &state_, &tap_};
    standin::CallResult result = callPlugin(*plugin_, 3, inputs);
    // A signal that came while the plug-in filtered (Ctrl-C) has its handler run now, before the
    // stream moves on: when the handler raises, the caller gets its exception instead of the
    // output, and the stream stays where it was, so the block may be given again. Left to the
    // interpreter, the exception would come after this call had returned, the output dropped
    // with the state already past the block. (One that comes in the instant between this check
    // and the return is the interpreter's, as after any call.)
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
    std::vector<standin::Array> outputs = outputsOf(std::move(result));
    py::object output = fromHost(std::move(outputs[0]), block);
    state_ = std::move(outputs[1]);
    tap_ = std::move(outputs[2]);
    return output;
}

void Stream::reset() {
    standin::Array tap = startTap();
    const Held held(*this);
    state_ = duplicate(start_);
    tap_ = std::move(tap);
}

py::object Stream::state() const {
    const Held held(*this);
    return fromHost(duplicate(state_), startShape_);
}

long long Stream::tap() const {
    const Held held(*this);
    return static_cast<long long>(tap_.get()->realData[0]);
}

bool Stream::isComplex() const {
    const Held held(*this);
    return state_.isComplex();
}

bool Stream::isSingle() const {
    const Held held(*this);
    return state_.classId() == ovSingleClass;
}

py::object Stream::coefficients() const {
    return fromHost(duplicate(coeffs_), coeffsShape_);
}

}  // namespace foldfir::python
