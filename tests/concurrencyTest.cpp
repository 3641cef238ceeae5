// Plug-in calls on several threads at once. Each thread streams its own signal through the plug-in,
// carrying the state from call to call; the results must be the bits of the same streams run one
// after another on one thread, and each thread's host memory must end where it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pluginCalls.h"
#include "referenceFilter.h"
#include "seededProblems.h"
#include "standinHost.h"
#include "startGate.h"

namespace {

using standin::Array;
using standin::CallResult;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::OperandMix;
using testing_support::operandMixes;
using testing_support::Value;
using testing_support::Variant;

constexpr std::size_t numThreads = 8;
constexpr std::uint32_t numChannels = 2;

struct Stream {
    OperandMix mix;
    FilterProblem whole;                    // the signal, the initial state and tapIndex
    std::vector<std::uint32_t> blockSizes;  // how the signal is cut into calls
};

Stream makeStream(std::size_t index) {
    testing_support::SeededBits bits(100 + index);
    const auto numCoeffs = bits.between<std::uint32_t>(1, 40);
    const std::int32_t stateLength =
        testing_support::minimumStateLength(numCoeffs) + bits.between<std::int32_t>(0, 5);
    constexpr std::uint32_t total = 3000;
    return {operandMixes[index % std::size(operandMixes)],
            testing_support::randomProblem(bits, Variant::CCC, numCoeffs, stateLength, total,
                                           numChannels, stateLength - 1, {true}),
            testing_support::randomBlockSizes(bits, total, 40)};
}

struct StreamOutcome {
    FilterResult result;
    std::string error;  // the first failed call, if any
    std::size_t blocksLeft = 0;
    std::size_t arraysLeft = 0;
};

// Streams s through the plug-in on the calling thread.
StreamOutcome runStream(const Stream& s) {
    StreamOutcome out;
    const std::size_t blocksBefore = standin::liveBlocks();
    const std::size_t arraysBefore = standin::liveArrays();
    {
        const FilterProblem& p = s.whole;
        testing_support::Operands o = testing_support::operandsOf(p, s.mix);
        std::vector<std::vector<Value>> perChannel(numChannels);
        std::uint32_t start = 0;
        for (const std::uint32_t size : s.blockSizes) {
            std::vector<Value> part;
            for (std::uint32_t i = 0; i < numChannels; ++i) {
                for (std::uint32_t j = 0; j < size; ++j) {
                    part.push_back(p.inputs[i * p.numSamples + start + j]);
                }
            }
            const Array block = testing_support::makeArray(
                {static_cast<int>(size), static_cast<int>(numChannels)}, part, s.mix.inputs);
            CallResult r = testing_support::callFilter(o.coeffs, block, o.states, o.tap);
            if (!r.ok()) {
                out.error = r.error->identifier + ": " + r.error->message;
                break;
            }
            const std::vector<Value> y = testing_support::valuesOf(r.outputs[0]);
            for (std::uint32_t i = 0; i < numChannels; ++i) {
                const auto first = static_cast<std::ptrdiff_t>(std::size_t{i} * size);
                perChannel[i].insert(perChannel[i].end(), y.begin() + first,
                                     y.begin() + first + size);
            }
            o.states = std::move(r.outputs[1]);
            o.tap = std::move(r.outputs[2]);
            start += size;
        }
        for (const auto& column : perChannel) {
            out.result.outputs.insert(out.result.outputs.end(), column.begin(), column.end());
        }
        out.result.states = testing_support::valuesOf(o.states);
        out.result.tapIndex = static_cast<std::int32_t>(o.tap.real().at(0));
    }
    out.blocksLeft = standin::liveBlocks() - blocksBefore;
    out.arraysLeft = standin::liveArrays() - arraysBefore;
    return out;
}

TEST(Concurrency, ThreadsCallingAtOnceGiveTheBitsOfCallsInTurn) {
    std::vector<Stream> streams;
    for (std::size_t t = 0; t < numThreads; ++t) {
        streams.push_back(makeStream(t));
    }
    testing_support::plugin();  // loaded before the threads start

    std::vector<StreamOutcome> inTurn;
    for (const Stream& s : streams) {
        inTurn.push_back(runStream(s));
        ASSERT_EQ(inTurn.back().error, "");
    }

    std::vector<StreamOutcome> atOnce(numThreads);
    {
        testing_support::StartGate start(numThreads);
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < numThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arriveAndWait();
                atOnce[t] = runStream(streams[t]);
            });
        }
    }

    for (std::size_t t = 0; t < numThreads; ++t) {
        const std::string what =
            "thread " + std::to_string(t) + ", " + testing_support::mixName(streams[t].mix);
        EXPECT_EQ(atOnce[t].error, "") << what;
        EXPECT_EQ(testing_support::compareResults(streams[t].mix.variant, inTurn[t].result,
                                                  atOnce[t].result),
                  "")
            << what;
        EXPECT_EQ(atOnce[t].blocksLeft, 0U) << what;
        EXPECT_EQ(atOnce[t].arraysLeft, 0U) << what;
    }
    // The streams in turn are right too: the reference over each whole signal.
    for (std::size_t t = 0; t < numThreads; ++t) {
        const Stream& s = streams[t];
        EXPECT_EQ(testing_support::compareResults(
                      s.mix.variant,
                      testing_support::expectedThroughGateway(s.mix.variant, s.whole, s.mix.states),
                      inTurn[t].result),
                  "")
            << "stream " << t;
    }
}

}  // namespace
