// The plug-in through the stand-in host: dispatch, shapes, staging, assembly, the tap input and
// output, what the call leaves to the host and streaming (host failures: faultInjectionTest.cpp).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "bitCompare.h"
#include "pluginCalls.h"
#include "pluginStream.h"
#include "referenceFilter.h"
#include "seededProblems.h"
#include "standinHost.h"

namespace {

using standin::Array;
using standin::CallResult;
using testing_support::bits;
using testing_support::callFilter;
using testing_support::compareResults;
using testing_support::expectedThroughGateway;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::makeArray;
using testing_support::makeScalar;
using testing_support::mixName;
using testing_support::OperandMix;
using testing_support::operandMixes;
using testing_support::Operands;
using testing_support::operandsOf;
using testing_support::resultOf;
using testing_support::stagedBufferSizes;
using testing_support::Value;
using testing_support::valuesOf;
using testing_support::Variant;
using Precision = foldfir::Precision;

// Drawn as CCC, so the coefficients, samples and states all come with imaginary parts. The mix
// given to operandsOf then decides which operands are passed as complex, and one problem can serve
// any mix.
FilterProblem randomOperands(testing_support::SeededBits& seeded, std::uint32_t numCoeffs,
                             std::int32_t stateLength, std::uint32_t numSamples,
                             std::uint32_t numChannels, std::int32_t tap, bool specials,
                             Precision precision = Precision::Double) {
    return testing_support::randomProblem(seeded, Variant::CCC, numCoeffs, stateLength, numSamples,
                                          numChannels, tap,
                                          {.specials = specials, .precision = precision});
}

// "RRC as RRC in single"
std::string caseName(const OperandMix& mix, Precision precision) {
    return mixName(mix) + " in " + foldfir::precisionName(precision);
}

// The class y and zf must have. The tap output is checked without it, since that stays a real
// double in both precisions.
int classOf(Precision precision) {
    return precision == Precision::Single ? ovSingleClass : ovDoubleClass;
}

// An impulse through the symmetric filter 1 2 3 2 1 from a zero state, so the outputs can be
// worked out by hand: y repeats the coefficients and then falls to zero once the impulse has left
// the window of five.
TEST(Gateway, TypicalCall) {
    for (const Precision precision : foldfir::allPrecisions) {
        const auto real = [precision](const std::vector<int>& dims,
                                      const std::vector<Value>& values) {
            return makeArray(dims, values, false, precision);
        };
        const Array b = real({5, 1}, {{1}, {2}, {3}, {2}, {1}});
        const Array x = real({7, 1}, {{1}, {0}, {0}, {0}, {0}, {0}, {0}});
        const Array zi = real({5, 1}, std::vector<Value>(5));
        const CallResult r = callFilter(b, x, zi, makeScalar(0));
        SCOPED_TRACE(foldfir::precisionName(precision));
        // The streamed text is evaluated on failure alone, so r.error is read just when the call
        // has left an error there. The assertion also ends the test before the outputs are
        // indexed.
        ASSERT_TRUE(r.ok()) << r.error->identifier << ": " << r.error->message;
        ASSERT_EQ(r.outputs.size(), 3U);
        for (const Array* output : {&r.outputs[0], &r.outputs[1]}) {
            EXPECT_EQ(output->classId(), classOf(precision));
            EXPECT_FALSE(output->isComplex());
        }
        // Bit patterns are compared in place of values, so a -0.0 where +0.0 is due counts as a
        // difference.
        const auto reals = [](const Array& array) {
            std::vector<std::uint64_t> patterns;
            for (const Value& v : valuesOf(array)) {
                patterns.push_back(bits(v.re));
            }
            return patterns;
        };
        EXPECT_EQ(reals(r.outputs[0]), reals(real({7, 1}, {{1}, {2}, {3}, {2}, {1}, {0}, {0}})));
        // The state has room for five samples and the last five of the seven are zeros, so the
        // impulse is gone from it and zf equals the zero state passed in.
        EXPECT_EQ(reals(r.outputs[1]), reals(zi));
        const Array& tap = r.outputs[2];
        EXPECT_EQ(tap.dims(), (std::vector<int>{1, 1}));
        EXPECT_EQ(tap.classId(), ovDoubleClass);
        EXPECT_FALSE(tap.isComplex());
        // Seven steps down from 0 on a ring of five positions give 4, 3, 2, 1, 0, 4, 3.
        EXPECT_EQ(bits(tap.real().at(0)), bits(3.0));
    }
}

// Every mix of real and complex operands selects its variant in the operands' precision, and y
// and zf are of that precision and complex exactly when an operand is.
TEST(Gateway, EveryOperandMixDispatchesToItsVariant) {
    // The three lengths cover a lone middle coefficient (1), pairs without a middle (4) and three
    // pairs with one (7). Thirteen samples on a state of nine make the write position wrap within
    // the call.
    testing_support::SeededBits seeded(11);
    for (const Precision precision : foldfir::allPrecisions) {
        for (const OperandMix& mix : operandMixes) {
            for (std::uint32_t n : {1U, 4U, 7U}) {
                const FilterProblem p = randomOperands(seeded, n, 9, 13, 3, 4, true, precision);
                const std::string what = caseName(mix, precision) + " N=" + std::to_string(n);
                const CallResult r = callFilter(operandsOf(p, mix));
                ASSERT_TRUE(r.ok()) << what;
                // RRR is the one variant with real outputs. A single complex operand, even if it
                // is just the state, is enough to make both y and zf complex.
                const bool anyComplex = mix.variant != Variant::RRR;
                for (const Array* output : {&r.outputs[0], &r.outputs[1]}) {
                    EXPECT_EQ(output->isComplex(), anyComplex) << what;
                    EXPECT_EQ(output->classId(), classOf(precision)) << what;
                }
                EXPECT_EQ(
                    compareResults(mix.variant, expectedThroughGateway(mix.variant, p, mix.states),
                                   resultOf(r)),
                    "")
                    << what;
            }
        }
    }
}

// Swaps in coefficients that are flagged complex but carry real data alone. The call must then
// take the RRR path: y comes back real, and the whole result equals that of plain real
// coefficients.
TEST(Gateway, ComplexFlagWithoutImaginaryDataCountsAsReal) {
    testing_support::SeededBits seeded(12);
    const FilterProblem p = randomOperands(seeded, 5, 5, 6, 2, 0, false);
    std::vector<double> coeffsRe;
    for (const Value& v : p.coeffs) {
        coeffsRe.push_back(v.re);
    }
    Operands o = operandsOf(p, {false, false, false, Variant::RRR});
    o.coeffs = Array::complexFlagWithoutImag({5, 1}, coeffsRe);
    const CallResult r = callFilter(o);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.outputs[0].isComplex());
    EXPECT_EQ(
        compareResults(Variant::RRR, expectedThroughGateway(Variant::RRR, p, false), resultOf(r)),
        "");
}

// The unsigned integer as wide as Real, because std::bit_cast accepts only types of equal size.
template <class Real>
using BitsOf = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;

// A state of Real elements with these bit patterns, (re, im) each; complex when asked.
template <class Real>
Array stateWithPatterns(const std::vector<std::array<BitsOf<Real>, 2>>& patterns, bool complex) {
    // Both parts are filled whatever the flag says; for a real state the imaginary patterns are
    // simply not passed on.
    std::vector<Real> re;
    std::vector<Real> im;
    for (const auto& [rePattern, imPattern] : patterns) {
        re.push_back(std::bit_cast<Real>(rePattern));
        im.push_back(std::bit_cast<Real>(imPattern));
    }
    const std::vector<int> dims{static_cast<int>(patterns.size()), 1};
    // The branch not taken is discarded at compile time, so each factory is given vectors of its
    // own element type only.
    if constexpr (std::is_same_v<Real, float>) {
        return complex ? Array::complexSingle(dims, re, im) : Array::realSingle(dims, re);
    } else {
        return complex ? Array::complex(dims, re, im) : Array::real(dims, re);
    }
}

// With one coefficient zf is the state input itself, staged and assembled in every variant: its
// bit patterns, -0.0 and signalling NaNs included, come back unchanged, and a real state staged for
// a complex operand comes back with +0.0 imaginary parts.
template <class Real>
void expectStatePatternsKept(const std::vector<std::array<BitsOf<Real>, 2>>& patterns) {
    const Precision precision = foldfir::precisionOf<Real>;
    for (const OperandMix& mix : operandMixes) {
        const std::string what = caseName(mix, precision);
        const Array b = makeArray({1, 1}, {{2.0, 0.5}}, mix.coeffs, precision);
        const Array x = makeArray({1, 1}, {{1.0, 1.0}}, mix.inputs, precision);
        // The state is as long as the pattern list, so a list needs at least four entries for tap
        // 3 to lie within it.
        const CallResult r =
            callFilter(b, x, stateWithPatterns<Real>(patterns, mix.states), makeScalar(3));
        ASSERT_TRUE(r.ok()) << what;
        const Array& zf = r.outputs[1];
        std::vector<Real> re;
        std::vector<Real> im;
        if constexpr (std::is_same_v<Real, float>) {
            re = zf.realFloats();
            im = zf.imagFloats();
        } else {
            re = zf.real();
            im = zf.imag();
        }
        ASSERT_EQ(re.size(), patterns.size()) << what;
        // An all-real call has no imaginary data to look at. The sizes are asserted, not just
        // expected, because the loop below indexes both vectors by the pattern count.
        ASSERT_EQ(im.size(), mix.variant == Variant::RRR ? 0 : patterns.size()) << what;
        for (std::size_t e = 0; e < patterns.size(); ++e) {
            // Comparing as integers is what makes this check work: a NaN is unequal to itself as a
            // floating-point value, and -0.0 equals +0.0.
            EXPECT_EQ(std::bit_cast<BitsOf<Real>>(re[e]), patterns[e][0])
                << what << " element " << e;
            if (mix.variant != Variant::RRR) {
                const BitsOf<Real> wantIm = mix.states ? patterns[e][1] : 0;
                EXPECT_EQ(std::bit_cast<BitsOf<Real>>(im[e]), wantIm) << what << " element " << e;
            }
        }
        // One coefficient needs no earlier sample, so the call does not advance the tap: it comes
        // back as 3 although a sample was filtered.
        EXPECT_EQ(bits(r.outputs[2].real().at(0)), bits(3.0)) << what;
    }
}

// -0.0, a quiet NaN with a payload, a signalling NaN with the sign set, infinity, the smallest
// subnormal, 1.5 and -2.5.
TEST(Gateway, StagingAndAssemblyKeepBitPatterns) {
    // Arithmetic or a conversion on the way could quiet a signalling NaN, which sets the top
    // mantissa bit: 0xfff4000000000123 would come back as 0xfffc000000000123 and fail the
    // comparison.
    expectStatePatternsKept<double>({{0x8000000000000000U, 0x7ff80000deadbeefU},
                                     {0x7ff80000deadbeefU, 0x8000000000000000U},
                                     {0xfff4000000000123U, 0x7ff0000000000000U},
                                     {0x0000000000000001U, 0xfff4000000000123U},
                                     {0x3ff8000000000000U, 0xc004000000000000U}});
    // These are single-precision patterns in their own right, not the doubles above converted.
    // Quieting would turn 0xffa00123 into 0xffe00123.
    expectStatePatternsKept<float>({{0x80000000U, 0x7fc0beefU},
                                    {0x7fc0beefU, 0x80000000U},
                                    {0xffa00123U, 0x7f800000U},
                                    {0x00000001U, 0xffa00123U},
                                    {0x3fc00000U, 0xc0200000U}});
}

// Input blocks with more than two dimensions: every column of the trailing dimensions is a
// channel; y takes the block's dimensions and zf the state input's.
TEST(Gateway, OutputsTakeTheShapesOfTheirInputs) {
    testing_support::SeededBits seeded(13);
    for (const Precision precision : foldfir::allPrecisions) {
        for (const OperandMix& mix : {operandMixes[0], operandMixes[3], operandMixes[7]}) {
            const FilterProblem p = randomOperands(seeded, 6, 7, 4, 6, 2, false, precision);
            const std::vector<int> blockDims{4, 2, 3};
            // The trailing dimensions give six channels in both arrays, 2 x 3 for the block and 3
            // x 2 for the state. Their order differs, so a zf that took the block's trailing shape
            // would be noticed.
            const std::vector<int> stateDims{7, 3, 2};
            const CallResult r = callFilter(operandsOf(p, mix, blockDims, stateDims));
            ASSERT_TRUE(r.ok()) << caseName(mix, precision);
            EXPECT_EQ(r.outputs[0].dims(), blockDims);
            EXPECT_EQ(r.outputs[1].dims(), stateDims);
            EXPECT_EQ(
                compareResults(mix.variant, expectedThroughGateway(mix.variant, p, mix.states),
                               resultOf(r)),
                "")
                << caseName(mix, precision);
        }
    }
}

// Empty blocks give empty outputs of the right shapes; with no channels the tap becomes 0.
TEST(Gateway, EmptyOperandsGiveEmptyOutputs) {
    struct EmptyCase {
        std::uint32_t samples, channels;
        std::int32_t tapIn, tapOut;
    };
    // The first case has two channels but no samples, so nothing moves the tap and 3 comes back.
    // The second has four samples but no channel to filter them for.
    for (const EmptyCase& c : {EmptyCase{0, 2, 3, 3}, EmptyCase{4, 0, 3, 0}}) {
        for (const OperandMix& mix : {operandMixes[0], operandMixes[4], operandMixes[7]}) {
            for (const Precision precision : foldfir::allPrecisions) {
                // Seeding inside the loops starts each combination from the same sequence, so its
                // data does not depend on which cases ran before it.
                testing_support::SeededBits seeded(14);
                const FilterProblem p =
                    randomOperands(seeded, 5, 5, c.samples, c.channels, c.tapIn, false, precision);
                const std::string what = caseName(mix, precision);
                const CallResult r = callFilter(operandsOf(p, mix));
                ASSERT_TRUE(r.ok()) << what;
                EXPECT_EQ(r.outputs[0].dims(), (std::vector<int>{static_cast<int>(c.samples),
                                                                 static_cast<int>(c.channels)}));
                EXPECT_EQ(r.outputs[0].numElements(), 0U);
                // With no elements to compare, class and complexity are what is left to tell a
                // right empty y from a wrong one.
                EXPECT_EQ(r.outputs[0].isComplex(), mix.variant != Variant::RRR);
                EXPECT_EQ(r.outputs[0].classId(), classOf(precision)) << what;
                // The state keeps its five rows in both cases: zf is 5 x 2 when there are no
                // samples and 5 x 0 when there are no channels.
                EXPECT_EQ(r.outputs[1].dims(), (std::vector<int>{5, static_cast<int>(c.channels)}));
                EXPECT_EQ(resultOf(r).tapIndex, c.tapOut) << what;
            }
        }
    }
}

TEST(Gateway, TapIndexInputIsTruncatedTowardZero) {
    testing_support::SeededBits seeded(15);
    const FilterProblem p = randomOperands(seeded, 4, 5, 3, 2, 0, false);
    // Rounding to nearest would turn 2.9 into 3, and rounding down would turn -0.7 into -1, which
    // is no position in the state. 4.0 is the last position of a state of five.
    for (const auto& [given, used] : {std::pair{2.9, 2}, std::pair{-0.7, 0}, std::pair{4.0, 4}}) {
        Operands o = operandsOf(p, operandMixes[0]);
        o.tap = makeScalar(given);
        FilterProblem exact = p;
        // The expected result comes from the same data with the whole-number tap, so the call
        // differs from it in nothing but the fraction.
        exact.tapIndex = used;
        const CallResult r = callFilter(o);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(compareResults(Variant::RRR, expectedThroughGateway(Variant::RRR, exact, false),
                                 resultOf(r)),
                  "")
            << "tap " << given;
    }
}

// A caller asking for fewer outputs still gets the first ones right; the rest are made and then
// reclaimed by the host, and the caller's inputs are never modified.
TEST(Gateway, FewerRequestedOutputsAndUntouchedInputs) {
    testing_support::SeededBits seeded(16);
    const FilterProblem p = randomOperands(seeded, 5, 5, 8, 2, 1, true);
    for (const OperandMix& mix : operandMixes) {
        const Operands o = operandsOf(p, mix);
        // Taken before the first call, so the comparison at the end covers the full call and the
        // three shorter ones together.
        const std::vector<Value> blockBefore = valuesOf(o.block);
        const std::vector<Value> statesBefore = valuesOf(o.states);
        const CallResult all = callFilter(o);
        ASSERT_TRUE(all.ok());
        for (int requested : {0, 1, 2}) {
            const CallResult r = callFilter(o, requested);
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(requested));
            for (int slot = 0; slot < requested; ++slot) {
                EXPECT_EQ(valuesOf(r.outputs[slot]).size(), valuesOf(all.outputs[slot]).size());
            }
            // An all-real call makes a fourth array, its copy of the state, which the host
            // reclaims even when all outputs are requested. With one output requested, 3 - 1 + 1 =
            // 3 arrays are reclaimed there and 2 for the other variants.
            const std::size_t duplicate = mix.variant == Variant::RRR ? 1 : 0;
            EXPECT_EQ(r.accounting.arraysReclaimed, 3 - requested + duplicate) << mixName(mix);
        }
        const auto sameValues = [](const std::vector<Value>& a, const std::vector<Value>& b) {
            for (std::size_t e = 0; e < a.size(); ++e) {
                if (bits(a[e].re) != bits(b[e].re) || bits(a[e].im) != bits(b[e].im)) {
                    return false;
                }
            }
            return a.size() == b.size();
        };
        EXPECT_TRUE(sameValues(blockBefore, valuesOf(o.block))) << mixName(mix);
        EXPECT_TRUE(sameValues(statesBefore, valuesOf(o.states))) << mixName(mix);
    }
}

// The plug-in frees its tap cell and exactly the buffers it staged, of the operands' precision;
// the all-real path leaves its output buffer and its copy of the state for the host to reclaim.
TEST(Gateway, ReleasesExactlyWhatItStaged) {
    testing_support::SeededBits seeded(17);
    // The coefficients, state and block hold 3, 5 x 2 = 10 and 7 x 2 = 14 elements. The counts
    // differ, so mixing up these buffers shows in the freed sizes.
    constexpr std::size_t n = 3, l = 5, m = 7, channels = 2;
    for (const Precision precision : foldfir::allPrecisions) {
        const FilterProblem p = randomOperands(seeded, n, l, m, channels, 2, false, precision);
        for (const OperandMix& mix : operandMixes) {
            const std::string what = caseName(mix, precision);
            const std::size_t liveBefore = standin::liveBlocks();
            const CallResult r = callFilter(operandsOf(p, mix));
            ASSERT_TRUE(r.ok());
            // The four bytes are the tap cell. The vectors are compared in order, so the cell must
            // be freed first and the staged buffers after it in the order stagedBufferSizes lists
            // them.
            std::vector<std::size_t> freed{4};
            for (std::size_t size : stagedBufferSizes(mix.variant, precision, n, l, m, channels)) {
                freed.push_back(size);
            }
            EXPECT_EQ(r.accounting.freedBlockSizes, freed) << what;
            const bool allReal = mix.variant == Variant::RRR;
            // The block is the output buffer and the array is the copy of the state. Other
            // variants must leave neither behind.
            EXPECT_EQ(r.accounting.blocksReclaimed, allReal ? 1U : 0U) << what;
            EXPECT_EQ(r.accounting.arraysReclaimed, allReal ? 1U : 0U) << what;
            EXPECT_EQ(standin::liveBlocks(), liveBefore) << what;
        }
    }
}

// One long call against the same samples cut into blocks, each call taking the state and tap
// the previous one returned.
TEST(Gateway, StreamInBlocksGivesTheBitsOfOneCall) {
    // One generator runs on through all the loops, so both the data and the places where the
    // stream is cut change from case to case.
    testing_support::SeededBits seeded(19);
    constexpr std::uint32_t total = 150, channels = 3;
    for (const Precision precision : foldfir::allPrecisions) {
        for (const OperandMix& mix : operandMixes) {
            for (std::uint32_t n : {2U, 9U, 32U}) {
                // One entry more than the filter has coefficients gives states of 3, 10 and 33.
                // The 150 samples go round even the longest of them more than four times, so the
                // tap carried between calls has wrapped repeatedly.
                const std::int32_t l = static_cast<std::int32_t>(n) + 1;
                const FilterProblem whole =
                    randomOperands(seeded, n, l, total, channels, 0, false, precision);
                const CallResult once = callFilter(operandsOf(whole, mix));
                ASSERT_TRUE(once.ok());
                // The comparison takes in the final state and tap as well as the samples, so the
                // last block must leave the stream exactly where the single call does.
                const FilterResult streamed = testing_support::streamThroughPlugin(
                    testing_support::plugin(), whole, mix,
                    testing_support::randomBlockSizes(seeded, total, 40));
                EXPECT_EQ(compareResults(mix.variant, resultOf(once), streamed), "")
                    << caseName(mix, precision) << " N=" << n;
            }
        }
    }
}

}  // namespace
