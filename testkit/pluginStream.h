// Streams through the plug-in as a host program streams: every call takes the state and tapIndex
// the call before it returned, as they came back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "filterProblem.h"
#include "hostOperands.h"
#include "standinHost.h"

namespace testing_support {

// One stream's calls of plgFunction(3, {b, x, zi, tapIndex}).
class PluginStream {
public:
    // The stream starts from state and tapIndex. plugin and coeffs must outlive it.
    PluginStream(const standin::Plugin& plugin, const standin::Array& coeffs, standin::Array state,
                 standin::Array tapIndex);
    PluginStream(const standin::Plugin& plugin, standin::Array&& coeffs, standin::Array state,
                 standin::Array tapIndex) = delete;

    // Filters one block. The result (y, zf and the new tapIndex) stays valid until the next call,
    // which takes its zf and tapIndex. Throws std::runtime_error naming the identifier when the
    // plug-in refuses the call.
    const standin::CallResult& call(const standin::Array& block);

    // The zi and the tapIndex of the next call.
    const standin::Array& state() const { return last_ ? last_->outputs[1] : state_; }
    const standin::Array& tapIndex() const { return last_ ? last_->outputs[2] : tapIndex_; }
    std::size_t numCalls() const { return numCalls_; }

private:
    const standin::Plugin& plugin_;
    const standin::Array& coeffs_;
    standin::Array state_;
    standin::Array tapIndex_;
    std::optional<standin::CallResult> last_;
    std::size_t numCalls_ = 0;
};

// whole streamed through the plug-in in blocks of the given sizes by runInBlocks, its operands
// real or complex as the mix says: the stream starts from whole's state and tapIndex, and each
// call takes the zf and tapIndex the call before it returned, complex whenever an operand is.
// seen, when given, is shown every call's result. Throws when the plug-in refuses a call.
FilterResult streamThroughPlugin(
    const standin::Plugin& plugin, const FilterProblem& whole, const OperandMix& mix,
    std::span<const std::uint32_t> sizes,
    const std::function<void(const standin::CallResult&)>& seen = nullptr);

}  // namespace testing_support
