#include "stream.h"

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "callSizes.h"
#include "coefficients.h"

namespace foldfir::python {
namespace {

standin::Array startTap() {
    return tapOnHost(py::int_(0));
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
    // The channels of the state, as a block of no samples has them.
    Layout emptyBlock = stateLayout_;
    if (!emptyBlock.shape.empty()) {
        emptyBlock.shape[static_cast<std::size_t>(emptyBlock.sampleAxis)] = 0;
    }
    requireSupportedSizes(*plugin_, coeffs_, tap_, emptyBlock, stateLayout_);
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
    const Held held(*this);
    requireSupportedSizes(*plugin_, coeffs_, tap_, layout, stateLayout_);
    toHost(values, layout, "block", block_);
    standin::CallResult result;
    {
        const py::gil_scoped_release released;
        const std::array<const standin::Array*, 4> inputs{&coeffs_, &block_, &state_, &tap_};
        result = plugin_->call(3, inputs);
    }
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
    py::array output = fromHost(std::move(outputs[0]), layout);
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

py::array Stream::state() const {
    const Held held(*this);
    return fromHost(duplicate(state_), stateLayout_);
}

long long Stream::tap() const {
    const Held held(*this);
    return static_cast<long long>(tap_.get()->realData[0]);
}

bool Stream::isComplex() const {
    const Held held(*this);
    return state_.isComplex();
}

py::array Stream::coefficients() const {
    return fromHost(duplicate(coeffs_),
                    Layout{{static_cast<py::ssize_t>(coeffs_.numElements())}, 0});
}

}  // namespace foldfir::python
