// The kernel variants against hand-worked cases and against the plain mod-L reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bitCompare.h"
#include "randomProblems.h"
#include "referenceFilter.h"

namespace {

using testing_support::allKinds;
using testing_support::compareResults;
using testing_support::describe;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::Kind;
using testing_support::kindName;
using testing_support::referenceFilter;
using testing_support::runKernel;
using testing_support::sameBits;
using testing_support::Value;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<Value> reals(std::initializer_list<double> values) {
    std::vector<Value> out;
    for (double v : values) {
        out.push_back({v, 0.0});
    }
    return out;
}

struct KernelCase {
    const char* name;
    Kind kind;
    std::vector<Value> coeffs, states, inputs;
    std::uint32_t numSamples;
    std::int32_t stateLength;
    std::uint32_t numChannels;
    std::int32_t tapIndex;
    std::vector<Value> wantOutputs, wantStates;
    std::int32_t wantTapIndex;
};

// Worked by hand from the definition: signed zeros, infinities spreading through products by
// zero, the first product starting the sum, the single-coefficient paths, the tap movement.
// clang-format off
const KernelCase kernelCases[] = {
    {"impulse through 1 2 3 2 1", Kind::RRR, reals({1, 2, 3, 2, 1}), reals({0, 0, 0, 0, 0}),
     reals({1, 0, 0, 0, 0, 0, 0}), 7, 5, 1, 0, reals({1, 2, 3, 2, 1, 0, 0}),
     reals({0, 0, 0, 0, 0}), 3},
    {"first product -0.0 stays -0.0", Kind::RRR, reals({-1, -1, -1, -1}), reals({0, 0, 0, 0}),
     reals({0, 0}), 2, 4, 1, 1, reals({-0.0, -0.0}), reals({0, 0, 0, 0}), 3},
    {"RRR single coefficient leaves state and tap", Kind::RRR, reals({2}), reals({7, 8}),
     reals({1.5, -0.0, inf}), 3, 2, 1, 5, reals({3, -0.0, inf}), reals({7, 8}), 5},
    {"no channels write tap 0", Kind::RRR, reals({1, 1, 1}), {}, {}, 4, 3, 0, 2, {}, {}, 0},
    {"no samples keep the tap", Kind::CCC, reals({1, 1, 1}), reals({4, 5, 6}), {}, 0, 3, 1, 2,
     {}, reals({4, 5, 6}), 2},
    {"CRC single coefficient", Kind::CRC, {{2, -3}}, {{9, 9}}, reals({1.5, -0.0}), 2, 1, 1, 0,
     {{3, -4.5}, {-0.0, 0.0}}, {{9, 9}}, 0},
    {"CCC single coefficient", Kind::CCC, {{0, 1}}, {}, {{1, 0}}, 1, 1, 1, 0, {{0.0, 1}}, {}, 0},
    {"CCC sum starts from the first product", Kind::CCC, {{-1, 0}, {-1, 0}}, reals({0, 0}),
     {{0, 0}}, 1, 2, 1, 0, {{-0.0, 0.0}}, reals({0, 0}), 1},
    {"CRC sum starts from the first product", Kind::CRC, {{-1, 0}, {-1, 0}}, reals({0, 0}),
     reals({0}), 1, 2, 1, 0, {{-0.0, 0.0}}, reals({0, 0}), 1},
    {"CRC store clears the imaginary part", Kind::CRC, {{1, 0}, {1, 0}}, {{6, -0.0}, {1, 2}},
     reals({-0.0}), 1, 2, 1, 0, {{1, 2}}, {{-0.0, 0.0}, {1, 2}}, 1},
    {"CRC infinity turns the imaginary part NaN", Kind::CRC, {{1, 0}, {2, 0}, {1, 0}},
     reals({0, 0, 0}), reals({inf}), 1, 3, 1, 0, {{inf, nan}}, {{inf, 0}, {0, 0}, {0, 0}}, 2},
    {"CRC single coefficient infinity", Kind::CRC, {{1, 0}}, {}, reals({inf}), 1, 1, 1, 0,
     {{inf, nan}}, {}, 0},
    {"CCC infinity through a pair", Kind::CCC, {{1, 0}, {1, 0}}, reals({0, 0}), {{inf, 0}}, 1, 2,
     1, 0, {{inf, nan}}, {{inf, 0}, {0, 0}}, 1},
    {"CCC middle tap last, third coefficient unread", Kind::CCC, {{1, 0}, {10, 0}, {nan, nan}},
     reals({0.5, 0.25, 0.125}), {{1, 0}, {2, 0}}, 2, 3, 1, 0, {{3.625, 0}, {12.25, 0}},
     reals({1, 0.25, 2}), 1},
    {"RCC single: -0.0 real part becomes +0.0", Kind::RCC, reals({1}), {}, {{-0.0, -1.0}}, 1, 1,
     1, 0, {{0.0, -1.0}}, {}, 0},
    {"RCC single: -0.0 imaginary part becomes +0.0", Kind::RCC, reals({1}), {}, {{2.0, -0.0}}, 1,
     1, 1, 0, {{2.0, 0.0}}, {}, 0},
    {"RCC single: -0.0 coefficient", Kind::RCC, reals({-0.0}), {}, {{3, 4}}, 1, 1, 1, 0,
     {{-0.0, 0.0}}, {}, 0},
    {"RCC single: infinities spread", Kind::RCC, reals({2}), {}, {{inf, 1}, {1, -inf}}, 2, 1, 1,
     0, {{inf, nan}, {nan, -inf}}, {}, 0},
    {"RRC single: plain product, +0.0 imaginary", Kind::RRC, reals({2}), {},
     reals({inf, nan, -0.0}), 3, 1, 1, 0, {{inf, 0}, {nan, 0}, {-0.0, 0}}, {}, 0},
    {"RRC single: zero times infinity", Kind::RRC, reals({0}), {}, reals({inf}), 1, 1, 1, 0,
     {{nan, 0}}, {}, 0},
    {"RRC infinity turns the imaginary part NaN", Kind::RRC, reals({1, 1, 1}), reals({0, 0, 0}),
     reals({inf}), 1, 3, 1, 0, {{inf, nan}}, {{inf, 0}, {0, 0}, {0, 0}}, 2},
    {"RRC real data, -0.0 imaginary output", Kind::RRC, reals({-1, -1}), reals({-3, -5}),
     reals({-2}), 1, 2, 1, 0, {{7, -0.0}}, reals({-2, -5}), 1},
    {"RRC store over (6, -0.0)", Kind::RRC, reals({1, 1}), {{6, -0.0}, {1, 0}}, reals({-0.0}), 1,
     2, 1, 0, {{1, 0}}, {{-0.0, 0}, {1, 0}}, 1},
    {"RCC sum starts from the first product", Kind::RCC, reals({1, 1}), {{-0.0, 0}, {-0.0, 0}},
     {{-0.0, 0}}, 1, 2, 1, 0, {{-0.0, 0}}, {{-0.0, 0}, {-0.0, 0}}, 1},
    {"RRC sum starts from the first product", Kind::RRC, reals({1, 1}), {{-0.0, 0}, {-0.0, 0}},
     reals({-0.0}), 1, 2, 1, 0, {{-0.0, 0}}, {{-0.0, 0}, {-0.0, 0}}, 1},
};
// clang-format on

FilterProblem problemOf(const KernelCase& c) {
    return {c.coeffs, c.inputs, c.states, c.numSamples, c.stateLength, c.numChannels, c.tapIndex};
}

TEST(KernelCases, KernelAndReferenceGiveTheWorkedResults) {
    for (const KernelCase& c : kernelCases) {
        const FilterResult want{c.wantOutputs, c.wantStates, c.wantTapIndex};
        const FilterProblem problem = problemOf(c);
        EXPECT_EQ(compareResults(c.kind, want, runKernel(c.kind, problem)), "")
            << c.name << " (kernel)";
        EXPECT_EQ(compareResults(c.kind, want, referenceFilter(c.kind, problem)), "")
            << c.name << " (reference)";
    }
}

// With L = N and a zero state, an impulse gives b(0) .. b(H-1), b(H) for odd N, then the
// coefficients again in falling order, then zeros: whatever the tap and the unread half hold.
TEST(KernelCases, ImpulseResponseFromEveryTapPosition) {
    for (const Kind kind : allKinds) {
        for (std::uint32_t n : {2U, 3U, 4U, 5U, 8U, 9U, 12U, 13U}) {
            std::vector<Value> coeffs;
            for (std::uint32_t k = 0; k < n; ++k) {
                const double v = k < (n + 1) / 2 ? 1.0 + k : nan;
                coeffs.push_back({v, testing_support::coeffsComplex(kind) ? 0.5 * v : 0.0});
            }
            for (std::int32_t tap = 0; tap < static_cast<std::int32_t>(n); ++tap) {
                FilterProblem problem{
                    coeffs, {}, std::vector<Value>(n), 2 * n, static_cast<std::int32_t>(n), 1, tap};
                problem.inputs.assign(std::size_t{2} * n, Value{});
                problem.inputs[0] = {1.0, 0.0};
                const FilterResult got = runKernel(kind, problem);
                for (std::uint32_t j = 0; j < 2 * n; ++j) {
                    const std::uint32_t k = j < n ? std::min(j, n - 1 - j) : 0;
                    const Value want = j < n ? coeffs[k] : Value{};
                    EXPECT_TRUE(sameBits(want.re, got.outputs[j].re) &&
                                sameBits(want.im, got.outputs[j].im))
                        << kindName(kind) << " N=" << n << " tap=" << tap << " j=" << j << ": "
                        << describe(got.outputs[j].re) << " + i " << describe(got.outputs[j].im);
                }
            }
        }
    }
}

// Every write position, for state lengths at the minimum, equal to N and longer, against the
// reference: covers the upper wrap, the lower wrap, t = 0, t = L - 1 and t + H = L.
TEST(KernelDifferential, EveryTapPositionMatchesTheReference) {
    std::mt19937_64 rng(20261231);
    for (const Kind kind : allKinds) {
        for (std::uint32_t n : {2U, 3U, 4U, 5U, 6U, 7U, 10U, 11U, 17U}) {
            const std::int32_t shortest = testing_support::minimumStateLength(n);
            const auto nn = static_cast<std::int32_t>(n);
            for (std::int32_t length : {shortest, nn - 2, nn, nn + 1, nn + 6}) {
                if (length < shortest) {
                    continue;
                }
                for (std::int32_t tap = 0; tap < length; ++tap) {
                    const auto problem =
                        testing_support::randomProblem(rng, kind, n, length, 5, 2, tap, {});
                    EXPECT_EQ(compareResults(kind, referenceFilter(kind, problem),
                                             runKernel(kind, problem)),
                              "")
                        << kindName(kind) << " N=" << n << " L=" << length << " tap=" << tap;
                }
            }
        }
    }
}

// Random shapes: N from 1 to beyond a few hundred, blocks shorter and much longer than the
// state, no channels to several, with signed zeros, subnormals, infinities and NaN mixed in.
TEST(KernelDifferential, RandomShapesMatchTheReference) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::uint32_t> smallN(1, 40);
    for (const Kind kind : allKinds) {
        for (int trial = 0; trial < 400; ++trial) {
            const std::uint32_t n =
                trial % 50 == 0 ? 200 + static_cast<std::uint32_t>(trial) : smallN(rng);
            const std::int32_t shortest = testing_support::minimumStateLength(n);
            const std::int32_t length =
                shortest + std::uniform_int_distribution<std::int32_t>(0, 8)(rng);
            const std::int32_t tap =
                std::uniform_int_distribution<std::int32_t>(0, length - 1)(rng);
            const std::uint32_t samples = std::uniform_int_distribution<std::uint32_t>(
                0, 3 * static_cast<std::uint32_t>(length) + 3)(rng);
            const std::uint32_t channels = std::uniform_int_distribution<std::uint32_t>(0, 3)(rng);
            const testing_support::ValueMix mix{trial % 3 == 0};
            const auto problem =
                testing_support::randomProblem(rng, kind, n, length, samples, channels, tap, mix);
            EXPECT_EQ(
                compareResults(kind, referenceFilter(kind, problem), runKernel(kind, problem)), "")
                << kindName(kind) << " trial " << trial << " N=" << n << " L=" << length
                << " tap=" << tap << " M=" << samples << " channels=" << channels;
        }
    }
}

// A block cut into consecutive calls, each taking the state and tap the last one left, gives the
// bits of one long call.
TEST(KernelStreaming, SplitBlocksGiveTheBitsOfOneCall) {
    std::mt19937_64 rng(99);
    for (const Kind kind : allKinds) {
        for (std::uint32_t n : {1U, 2U, 7U, 16U, 33U}) {
            const std::int32_t length = static_cast<std::int32_t>(n) + 2;
            const std::uint32_t total = 97;
            const std::uint32_t channels = 3;
            const auto whole =
                testing_support::randomProblem(rng, kind, n, length, total, channels, 1, {});
            const FilterResult once = runKernel(kind, whole);

            FilterResult streamed{{}, whole.states, whole.tapIndex};
            std::vector<std::vector<Value>> perChannel(channels);
            for (std::uint32_t start = 0; start < total;) {
                const std::uint32_t size = std::min(
                    total - start, std::uniform_int_distribution<std::uint32_t>(0, 20)(rng));
                FilterProblem part{whole.coeffs, {},       streamed.states,  size,
                                   length,       channels, streamed.tapIndex};
                for (std::uint32_t i = 0; i < channels; ++i) {
                    for (std::uint32_t j = 0; j < size; ++j) {
                        part.inputs.push_back(whole.inputs[i * total + start + j]);
                    }
                }
                const FilterResult got = runKernel(kind, part);
                for (std::uint32_t i = 0; i < channels; ++i) {
                    for (std::uint32_t j = 0; j < size; ++j) {
                        perChannel[i].push_back(got.outputs[i * size + j]);
                    }
                }
                streamed.states = got.states;
                streamed.tapIndex = got.tapIndex;
                start += size;
            }
            for (const auto& column : perChannel) {
                streamed.outputs.insert(streamed.outputs.end(), column.begin(), column.end());
            }
            EXPECT_EQ(compareResults(kind, once, streamed), "") << kindName(kind) << " N=" << n;
        }
    }
}

}  // namespace
