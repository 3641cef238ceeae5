// Every target of the fast path against the scalar walk, bit for bit: outputs, final state,
// tapIndex and the working cells, on random problems of many shapes and with special values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitCompare.h"
#include "fastFoldedTapFilter.h"
#include "randomProblems.h"
#include "referenceFilter.h"

namespace {

using foldfir::InterleavedComplex;
using foldfir::KernelTarget;
using testing_support::allKinds;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::Kind;
using testing_support::kindName;
using testing_support::Value;
namespace variants = foldfir::variants;

// Elements past the end of the output and state buffers, which no target may touch.
constexpr std::size_t guardCount = 5;
const double guardMark = std::bit_cast<double>(std::uint64_t{0x7ff4000000c0ffeeULL});

struct TargetRun {
    FilterResult result;
    Value pairSum;
    Value runningSum;
    bool guardsIntact = true;
};

double partOf(double v, bool /*imaginary*/) {
    return v;
}
double partOf(const InterleavedComplex& v, bool imaginary) {
    return imaginary ? v.im : v.re;
}

template <class T>
T fromValue(const Value& v) {
    if constexpr (std::is_same_v<T, double>) {
        return v.re;
    } else {
        return T{v.re, v.im};
    }
}

template <class T>
Value toValue(const T& v) {
    return {partOf(v, false), std::is_same_v<T, double> ? 0.0 : partOf(v, true)};
}

template <class T>
std::vector<T> buffer(const std::vector<Value>& values, std::size_t guard) {
    std::vector<T> out;
    out.reserve(values.size() + guard);
    for (const Value& v : values) {
        out.push_back(fromValue<T>(v));
    }
    out.insert(out.end(), guard, fromValue<T>({guardMark, guardMark}));
    return out;
}

// The values before the guard; clears intact when a guard element changed.
template <class T>
std::vector<Value> unguarded(const std::vector<T>& values, bool& intact) {
    const std::size_t count = values.size() - guardCount;
    for (std::size_t e = count; e < values.size(); ++e) {
        const Value v = toValue(values[e]);
        intact = intact && testing_support::bits(v.re) == testing_support::bits(guardMark);
    }
    std::vector<Value> out;
    for (std::size_t e = 0; e < count; ++e) {
        out.push_back(toValue(values[e]));
    }
    return out;
}

template <class V>
TargetRun runTyped(KernelTarget target, const FilterProblem& problem) {
    const auto coeffs = buffer<typename V::Coeff>(problem.coeffs, 0);
    const auto inputs = buffer<typename V::Input>(problem.inputs, 0);
    auto states = buffer<typename V::State>(problem.states, guardCount);
    auto outputs = buffer<typename V::Output>(
        std::vector<Value>(problem.inputs.size(), Value{guardMark, guardMark}), guardCount);
    typename V::Output* outputsPtr = outputs.data();
    typename V::State* statesPtr = states.data();
    const typename V::Coeff* coeffsPtr = coeffs.data();
    const typename V::Input* inputsPtr = inputs.data();
    // Garbage in the working cells: whatever a target leaves there must match the walk.
    auto pairSum = fromValue<typename V::State>({-3.5e200, 17.0});
    auto runningSum = fromValue<typename V::Output>({8.25, -0.0});
    const auto numCoeffs = static_cast<std::uint32_t>(problem.coeffs.size());
    TargetRun run;
    run.result.tapIndex = problem.tapIndex;
    foldfir::foldedTapFilterFor<V>(target, outputsPtr, statesPtr, coeffsPtr, inputsPtr, pairSum,
                                   runningSum, numCoeffs, problem.numSamples, problem.stateLength,
                                   problem.numChannels, run.result.tapIndex);
    run.result.outputs = unguarded(outputs, run.guardsIntact);
    run.result.states = unguarded(states, run.guardsIntact);
    run.pairSum = toValue(pairSum);
    run.runningSum = toValue(runningSum);
    return run;
}

TargetRun runOn(KernelTarget target, Kind kind, const FilterProblem& problem) {
    switch (kind) {
        case Kind::RRR:
            return runTyped<variants::RRR>(target, problem);
        case Kind::CCC:
            return runTyped<variants::CCC>(target, problem);
        case Kind::CRC:
            return runTyped<variants::CRC>(target, problem);
        case Kind::RCC:
            return runTyped<variants::RCC>(target, problem);
        case Kind::RRC:
            return runTyped<variants::RRC>(target, problem);
    }
    return {};
}

std::uint32_t largestLaneCoeffCount(Kind kind) {
    switch (kind) {
        case Kind::RRR:
            return foldfir::largestLaneCoeffCount<variants::RRR>();
        case Kind::CCC:
            return foldfir::largestLaneCoeffCount<variants::CCC>();
        case Kind::CRC:
            return foldfir::largestLaneCoeffCount<variants::CRC>();
        case Kind::RCC:
            return foldfir::largestLaneCoeffCount<variants::RCC>();
        case Kind::RRC:
            return foldfir::largestLaneCoeffCount<variants::RRC>();
    }
    return 0;
}

std::string compareCell(const char* name, const Value& expected, const Value& actual) {
    if (testing_support::sameBits(expected.re, actual.re) &&
        testing_support::sameBits(expected.im, actual.im)) {
        return {};
    }
    return std::string(name) + ": expected " + testing_support::describe(expected.re) + " + i " +
           testing_support::describe(expected.im) + ", got " +
           testing_support::describe(actual.re) + " + i " + testing_support::describe(actual.im);
}

// Empty when the run agrees with the walk's run bit for bit, else what differs first.
std::string compareRuns(Kind kind, const TargetRun& walk, const TargetRun& run) {
    if (!run.guardsIntact) {
        return "wrote past the end of the outputs or the state";
    }
    std::string difference = testing_support::compareResults(kind, walk.result, run.result);
    if (difference.empty()) {
        difference = compareCell("pairSum", walk.pairSum, run.pairSum);
    }
    if (difference.empty()) {
        difference = compareCell("runningSum", walk.runningSum, run.runningSum);
    }
    return difference;
}

// The targets under test: every available one but the walk itself.
std::vector<KernelTarget> fastTargets() {
    std::vector<KernelTarget> targets;
    for (const KernelTarget target : foldfir::availableKernelTargets()) {
        if (target != KernelTarget::scalarWalk) {
            targets.push_back(target);
        }
    }
    return targets;
}

std::string shapeOf(Kind kind, const FilterProblem& p) {
    std::ostringstream out;
    out << kindName(kind) << " N=" << p.coeffs.size() << " L=" << p.stateLength
        << " tap=" << p.tapIndex << " M=" << p.numSamples << " channels=" << p.numChannels;
    return out.str();
}

// Runs every fast target on the problem and expects the walk's bits.
void expectWalkBits(Kind kind, const FilterProblem& problem) {
    const TargetRun walk = runOn(KernelTarget::scalarWalk, kind, problem);
    for (const KernelTarget target : fastTargets()) {
        EXPECT_EQ(compareRuns(kind, walk, runOn(target, kind, problem)), "")
            << foldfir::kernelTargetName(target) << " " << shapeOf(kind, problem);
    }
}

// The read half of the coefficients with signed zeros, subnormals, infinities and NaN.
void specialCoeffs(std::mt19937_64& rng, Kind kind, FilterProblem& problem) {
    const std::size_t read = (problem.coeffs.size() + 1) / 2;
    const auto values = testing_support::randomValues(
        rng, read, testing_support::coeffsComplex(kind), testing_support::ValueMix{true});
    std::copy(values.begin(), values.end(), problem.coeffs.begin());
}

TEST(FastKernelTargets, TheLaneTargetsExistOnX86) {
    const auto targets = foldfir::availableKernelTargets();
    ASSERT_GE(targets.size(), 2U);
    EXPECT_EQ(targets[0], KernelTarget::scalarWalk);
    EXPECT_EQ(targets[1], KernelTarget::registerWalk);
    EXPECT_EQ(foldfir::fastestKernelTarget(), targets.back());
#if defined(__x86_64__)
    EXPECT_NE(std::find(targets.begin(), targets.end(), KernelTarget::sse2), targets.end());
#endif
    std::string names;
    for (const KernelTarget target : targets) {
        names += std::string(" ") + foldfir::kernelTargetName(target);
    }
    std::cout << "available targets:" << names << "\n";
}

// Every write position, for state lengths from the shortest (L = 1 for N = 2 and 3) to several
// times N, and blocks from one sample to beyond the state: covers pairs that wrap either way, the
// middle tap at every offset and windows that start in the state and end in the block.
TEST(FastKernelDifferential, EveryTapPositionMatchesTheWalk) {
    std::mt19937_64 rng(5150);
    for (const Kind kind : allKinds) {
        for (std::uint32_t n : {2U, 3U, 4U, 5U, 8U, 9U, 16U, 17U}) {
            const std::int32_t shortest = testing_support::minimumStateLength(n);
            const auto nn = static_cast<std::int32_t>(n);
            for (std::int32_t length : {shortest, nn, nn + 3, 4 * nn + 7}) {
                const auto l = static_cast<std::uint32_t>(length);
                for (std::uint32_t samples : {1U, l - 1, l + 1, 2 * l + 37}) {
                    for (std::int32_t tap = 0; tap < length; ++tap) {
                        auto problem = testing_support::randomProblem(rng, kind, n, length, samples,
                                                                      2, tap, {tap % 2 == 0});
                        expectWalkBits(kind, problem);
                    }
                }
            }
        }
    }
}

// Random shapes: N from 1 to beyond a thousand, states from the shortest to far longer than N,
// blocks from empty to several states long, no channels to several, special values in the
// samples, the states and the coefficients.
TEST(FastKernelDifferential, RandomShapesMatchTheWalk) {
    std::mt19937_64 rng(424242);
    const std::uint32_t largeN[] = {31, 63, 64, 127, 255, 256, 1023, 1024, 1100};
    for (const Kind kind : allKinds) {
        for (int trial = 0; trial < 160; ++trial) {
            const std::uint32_t n = trial % 8 == 0
                                        ? largeN[(trial / 8) % std::size(largeN)]
                                        : std::uniform_int_distribution<std::uint32_t>(1, 40)(rng);
            const std::int32_t shortest = testing_support::minimumStateLength(n);
            const auto nn = static_cast<std::int32_t>(n);
            const std::int32_t longer[] = {0, 1, nn - shortest, 2 * nn, 5 * nn + 300};
            const std::int32_t length =
                shortest + std::max(0, longer[std::uniform_int_distribution<int>(0, 4)(rng)]);
            const std::int32_t tap =
                std::uniform_int_distribution<std::int32_t>(0, length - 1)(rng);
            const auto l = static_cast<std::uint32_t>(length);
            const std::uint32_t most = n > 300 ? l + 200 : 3 * l + 70;
            const std::uint32_t samples =
                std::uniform_int_distribution<std::uint32_t>(0, most)(rng);
            const std::uint32_t channels =
                std::uniform_int_distribution<std::uint32_t>(0, n > 300 ? 2 : 4)(rng);
            auto problem = testing_support::randomProblem(rng, kind, n, length, samples, channels,
                                                          tap, {trial % 2 == 0});
            if (trial % 5 == 1) {
                specialCoeffs(rng, kind, problem);
            }
            expectWalkBits(kind, problem);
        }
    }
}

// Blocks long enough that the lane targets work in several chunks, read some windows in place and
// copy others, with states shorter and longer than the chunks: among them a last chunk so short
// that the stream between the two windows is never read.
TEST(FastKernelDifferential, LongBlocksMatchTheWalk) {
    struct Shape {
        std::uint32_t numCoeffs;
        std::int32_t stateLength;
        std::uint32_t numSamples;
    };
    const Shape shapes[] = {{5, 5, 1500},     {5, 2500, 4101},  {48, 47, 1000},   {49, 300, 490},
                            {63, 63, 1500},   {63, 63, 4101},   {63, 190, 1500},  {63, 2500, 4101},
                            {254, 254, 1500}, {254, 763, 4101}, {255, 255, 65536}};
    std::mt19937_64 rng(8086);
    for (const Kind kind : allKinds) {
        for (const Shape& shape : shapes) {
            auto problem = testing_support::randomProblem(
                rng, kind, shape.numCoeffs, shape.stateLength, shape.numSamples, 2,
                shape.stateLength / 3, {shape.numCoeffs == 63});
            expectWalkBits(kind, problem);
        }
    }
}

// The largest coefficient count the lane scratch takes and the counts just above it, which the
// lane targets hand to the register walk.
TEST(FastKernelDifferential, ScratchLimitMatchesTheWalkOnBothSides) {
    std::mt19937_64 rng(1999);
    for (const Kind kind : allKinds) {
        const std::uint32_t largest = largestLaneCoeffCount(kind);
        for (std::uint32_t n : {largest - 1, largest, largest + 1, largest + 2}) {
            const auto length = static_cast<std::int32_t>(n) + 5;
            auto problem = testing_support::randomProblem(rng, kind, n, length, 150, 2, 7, {true});
            expectWalkBits(kind, problem);
        }
    }
}

// Element j of channel i in a column-major buffer of columns of the given length.
std::ptrdiff_t at(std::uint32_t i, std::uint32_t length, std::uint32_t j) {
    return static_cast<std::ptrdiff_t>(std::size_t{i} * length + j);
}

// A stream cut into blocks of random sizes, each call taking the state and tap the last left, on
// every fast target: the bits of the walk's one long call.
TEST(FastKernelStreaming, SplitBlocksGiveTheWalksBitsOfOneCall) {
    std::mt19937_64 rng(31337);
    for (const Kind kind : allKinds) {
        for (std::uint32_t n : {1U, 3U, 16U, 63U, 200U}) {
            const auto length = static_cast<std::int32_t>(n) + 9;
            const std::uint32_t total = 1500;
            const std::uint32_t channels = 2;
            const auto whole =
                testing_support::randomProblem(rng, kind, n, length, total, channels, 4, {true});
            const TargetRun once = runOn(KernelTarget::scalarWalk, kind, whole);
            for (const KernelTarget target : fastTargets()) {
                TargetRun streamed{{{}, whole.states, whole.tapIndex}, {}, {}, true};
                std::vector<Value> outputs(whole.inputs.size());
                for (std::uint32_t start = 0; start < total;) {
                    const std::uint32_t size = std::min(
                        total - start, std::uniform_int_distribution<std::uint32_t>(0, 300)(rng));
                    FilterProblem part{whole.coeffs, {},       streamed.result.states,  size,
                                       length,       channels, streamed.result.tapIndex};
                    for (std::uint32_t i = 0; i < channels; ++i) {
                        const auto from = whole.inputs.begin() + at(i, total, start);
                        part.inputs.insert(part.inputs.end(), from, from + size);
                    }
                    const TargetRun got = runOn(target, kind, part);
                    for (std::uint32_t i = 0; i < channels; ++i) {
                        std::copy_n(got.result.outputs.begin() + at(i, size, 0), size,
                                    outputs.begin() + at(i, total, start));
                    }
                    streamed.result.states = got.result.states;
                    streamed.result.tapIndex = got.result.tapIndex;
                    streamed.guardsIntact = streamed.guardsIntact && got.guardsIntact;
                    start += size;
                }
                streamed.result.outputs = outputs;
                EXPECT_EQ(testing_support::compareResults(kind, once.result, streamed.result), "")
                    << foldfir::kernelTargetName(target) << " " << kindName(kind) << " N=" << n;
                EXPECT_TRUE(streamed.guardsIntact);
            }
        }
    }
}

}  // namespace
