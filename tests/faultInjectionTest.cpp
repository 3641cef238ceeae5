// Host failures at every operation of a call: for each precision, each mix of real and complex
// operands and a few shapes, the k-th host operation of the call is failed for k = 1, 2, ... until
// the call runs through. Every failure must reach the caller as the host's own, leave nothing alive
// after the call, and find the plug-in's staged buffers freed by the plug-in once its workspace
// exists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "pluginCalls.h"
#include "referenceFilter.h"
#include "seededProblems.h"
#include "standinHost.h"

namespace {

using standin::CallResult;
using testing_support::callFilter;
using testing_support::compareResults;
using testing_support::expectedThroughGateway;
using testing_support::FilterProblem;
using testing_support::mixName;
using testing_support::OperandMix;
using testing_support::operandMixes;
using testing_support::Operands;
using testing_support::operandsOf;
using testing_support::resultOf;
using testing_support::stagedBufferSizes;
using testing_support::Variant;

struct Shape {
    const char* name;
    std::uint32_t numCoeffs;
    std::int32_t stateLength;
    std::uint32_t numSamples;
    std::uint32_t numChannels;
    std::int32_t tapIndex;
    std::vector<int> blockDims;  // empty: numSamples x numChannels
    std::vector<int> stateDims;  // empty: stateLength x numChannels
};

const Shape shapes[] = {
    {"one coefficient", 1, 3, 5, 2, 1, {}, {}},
    {"block without samples", 5, 5, 0, 2, 3, {}, {}},
    {"no channels", 4, 5, 6, 0, 2, {}, {}},
    {"3-D block and state", 6, 7, 4, 6, 2, {4, 2, 3}, {7, 3, 2}},
    {"block longer than the state", 4, 5, 12, 2, 1, {}, {}},
    {"odd N, shortest state", 9, 7, 10, 3, 6, {}, {}},
};

Operands operandsFor(const FilterProblem& p, const OperandMix& mix, const Shape& shape) {
    if (shape.blockDims.empty()) {
        return operandsOf(p, mix);
    }
    return operandsOf(p, mix, shape.blockDims, shape.stateDims);
}

struct Call {
    const Shape& shape;
    const OperandMix& mix;
    foldfir::Precision precision;
};

// Every shape with every mix, in both precisions.
std::vector<Call> calls() {
    std::vector<Call> all;
    for (const foldfir::Precision precision : foldfir::allPrecisions) {
        for (const Shape& shape : shapes) {
            for (const OperandMix& mix : operandMixes) {
                all.push_back({shape, mix, precision});
            }
        }
    }
    return all;
}

// A call whose k-th host operation failed: the caller sees the host's failure and no output, the
// call stopped there, and whatever it made is gone, freed by the plug-in or reclaimed by the host.
void expectCleanFailure(const CallResult& r, std::size_t k, const std::vector<std::size_t>& staged,
                        const std::string& what) {
    const standin::CallAccounting& a = r.accounting;
    EXPECT_EQ(r.error->identifier, "standin:injectedFailure")
        << what << ", k=" << k << ": " << r.error->message;
    EXPECT_TRUE(r.outputs.empty()) << what << ", k=" << k;
    // Only releases, as the failure unwinds the plug-in, follow the failed operation.
    EXPECT_EQ(a.hostOperations, k + a.blocksFreedByPlugin)
        << what << ", k=" << k << ": the call went on after the failure";
    EXPECT_EQ(a.arraysReclaimed, a.arraysCreated) << what << ", k=" << k;
    EXPECT_EQ(a.blocksReclaimed, a.blocksAllocated - a.blocksFreedByPlugin) << what << ", k=" << k;
    // The tap cell comes first, then one block per staged buffer: the workspace exists once all
    // of them are there, and from then on the plug-in frees them itself. Before, it frees nothing
    // and the host reclaims all.
    const bool workspaceExists = !staged.empty() && a.blocksAllocated == 1 + staged.size();
    const std::vector<std::size_t> noneFreed;
    EXPECT_EQ(a.freedBlockSizes, workspaceExists ? staged : noneFreed) << what << ", k=" << k;
}

TEST(FaultInjection, EveryHostOperationFailsCleanly) {
    testing_support::SeededBits bits(31);
    std::size_t faultsInjected = 0;
    std::size_t callsMade = 0;
    for (const auto& [shape, mix, precision] : calls()) {
        const std::string what = std::string(shape.name) + ", " + mixName(mix) + " in " +
                                 foldfir::precisionName(precision);
        const FilterProblem p = testing_support::randomProblem(
            bits, Variant::CCC, shape.numCoeffs, shape.stateLength, shape.numSamples,
            shape.numChannels, shape.tapIndex, {.specials = true, .precision = precision});
        const Operands o = operandsFor(p, mix, shape);
        const std::vector<std::size_t> staged =
            stagedBufferSizes(mix.variant, p.precision, shape.numCoeffs, shape.stateLength,
                              shape.numSamples, shape.numChannels);
        const CallResult clean = callFilter(o);
        ++callsMade;
        ASSERT_TRUE(clean.ok()) << what << ": " << clean.error->message;
        ASSERT_EQ(compareResults(mix.variant, expectedThroughGateway(mix.variant, p, mix.states),
                                 resultOf(clean)),
                  "")
            << what;
        // Every operation can be failed but a release, which the host never fails.
        const std::size_t failable =
            clean.accounting.hostOperations - clean.accounting.blocksFreedByPlugin;

        // What lives before each call: the inputs and the clean call's outputs.
        const std::size_t blocksBefore = standin::liveBlocks();
        const std::size_t arraysBefore = standin::liveArrays();
        std::size_t failures = 0;
        for (std::size_t k = 1; k <= clean.accounting.hostOperations + 1; ++k) {
            standin::failNextCallAt(k);
            {
                const CallResult r = callFilter(o);
                ++callsMade;
                EXPECT_EQ(standin::liveBlocks(), blocksBefore) << what << ", k=" << k;
                if (r.ok()) {
                    // The k-th operation was a release, or the call had fewer: it ran on.
                    EXPECT_EQ(compareResults(mix.variant, resultOf(clean), resultOf(r)), "")
                        << what << ", k=" << k;
                } else {
                    ++failures;
                    expectCleanFailure(r, k, staged, what);
                }
            }
            EXPECT_EQ(standin::liveArrays(), arraysBefore) << what << ", k=" << k;
        }
        standin::failNextCallAt(0);
        EXPECT_EQ(failures, failable) << what;
        faultsInjected += failures;
    }
    std::cout << "faults injected: " << faultsInjected << " in " << callsMade << " calls\n";
}

}  // namespace
