#include "stream.h"

#include <array>
#include <utility>
#include <vector>

#include "coefficients.h"

namespace foldfir::python {
namespace {

standin::Array startTap() {
    return tapOnHost(py::int_(0));
}

}  // namespace

Stream::Stream(SharedPlugin plugin, py::handle b, py::handle start, py::handle axis,
               py::handle symmetric)
    : plugin_(std::move(plugin)),
      axis_(py::reinterpret_borrow<py::object>(axis)),
      coeffs_(coefficientsOnHost(b, symmetryOf(symmetric))),
      start_(nullptr),
      state_(nullptr),
      tap_(startTap()),
      block_(nullptr) {
    const py::array values = numericArray(start, "initial");
    stateLayout_ = layoutOf(values, axisOf(axis, values.ndim()));
    start_ = toHost(values, stateLayout_, "initial");
    state_ = duplicate(start_);

    // One sample of every channel, so that the plug-in checks the state against b now.
    const std::vector<int> dims = start_.dims();
    std::vector<py::ssize_t> probeShape{1};
    probeShape.insert(probeShape.end(), dims.begin() + 1, dims.end());
    const standin::Array probe = zerosOnHost(Layout{probeShape, 0});
    const std::array<const standin::Array*, 4> inputs{&coeffs_, &probe, &state_, &tap_};
    outputsOf(plugin_->call(3, inputs));
}

py::array Stream::process(py::handle block) {
    const py::array values = numericArray(block, "block");
    const Layout layout = layoutOf(values, axisOf(axis_, values.ndim()));
    standin::CallResult result;
    // The lock is taken with the GIL held, to fill block_, and let go before the GIL is taken
    // back, however the call ends: no thread waits for the GIL while it holds the lock, so the two
    // cannot deadlock.
    std::unique_lock lock(mutex_);
    toHost(values, layout, "block", block_);
    {
        const py::gil_scoped_release released;
        const std::unique_lock held(std::move(lock));
        const std::array<const standin::Array*, 4> inputs{&coeffs_, &block_, &state_, &tap_};
        result = plugin_->call(3, inputs);
        if (result.ok()) {
            state_ = std::move(result.outputs[1]);
            tap_ = std::move(result.outputs[2]);
        }
    }
    return fromHost(std::move(outputsOf(std::move(result))[0]), layout);
}

void Stream::reset() {
    standin::Array tap = startTap();
    const std::lock_guard lock(mutex_);
    state_ = duplicate(start_);
    tap_ = std::move(tap);
}

py::array Stream::state() const {
    const std::lock_guard lock(mutex_);
    return fromHost(duplicate(state_), stateLayout_);
}

long long Stream::tap() const {
    const std::lock_guard lock(mutex_);
    return static_cast<long long>(tap_.get()->realData[0]);
}

py::array Stream::coefficients() const {
    return fromHost(duplicate(coeffs_),
                    Layout{{static_cast<py::ssize_t>(coeffs_.numElements())}, 0});
}

}  // namespace foldfir::python
