/*
 * Cuts a column-major problem into consecutive row ranges, hands each to the caller's function and
 * splices the outputs back in place. The result being joined is also the carrier: its states and
 * tapIndex feed the next block and are then replaced by what that block returned, so the blocks
 * must run in order.
 */
#include "blockStreams.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace testing_support {

FilterResult runInBlocks(const FilterProblem& whole, std::span<const std::uint32_t> sizes,
                         const std::function<FilterResult(const FilterProblem& block)>& runBlock) {
    const std::uint32_t total = whole.numSamples;
    const std::uint32_t channels = whole.numChannels;
    FilterResult joined{std::vector<Value>(whole.inputs.size()), whole.states, whole.tapIndex};
    std::uint32_t start = 0;
    for (const std::uint32_t size : sizes) {
        // Compared with what remains, since start + size could wrap in 32 bits; start never passes
        // total, so the subtraction cannot.
        if (size > total - start) {
            throw std::invalid_argument("the block sizes exceed the problem's samples");
        }
        FilterProblem block{whole.coeffs,      {},       joined.states,   size,
                            whole.stateLength, channels, joined.tapIndex, whole.precision};
        for (std::uint32_t i = 0; i < channels; ++i) {
            // Channel i begins at i * total here but at i * size in the block: with total 10,
            // start 4 and channel 2, the copy begins at 24.
            const auto from = whole.inputs.begin() + std::ptrdiff_t{i} * total + start;
            block.inputs.insert(block.inputs.end(), from, from + size);
        }
        // A size of 0 still makes a call, and its state and tapIndex are carried on.
        const FilterResult got = runBlock(block);
        for (std::uint32_t i = 0; i < channels; ++i) {
            std::copy_n(got.outputs.begin() + std::ptrdiff_t{i} * size, size,
                        joined.outputs.begin() + std::ptrdiff_t{i} * total + start);
        }
        joined.states = got.states;
        joined.tapIndex = got.tapIndex;
        start += size;
    }
    if (start != total) {
        throw std::invalid_argument("the block sizes do not cover the problem's samples");
    }
    return joined;
}

}  // namespace testing_support
