// A million small calls in a row: one sample per call, the state carried from call to call, on
// the all-real path (whose copy of the state and output buffer the host reclaims) and on the
// all-complex path (which frees what it staged). The host's live blocks and arrays must end where
// they started, and the stream must give the bits of one call over the whole signal.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pluginCalls.h"
#include "pluginStream.h"
#include "referenceFilter.h"
#include "seededProblems.h"
#include "standinHost.h"

namespace {

using standin::Array;
using standin::CallResult;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::OperandMix;
using testing_support::Value;
using testing_support::Variant;

constexpr std::uint32_t callsPerPath = 500000;

TEST(Soak, AMillionSmallCallsLeaveTheHostAsItWas) {
    for (const OperandMix& mix :
         {testing_support::operandMixes[0], testing_support::operandMixes[7]}) {
        const std::string what = testing_support::mixName(mix);
        testing_support::SeededBits bits(41);
        const FilterProblem whole =
            testing_support::randomProblem(bits, Variant::CCC, 5, 5, callsPerPath, 1, 0, {true});
        const std::size_t blocksBefore = standin::liveBlocks();
        const std::size_t arraysBefore = standin::liveArrays();
        {
            const CallResult once =
                testing_support::callFilter(testing_support::operandsOf(whole, mix));
            ASSERT_TRUE(once.ok()) << what;

            testing_support::Operands o = testing_support::operandsOf(whole, mix);
            testing_support::PluginStream stream(testing_support::plugin(), o.coeffs,
                                                 std::move(o.states), std::move(o.tap));
            // One sample, rewritten in place before each call.
            const Array block = testing_support::makeArray({1, 1}, {Value{}}, mix.inputs);
            FilterResult streamed;
            streamed.outputs.reserve(callsPerPath);
            for (std::uint32_t j = 0; j < callsPerPath; ++j) {
                block.get()->realData[0] = whole.inputs[j].re;
                if (mix.inputs) {
                    block.get()->imagData[0] = whole.inputs[j].im;
                }
                const CallResult& r = stream.call(block);
                streamed.outputs.push_back(testing_support::valuesOf(r.outputs[0]).at(0));
            }
            streamed.states = testing_support::valuesOf(stream.state());
            streamed.tapIndex = static_cast<std::int32_t>(stream.tapIndex().real().at(0));
            EXPECT_EQ(testing_support::compareResults(mix.variant, testing_support::resultOf(once),
                                                      streamed),
                      "")
                << what;
        }
        EXPECT_EQ(standin::liveBlocks(), blocksBefore) << what;
        EXPECT_EQ(standin::liveArrays(), arraysBefore) << what;
    }
}

}  // namespace
