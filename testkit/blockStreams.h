// The stream runner: a problem's block cut into consecutive calls that carry the state and
// tapIndex from one to the next, as a stream is filtered, and joined again into one result.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "filterProblem.h"

namespace testing_support {

// Runs whole's samples as blocks of the given sizes, which must add up to whole.numSamples: block
// b gets the state and tapIndex that block b - 1 returned (the first gets whole's). Returns every
// block's outputs joined per channel, and the last block's state and tapIndex.
FilterResult runInBlocks(const FilterProblem& whole, std::span<const std::uint32_t> sizes,
                         const std::function<FilterResult(const FilterProblem& block)>& runBlock);

}  // namespace testing_support
