#include "pluginStream.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "blockStreams.h"

namespace testing_support {

PluginStream::PluginStream(const standin::Plugin& plugin, const standin::Array& coeffs,
                           standin::Array state, standin::Array tapIndex)
    : plugin_(plugin), coeffs_(coeffs), state_(std::move(state)), tapIndex_(std::move(tapIndex)) {}

const standin::CallResult& PluginStream::call(const standin::Array& block) {
    const std::array<const standin::Array*, 4> inputs{&coeffs_, &block, &state(), &tapIndex()};
    standin::CallResult result = plugin_.call(3, inputs);
    ++numCalls_;
    if (!result.ok()) {
        throw std::runtime_error("call " + std::to_string(numCalls_) + " of the stream: " +
                                 result.error->identifier + ": " + result.error->message);
    }
    if (result.outputs.size() != 3) {
        throw std::runtime_error("call " + std::to_string(numCalls_) + " of the stream returned " +
                                 std::to_string(result.outputs.size()) + " outputs, not 3");
    }
    // The inputs of this call, the last result's zf and tapIndex among them, go only now.
    last_ = std::move(result);
    return *last_;
}

FilterResult streamThroughPlugin(const standin::Plugin& plugin, const FilterProblem& whole,
                                 const OperandMix& mix, std::span<const std::uint32_t> sizes,
                                 const std::function<void(const standin::CallResult&)>& seen) {
    Operands start = operandsOf(whole, mix);
    PluginStream stream(plugin, start.coeffs, std::move(start.states), std::move(start.tap));
    // The stream hands on the plug-in's own zf and tapIndex arrays: the state and tapIndex that
    // runInBlocks carries in each block's values are the same bits and go unused.
    return runInBlocks(whole, sizes, [&](const FilterProblem& block) {
        const standin::Array x =
            makeArray({static_cast<int>(block.numSamples), static_cast<int>(block.numChannels)},
                      block.inputs, mix.inputs, whole.precision);
        const standin::CallResult& r = stream.call(x);
        if (seen) {
            seen(r);
        }
        return resultOf(r);
    });
}

}  // namespace testing_support
