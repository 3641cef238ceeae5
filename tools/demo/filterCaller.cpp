/*
 * Wraps one plug-in call with timing and checks, and turns a reported error or a wrong number of
 * outputs into an exception.
 */
#include "filterCaller.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace demo {

FilterOutputs FilterCaller::call(const standin::Array& coeffs, const standin::Array& block,
                                 const standin::Array& state, const standin::Array& tapIndex) {
    const std::array<const standin::Array*, 4> inputs{&coeffs, &block, &state, &tapIndex};
    // The clock is read right around the call, so the checks below add nothing to the time. A call
    // that fails is still timed and counted, since both totals are updated before the result is
    // looked at.
    const auto start = std::chrono::steady_clock::now();
    standin::CallResult result = plugin_.call(3, inputs);
    callTime_ += std::chrono::steady_clock::now() - start;
    ++numCalls_;
    if (!result.ok()) {
        throw std::runtime_error("the plug-in call failed: " + result.error->identifier + ": " +
                                 result.error->message);
    }
    // The count must be known before the outputs are moved out by index.
    if (result.outputs.size() != 3) {
        throw std::runtime_error("the plug-in returned " + std::to_string(result.outputs.size()) +
                                 " outputs, not 3");
    }
    return {std::move(result.outputs[0]), std::move(result.outputs[1]),
            std::move(result.outputs[2])};
}

}  // namespace demo
