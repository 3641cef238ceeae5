// Plug-in calls on several threads at once. Each thread streams its own signal through the plug-in,
// carrying the state from call to call; the results must be the bits of the same streams run one
// after another on one thread, and each thread's host memory must end where it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pluginCalls.h"
#include "pluginStream.h"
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
    try {
        out.result = testing_support::streamThroughPlugin(testing_support::plugin(), s.whole, s.mix,
                                                          s.blockSizes);
    } catch (const std::exception& failure) {
        out.error = failure.what();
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
