// Every kernel target and variant against hand-worked cases and against the plain mod-L
// reference, bit for bit: outputs, final state and tapIndex, in guarded buffers, on random
// problems of many shapes and with special values, in one call and streamed; foldedTapFilter
// itself also with its working cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bitCompare.h"
#include "blockStreams.h"
#include "fastFoldedTapFilter.h"
#include "fastPathTuning.h"
#include "kernelRuns.h"
#include "kernelTargets.h"
#include "referenceFilter.h"
#include "seededProblems.h"

namespace {

using foldfir::KernelTarget;
using testing_support::compareResults;
using testing_support::compareRuns;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::KernelRun;
using testing_support::referenceFilter;
using testing_support::referenceRun;
using testing_support::runOnKernels;
using testing_support::SeededBits;
using testing_support::Value;
using testing_support::ValueMix;
using testing_support::Variant;
namespace targets = foldfir::targets;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<Value> reals(std::initializer_list<double> values) {
    std::vector<Value> out;
    for (double v : values) {
        out.push_back({v, 0.0});
    }
    return out;
}

std::string shapeOf(const FilterProblem& p) {
    std::ostringstream out;
    out << "N=" << p.coeffs.size() << " L=" << p.stateLength << " tap=" << p.tapIndex
        << " M=" << p.numSamples << " channels=" << p.numChannels;
    return out.str();
}

// What the suites below run: every target of this build, whether this processor runs it or not
// (they are skipped where it does not, with the reason), and on x86-64 the emulated AVX-512
// lanes, which run on any processor.
struct SweptKernels {
    const char* name;
    const foldfir::VariantKernels* kernels;
    const char* missing;  // why this processor cannot run them, or nullptr
};

std::vector<SweptKernels> sweptKernels() {
    std::vector<SweptKernels> swept;
    for (std::size_t index = 0; index < foldfir::BuildTargets::size; ++index) {
        const KernelTarget target{index};
        swept.push_back({foldfir::kernelTargetName(target), &foldfir::kernelsOn(target),
                         foldfir::kernelTargetMissing(target)});
    }
#if defined(__x86_64__)
    swept.push_back({targets::EmulatedAvx512::name, &targets::EmulatedAvx512::kernels(), nullptr});
#endif
    return swept;
}

TEST(KernelTargets, TheWalksComeFirstAndTheBaselineLanesExist) {
    const auto available = foldfir::availableKernelTargets();
    ASSERT_GE(available.size(), 2U);
    EXPECT_EQ(available[0], foldfir::kernelTargetOf<targets::ScalarWalk>);
    EXPECT_EQ(available[1], foldfir::kernelTargetOf<targets::RegisterWalk>);
    EXPECT_EQ(foldfir::fastestKernelTarget(), available.back());
#if defined(__x86_64__)
    EXPECT_NE(std::find(available.begin(), available.end(), foldfir::kernelTargetOf<targets::Sse2>),
              available.end());
#elif defined(__aarch64__)
    // NEON is in every AArch64 processor, so it is always the fastest.
    EXPECT_EQ(foldfir::fastestKernelTarget(), foldfir::kernelTargetOf<targets::Neon>);
#endif
    std::string names;
    for (const KernelTarget target : available) {
        names += std::string(" ") + foldfir::kernelTargetName(target);
    }
    std::cout << "available targets:" << names << "\n";
}

// A target is left out of availableKernelTargets() exactly when it says why this processor cannot
// run it. The AVX-512 lanes run where the compiler's own reading of the processor and of the
// state the system saves finds AVX-512F and AVX2.
TEST(KernelTargets, EveryTargetRunsHereOrSaysWhyNot) {
    const auto available = foldfir::availableKernelTargets();
    for (std::size_t index = 0; index < foldfir::BuildTargets::size; ++index) {
        const KernelTarget target{index};
        const char* missing = foldfir::kernelTargetMissing(target);
        const bool listed =
            std::find(available.begin(), available.end(), target) != available.end();
        EXPECT_EQ(listed, missing == nullptr) << foldfir::kernelTargetName(target);
        if (missing != nullptr) {
            std::cout << foldfir::kernelTargetName(target) << ": " << missing << "\n";
        }
    }
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx512 =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx2") != 0;
    EXPECT_EQ(foldfir::kernelTargetMissing(foldfir::kernelTargetOf<targets::Avx512>) == nullptr,
              avx512);
#endif
}

// fastestKernels() runs every call on the fastest target, except where that target serves large
// calls only: then calls with less work run on the next slower one. Without such a target it is
// that target's own table, so nothing changes on processors without one. Either way, calls on
// both sides of the threshold give the reference's bits.
TEST(KernelTargets, FastestKernelsRunEachCallOnTheChosenTarget) {
    const foldfir::FastPathChoice& choice = foldfir::fastPathChoice();
    const auto available = foldfir::availableKernelTargets();
    EXPECT_EQ(choice.wide, foldfir::fastestKernelTarget());
    if (choice.wideFromWork == 0) {
        EXPECT_EQ(choice.narrow, choice.wide);
        EXPECT_EQ(&foldfir::fastestKernels(), &foldfir::kernelsOn(choice.wide));
    } else {
        EXPECT_EQ(choice.narrow, available[available.size() - 2]);
    }
#if defined(__x86_64__)
    if (choice.wide == foldfir::kernelTargetOf<targets::Avx512>) {
        EXPECT_EQ(choice.narrow, foldfir::kernelTargetOf<targets::Avx2>);
        EXPECT_EQ(choice.wideFromWork, foldfir::tuning::fastPathFromWork<targets::Avx512>);
    } else {
        EXPECT_EQ(choice.wideFromWork, 0U);
    }
#endif
    std::cout << "fast path: " << foldfir::kernelTargetName(choice.wide) << " from "
              << choice.wideFromWork << " outputs x pairs, else "
              << foldfir::kernelTargetName(choice.narrow) << "\n";
    // Calls of 32 pairs with one output fewer than AVX-512's threshold asks for, and with exactly
    // as many, in one channel and in four.
#if defined(__x86_64__)
    constexpr auto outputs =
        static_cast<std::uint32_t>(foldfir::tuning::fastPathFromWork<targets::Avx512> / 32);
#else
    constexpr std::uint32_t outputs = 8192;
#endif
    struct Call {
        std::uint32_t numSamples, numChannels;
    };
    const Call calls[] = {
        {outputs - 1, 1}, {outputs, 1}, {outputs / 4 - 1, 4}, {outputs / 4, 4}, {1, 1}};
    SeededBits bits(512);
    for (const Call& call : calls) {
        const std::uint64_t work = std::uint64_t{call.numSamples} * call.numChannels * 32;
        const KernelTarget want = work >= choice.wideFromWork ? choice.wide : choice.narrow;
        EXPECT_EQ(foldfir::fastPathTargetFor(65, call.numSamples, call.numChannels), want)
            << call.numSamples << " x " << call.numChannels;
        for (const Variant variant : foldfir::allVariants) {
            const FilterProblem problem = testing_support::randomProblem(
                bits, variant, 65, 70, call.numSamples, call.numChannels, 3, {true});
            EXPECT_EQ(compareRuns(variant, referenceRun(variant, problem),
                                  runOnKernels(foldfir::fastestKernels(), variant, problem)),
                      "")
                << foldfir::variantName(variant) << " " << shapeOf(problem);
        }
    }
}

// foldedTapFilter, with its operands one by one, leaves its working cells as the walk leaves them
// (the last pair sum and running sum it formed) and, where it forms none (one coefficient, no
// sample, no channel), as they were on entry; its outputs, state and tap are the reference's.
TEST(FoldedTapFilter, LeavesTheWorkingCellsAsTheWalkDoes) {
    struct Shape {
        std::uint32_t numCoeffs;
        std::int32_t stateLength;
        std::uint32_t numSamples, numChannels;
        std::int32_t tapIndex;
    };
    const Shape shapes[] = {{1, 3, 9, 2, 1},   {2, 1, 5, 1, 0},     {5, 5, 17, 3, 4},
                            {8, 11, 30, 2, 0}, {63, 70, 40, 2, 69}, {7, 7, 0, 3, 2},
                            {7, 7, 12, 0, 2}};
    SeededBits bits(2718);
    for (const foldfir::Precision precision : foldfir::allPrecisions) {
        for (const Variant variant : foldfir::allVariants) {
            for (const Shape& s : shapes) {
                const FilterProblem problem = testing_support::randomProblem(
                    bits, variant, s.numCoeffs, s.stateLength, s.numSamples, s.numChannels,
                    s.tapIndex, {.specials = true, .specialCoeffs = true, .precision = precision});
                const KernelRun run = testing_support::runDefinition(variant, problem);
                ASSERT_TRUE(run.cells.has_value());
                EXPECT_EQ(compareRuns(variant, referenceRun(variant, problem), run), "")
                    << foldfir::variantName(variant) << " " << foldfir::precisionName(precision)
                    << " " << shapeOf(problem);
            }
        }
    }
}

// The differential suites take their special values from the seeded problems: where a mix asks for
// them every special value turns up, in the samples and the states and, when asked, in the
// coefficients' read half; where it does not, every value is zero or a normal number and none is
// -0.0. The unread half of the coefficients is NaN whatever the mix, so that a kernel that reads
// it shows.
TEST(SeededProblems, SpecialValuesComeWhereTheMixAsks) {
    struct Case {
        const char* name;
        ValueMix mix;
        bool inData;    // the samples and the states
        bool inCoeffs;  // the coefficients' read half
    };
    const Case cases[] = {
        {"none", {}, false, false},
        {"data", {.specials = true}, true, false},
        {"data and coefficients", {.specials = true, .specialCoeffs = true}, true, true},
        {"coefficients", {.specialCoeffs = true}, false, true},
    };
    // Which special values the values hold, by bit pattern; false when one is neither zero nor a
    // normal number, or -0.0, without being one of them.
    const auto specialsIn = [](const std::vector<Value>& values, std::vector<bool>& seen) {
        bool plain = true;
        for (const Value& v : values) {
            for (const double part : {v.re, v.im}) {
                for (std::size_t k = 0; k < testing_support::specialValues.size(); ++k) {
                    if (testing_support::bits(part) ==
                        testing_support::bits(testing_support::specialValues[k])) {
                        seen[k] = true;
                    }
                }
                const bool zeroOrNormal = part == 0.0 || std::isnormal(part);
                plain = plain && zeroOrNormal && !(part == 0.0 && std::signbit(part));
            }
        }
        return plain;
    };
    constexpr std::uint32_t n = 801;
    for (const Case& c : cases) {
        SeededBits bits(2027);
        const FilterProblem p =
            testing_support::randomProblem(bits, Variant::CCC, n, 200, 400, 3, 0, c.mix);
        std::vector<Value> data = p.inputs;
        data.insert(data.end(), p.states.begin(), p.states.end());
        const std::vector<Value> readHalf(p.coeffs.begin(), p.coeffs.begin() + (n + 1) / 2);
        const std::tuple<const std::vector<Value>&, bool, const char*> parts[] = {
            {data, c.inData, "data"}, {readHalf, c.inCoeffs, "coeffs"}};
        for (const auto& [values, wanted, what] : parts) {
            std::vector<bool> seen(testing_support::specialValues.size(), false);
            const bool plain = specialsIn(values, seen);
            for (std::size_t k = 0; k < seen.size(); ++k) {
                // +0.0 comes without special values too.
                if (k != 0) {
                    EXPECT_EQ(seen[k], wanted) << c.name << ", " << what << ": special value " << k;
                }
            }
            EXPECT_EQ(plain, !wanted) << c.name << ", " << what;
        }
        for (std::uint32_t k = (n + 1) / 2; k < n; ++k) {
            EXPECT_TRUE(std::isnan(p.coeffs[k].re) && std::isnan(p.coeffs[k].im))
                << c.name << ": unread coefficient " << k;
        }
    }
}

#if defined(__x86_64__) || defined(__aarch64__)
// The shapes the fast path is tuned for read real-state windows from shifted copies; the
// others read them as they lie. A change of the scratch sizes or thresholds that turned the
// copies off would keep every bit and lose the speed.
TEST(KernelTargets, ShiftedCopiesServeTheShapesTheyAreTunedFor) {
    struct Window {
        std::size_t pairs, stateLength, count;
        bool shifted;
    };
    // The windows of a call of 1024 outputs after the state's length (N = 49 to 255 shifted, short
    // filters not), and the short first window of a call.
    const Window windows[] = {{24, 49, 975, true},  {31, 63, 961, true}, {127, 255, 769, true},
                              {15, 31, 993, false}, {2, 5, 1019, false}, {31, 63, 62, false}};
    const auto check = [&]<class Target>(std::type_identity<Target> /*target*/) {
        for (const Window& w : windows) {
            const std::size_t real =
                foldfir::tuning::shiftedCopyChunk<Target, foldfir::variants::RRR<double>>(
                    w.pairs, w.stateLength, w.count);
            EXPECT_EQ(real > 0, w.shifted) << Target::name << " pairs=" << w.pairs
                                           << " L=" << w.stateLength << " count=" << w.count;
            const std::size_t single =
                foldfir::tuning::shiftedCopyChunk<Target, foldfir::variants::RRR<float>>(
                    w.pairs, w.stateLength, w.count);
            EXPECT_EQ(single > 0, w.shifted) << Target::name << " single pairs=" << w.pairs
                                             << " L=" << w.stateLength << " count=" << w.count;
            // A complex state is never copied so: its parts are read from the window scratch.
            EXPECT_EQ((foldfir::tuning::shiftedCopyChunk<Target, foldfir::variants::RRC<double>>(
                          w.pairs, w.stateLength, w.count)),
                      0U);
        }
    };
    [&]<class... Lanes>(foldfir::TypeList<Lanes...> /*lanes*/) {
        (check(std::type_identity<Lanes>{}), ...);
    }(targets::LaneTargets{});
    // N = 1023 reads the copies where a register's copies are two (AVX2 in both precisions,
    // SSE2 and NEON in double), not where they are more.
    const auto checkLong = [&]<class Target>(std::type_identity<Target> /*target*/) {
        EXPECT_EQ((foldfir::tuning::shiftedCopyChunk<Target, foldfir::variants::RRR<double>>(
                      511, 1023, 1024)) > 0,
                  (foldfir::tuning::shiftedCopyCount<Target, double> == 2))
            << Target::name;
        EXPECT_EQ((foldfir::tuning::shiftedCopyChunk<Target, foldfir::variants::RRR<float>>(
                      511, 1023, 1024)) > 0,
                  (foldfir::tuning::shiftedCopyCount<Target, float> == 2))
            << Target::name << " single";
    };
    [&]<class... Lanes>(foldfir::TypeList<Lanes...> /*lanes*/) {
        (checkLong(std::type_identity<Lanes>{}), ...);
    }(targets::LaneTargets{});
}
#endif

// Worked by hand from the definition: signed zeros, infinities spreading through products by
// zero, the first product starting the sum, the single-coefficient paths, the tap movement.
struct KernelCase {
    const char* name;
    Variant variant;
    FilterProblem problem;
    FilterResult want;
};

// clang-format off
const KernelCase kernelCases[] = {
    {.name = "impulse through 1 2 3 2 1", .variant = Variant::RRR,
     .problem = {.coeffs = reals({1, 2, 3, 2, 1}), .inputs = reals({1, 0, 0, 0, 0, 0, 0}),
                 .states = reals({0, 0, 0, 0, 0}), .numSamples = 7, .stateLength = 5,
                 .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = reals({1, 2, 3, 2, 1, 0, 0}), .states = reals({0, 0, 0, 0, 0}),
              .tapIndex = 3}},
    {.name = "first product -0.0 stays -0.0", .variant = Variant::RRR,
     .problem = {.coeffs = reals({-1, -1, -1, -1}), .inputs = reals({0, 0}),
                 .states = reals({0, 0, 0, 0}), .numSamples = 2, .stateLength = 4,
                 .numChannels = 1, .tapIndex = 1},
     .want = {.outputs = reals({-0.0, -0.0}), .states = reals({0, 0, 0, 0}), .tapIndex = 3}},
    {.name = "RRR single coefficient leaves state and tap", .variant = Variant::RRR,
     .problem = {.coeffs = reals({2}), .inputs = reals({1.5, -0.0, inf}), .states = reals({7, 8}),
                 .numSamples = 3, .stateLength = 2, .numChannels = 1, .tapIndex = 5},
     .want = {.outputs = reals({3, -0.0, inf}), .states = reals({7, 8}), .tapIndex = 5}},
    {.name = "no channels write tap 0", .variant = Variant::RRR,
     .problem = {.coeffs = reals({1, 1, 1}), .inputs = {}, .states = {}, .numSamples = 4,
                 .stateLength = 3, .numChannels = 0, .tapIndex = 2},
     .want = {.outputs = {}, .states = {}, .tapIndex = 0}},
    {.name = "no samples keep the tap", .variant = Variant::CCC,
     .problem = {.coeffs = reals({1, 1, 1}), .inputs = {}, .states = reals({4, 5, 6}),
                 .numSamples = 0, .stateLength = 3, .numChannels = 1, .tapIndex = 2},
     .want = {.outputs = {}, .states = reals({4, 5, 6}), .tapIndex = 2}},
    {.name = "CRC single coefficient", .variant = Variant::CRC,
     .problem = {.coeffs = {{2, -3}}, .inputs = reals({1.5, -0.0}), .states = {{9, 9}},
                 .numSamples = 2, .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{3, -4.5}, {-0.0, 0.0}}, .states = {{9, 9}}, .tapIndex = 0}},
    {.name = "CCC single coefficient", .variant = Variant::CCC,
     .problem = {.coeffs = {{0, 1}}, .inputs = {{1, 0}}, .states = {}, .numSamples = 1,
                 .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{0.0, 1}}, .states = {}, .tapIndex = 0}},
    {.name = "CCC sum starts from the first product", .variant = Variant::CCC,
     .problem = {.coeffs = {{-1, 0}, {-1, 0}}, .inputs = {{0, 0}}, .states = reals({0, 0}),
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{-0.0, 0.0}}, .states = reals({0, 0}), .tapIndex = 1}},
    {.name = "CRC sum starts from the first product", .variant = Variant::CRC,
     .problem = {.coeffs = {{-1, 0}, {-1, 0}}, .inputs = reals({0}), .states = reals({0, 0}),
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{-0.0, 0.0}}, .states = reals({0, 0}), .tapIndex = 1}},
    {.name = "CRC store clears the imaginary part", .variant = Variant::CRC,
     .problem = {.coeffs = {{1, 0}, {1, 0}}, .inputs = reals({-0.0}), .states = {{6, -0.0}, {1, 2}},
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{1, 2}}, .states = {{-0.0, 0.0}, {1, 2}}, .tapIndex = 1}},
    {.name = "CRC infinity turns the imaginary part NaN", .variant = Variant::CRC,
     .problem = {.coeffs = {{1, 0}, {2, 0}, {1, 0}}, .inputs = reals({inf}),
                 .states = reals({0, 0, 0}), .numSamples = 1, .stateLength = 3, .numChannels = 1,
                 .tapIndex = 0},
     .want = {.outputs = {{inf, nan}}, .states = {{inf, 0}, {0, 0}, {0, 0}}, .tapIndex = 2}},
    {.name = "CRC single coefficient infinity", .variant = Variant::CRC,
     .problem = {.coeffs = {{1, 0}}, .inputs = reals({inf}), .states = {}, .numSamples = 1,
                 .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{inf, nan}}, .states = {}, .tapIndex = 0}},
    {.name = "CCC infinity through a pair", .variant = Variant::CCC,
     .problem = {.coeffs = {{1, 0}, {1, 0}}, .inputs = {{inf, 0}}, .states = reals({0, 0}),
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{inf, nan}}, .states = {{inf, 0}, {0, 0}}, .tapIndex = 1}},
    {.name = "CCC middle tap last, third coefficient unread", .variant = Variant::CCC,
     .problem = {.coeffs = {{1, 0}, {10, 0}, {nan, nan}}, .inputs = {{1, 0}, {2, 0}},
                 .states = reals({0.5, 0.25, 0.125}), .numSamples = 2, .stateLength = 3,
                 .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{3.625, 0}, {12.25, 0}}, .states = reals({1, 0.25, 2}), .tapIndex = 1}},
    {.name = "RCC single: -0.0 real part becomes +0.0", .variant = Variant::RCC,
     .problem = {.coeffs = reals({1}), .inputs = {{-0.0, -1.0}}, .states = {}, .numSamples = 1,
                 .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{0.0, -1.0}}, .states = {}, .tapIndex = 0}},
    {.name = "RCC single: -0.0 imaginary part becomes +0.0", .variant = Variant::RCC,
     .problem = {.coeffs = reals({1}), .inputs = {{2.0, -0.0}}, .states = {}, .numSamples = 1,
                 .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{2.0, 0.0}}, .states = {}, .tapIndex = 0}},
    {.name = "RCC single: -0.0 coefficient", .variant = Variant::RCC,
     .problem = {.coeffs = reals({-0.0}), .inputs = {{3, 4}}, .states = {}, .numSamples = 1,
                 .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{-0.0, 0.0}}, .states = {}, .tapIndex = 0}},
    {.name = "RCC single: infinities spread", .variant = Variant::RCC,
     .problem = {.coeffs = reals({2}), .inputs = {{inf, 1}, {1, -inf}}, .states = {},
                 .numSamples = 2, .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{inf, nan}, {nan, -inf}}, .states = {}, .tapIndex = 0}},
    {.name = "RRC single: plain product, +0.0 imaginary", .variant = Variant::RRC,
     .problem = {.coeffs = reals({2}), .inputs = reals({inf, nan, -0.0}), .states = {},
                 .numSamples = 3, .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{inf, 0}, {nan, 0}, {-0.0, 0}}, .states = {}, .tapIndex = 0}},
    {.name = "RRC single: zero times infinity", .variant = Variant::RRC,
     .problem = {.coeffs = reals({0}), .inputs = reals({inf}), .states = {}, .numSamples = 1,
                 .stateLength = 1, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{nan, 0}}, .states = {}, .tapIndex = 0}},
    {.name = "RRC infinity turns the imaginary part NaN", .variant = Variant::RRC,
     .problem = {.coeffs = reals({1, 1, 1}), .inputs = reals({inf}), .states = reals({0, 0, 0}),
                 .numSamples = 1, .stateLength = 3, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{inf, nan}}, .states = {{inf, 0}, {0, 0}, {0, 0}}, .tapIndex = 2}},
    {.name = "RRC real data, -0.0 imaginary output", .variant = Variant::RRC,
     .problem = {.coeffs = reals({-1, -1}), .inputs = reals({-2}), .states = reals({-3, -5}),
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{7, -0.0}}, .states = reals({-2, -5}), .tapIndex = 1}},
    {.name = "RRC store over (6, -0.0)", .variant = Variant::RRC,
     .problem = {.coeffs = reals({1, 1}), .inputs = reals({-0.0}), .states = {{6, -0.0}, {1, 0}},
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{1, 0}}, .states = {{-0.0, 0}, {1, 0}}, .tapIndex = 1}},
    {.name = "RCC sum starts from the first product", .variant = Variant::RCC,
     .problem = {.coeffs = reals({1, 1}), .inputs = {{-0.0, 0}}, .states = {{-0.0, 0}, {-0.0, 0}},
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{-0.0, 0}}, .states = {{-0.0, 0}, {-0.0, 0}}, .tapIndex = 1}},
    {.name = "RRC sum starts from the first product", .variant = Variant::RRC,
     .problem = {.coeffs = reals({1, 1}), .inputs = reals({-0.0}), .states = {{-0.0, 0}, {-0.0, 0}},
                 .numSamples = 1, .stateLength = 2, .numChannels = 1, .tapIndex = 0},
     .want = {.outputs = {{-0.0, 0}}, .states = {{-0.0, 0}, {-0.0, 0}}, .tapIndex = 1}},
};
// clang-format on

std::string targetName(const testing::TestParamInfo<SweptKernels>& info) {
    return info.param.name;
}

class KernelCasesOnTarget : public testing::TestWithParam<SweptKernels> {
protected:
    void SetUp() override {
        if (GetParam().missing != nullptr) {
            GTEST_SKIP() << GetParam().missing;
        }
    }
};

TEST_P(KernelCasesOnTarget, GiveTheWorkedResults) {
    for (const KernelCase& c : kernelCases) {
        EXPECT_EQ(compareResults(c.variant, c.want,
                                 runOnKernels(*GetParam().kernels, c.variant, c.problem).result),
                  "")
            << c.name;
        EXPECT_EQ(compareResults(c.variant, c.want, referenceFilter(c.variant, c.problem)), "")
            << c.name << " (reference)";
    }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, KernelCasesOnTarget, testing::ValuesIn(sweptKernels()),
                         targetName);

// The differential sweep: each test runs one target on one variant against the reference.
class KernelSweep
    : public testing::TestWithParam<std::tuple<SweptKernels, Variant, foldfir::Precision>> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()).missing != nullptr) {
            GTEST_SKIP() << std::get<0>(GetParam()).missing;
        }
    }
    const foldfir::VariantKernels& kernels() const { return *std::get<0>(GetParam()).kernels; }
    Variant variant() const { return std::get<1>(GetParam()); }
    foldfir::Precision precision() const { return std::get<2>(GetParam()); }

    // The target's run of the problem against the reference's, with what is being run named.
    void expectReferenceBits(const FilterProblem& problem, const std::string& what = {}) const {
        EXPECT_EQ(compareRuns(variant(), referenceRun(variant(), problem),
                              runOnKernels(kernels(), variant(), problem)),
                  "")
            << what << " " << shapeOf(problem);
    }
    FilterProblem random(SeededBits& bits, std::uint32_t numCoeffs, std::int32_t stateLength,
                         std::uint32_t numSamples, std::uint32_t numChannels, std::int32_t tapIndex,
                         ValueMix mix) const {
        mix.precision = precision();
        return testing_support::randomProblem(bits, variant(), numCoeffs, stateLength, numSamples,
                                              numChannels, tapIndex, mix);
    }
};

std::string sweepName(
    const testing::TestParamInfo<std::tuple<SweptKernels, Variant, foldfir::Precision>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           foldfir::variantName(std::get<1>(info.param)) + "_" +
           foldfir::precisionName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllTargetsAndVariants, KernelSweep,
                         testing::Combine(testing::ValuesIn(sweptKernels()),
                                          testing::ValuesIn(foldfir::allVariants),
                                          testing::ValuesIn(foldfir::allPrecisions)),
                         sweepName);

// With L = N and a zero state, an impulse gives b(0) .. b(H-1), b(H) for odd N, then the
// coefficients again in falling order, then zeros: whatever the tap and the unread half hold.
TEST_P(KernelSweep, ImpulseResponseFromEveryTapPosition) {
    const bool complexCoeffs = foldfir::operandKindsOf(variant()).coeffs;
    for (std::uint32_t n : {2U, 3U, 4U, 5U, 8U, 9U, 12U, 13U}) {
        std::vector<Value> coeffs;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double v = k < (n + 1) / 2 ? 1.0 + k : nan;
            coeffs.push_back({v, complexCoeffs ? 0.5 * v : 0.0});
        }
        for (std::int32_t tap = 0; tap < static_cast<std::int32_t>(n); ++tap) {
            FilterProblem problem{
                coeffs, {},         std::vector<Value>(n), 2 * n, static_cast<std::int32_t>(n), 1,
                tap,    precision()};
            problem.inputs.assign(std::size_t{2} * n, Value{});
            problem.inputs[0] = {1.0, 0.0};
            const KernelRun got = runOnKernels(kernels(), variant(), problem);
            for (std::uint32_t j = 0; j < 2 * n; ++j) {
                const std::uint32_t k = j < n ? std::min(j, n - 1 - j) : 0;
                const Value want = j < n ? coeffs[k] : Value{};
                const Value& out = got.result.outputs[j];
                EXPECT_TRUE(testing_support::sameBits(want.re, out.re) &&
                            testing_support::sameBits(want.im, out.im))
                    << "N=" << n << " tap=" << tap << " j=" << j << ": "
                    << testing_support::describe(out.re) << " + i "
                    << testing_support::describe(out.im);
            }
        }
    }
}

// Every write position, for state lengths from the shortest (L = 1 for N = 2 and 3) to several
// times N, and blocks from one sample to beyond the state: covers the upper wrap, the lower wrap,
// t = 0, t = L - 1, t + H = L, the middle tap at every offset and lane windows that start in the
// state and end in the block.
TEST_P(KernelSweep, EveryTapPositionMatchesTheReference) {
    SeededBits bits(20261231);
    for (std::uint32_t n : {2U, 3U, 4U, 5U, 6U, 7U, 10U, 11U, 17U}) {
        const std::int32_t shortest = testing_support::minimumStateLength(n);
        const auto nn = static_cast<std::int32_t>(n);
        for (std::int32_t length : {shortest, nn - 2, nn, nn + 1, nn + 6}) {
            for (std::int32_t tap = 0; length >= shortest && tap < length; ++tap) {
                expectReferenceBits(random(bits, n, length, 5, 2, tap, {false}));
            }
        }
    }
    for (std::uint32_t n : {2U, 3U, 4U, 5U, 8U, 9U, 16U, 17U}) {
        const std::int32_t shortest = testing_support::minimumStateLength(n);
        const auto nn = static_cast<std::int32_t>(n);
        for (std::int32_t length : {shortest, nn, nn + 3, 4 * nn + 7}) {
            const auto l = static_cast<std::uint32_t>(length);
            for (std::uint32_t samples : {1U, l - 1, l + 1, 2 * l + 37}) {
                for (std::int32_t tap = 0; tap < length; ++tap) {
                    expectReferenceBits(random(bits, n, length, samples, 2, tap, {tap % 2 == 0}));
                }
            }
        }
    }
}

// Random shapes: N from 1 to beyond a thousand, states from the shortest to far longer than N,
// blocks from empty to several states long, no channels to several, with signed zeros,
// subnormals, infinities and NaN in the samples, the states and the coefficients.
TEST_P(KernelSweep, RandomShapesMatchTheReference) {
    SeededBits bits(7);
    for (int trial = 0; trial < 400; ++trial) {
        const std::uint32_t n =
            trial % 50 == 0 ? 200 + static_cast<std::uint32_t>(trial) : bits.between(1U, 40U);
        const std::int32_t length =
            testing_support::minimumStateLength(n) + bits.between(std::int32_t{0}, 8);
        const std::int32_t tap = bits.between(std::int32_t{0}, length - 1);
        const std::uint32_t samples = bits.between(0U, 3 * static_cast<std::uint32_t>(length) + 3);
        const std::uint32_t channels = bits.between(0U, 3U);
        expectReferenceBits(random(bits, n, length, samples, channels, tap, {trial % 3 == 0}),
                            "trial " + std::to_string(trial));
    }
    const std::uint32_t largeN[] = {31, 63, 64, 127, 255, 256, 1023, 1024, 1100};
    for (int trial = 0; trial < 160; ++trial) {
        const std::uint32_t n =
            trial % 8 == 0 ? largeN[(trial / 8) % std::size(largeN)] : bits.between(1U, 40U);
        const std::int32_t shortest = testing_support::minimumStateLength(n);
        const auto nn = static_cast<std::int32_t>(n);
        const std::int32_t longer[] = {0, 1, nn - shortest, 2 * nn, 5 * nn + 300};
        const std::int32_t length = shortest + std::max(0, longer[bits.between(0, 4)]);
        const std::int32_t tap = bits.between(std::int32_t{0}, length - 1);
        const auto l = static_cast<std::uint32_t>(length);
        const std::uint32_t most = n > 300 ? l + 200 : 3 * l + 70;
        const std::uint32_t samples = bits.between(0U, most);
        const std::uint32_t channels = bits.between(0U, n > 300 ? 2U : 4U);
        // Now and then the read half of the coefficients with signed zeros, subnormals,
        // infinities and NaN too.
        const ValueMix mix{.specials = trial % 2 == 0, .specialCoeffs = trial % 5 == 1};
        expectReferenceBits(random(bits, n, length, samples, channels, tap, mix),
                            "large trial " + std::to_string(trial));
    }
}

// Blocks long enough that the lane targets work in several chunks, read some windows in place and
// copy others, with states shorter and longer than the chunks: among them a last chunk so short
// that the stream between the two windows is never read, and N = 1023, whose chunks of shifted
// copies are shorter than its state.
TEST_P(KernelSweep, LongBlocksMatchTheReference) {
    struct Shape {
        std::uint32_t numCoeffs;
        std::int32_t stateLength;
        std::uint32_t numSamples;
    };
    const Shape shapes[] = {{5, 5, 1500},      {5, 2500, 4101},   {48, 47, 1000},
                            {49, 300, 490},    {63, 63, 1500},    {63, 63, 4101},
                            {63, 190, 1500},   {63, 2500, 4101},  {254, 254, 1500},
                            {254, 763, 4101},  {255, 255, 65536}, {1023, 1022, 3000},
                            {1023, 1400, 3000}};
    SeededBits bits(8086);
    for (const Shape& shape : shapes) {
        expectReferenceBits(random(bits, shape.numCoeffs, shape.stateLength, shape.numSamples, 2,
                                   shape.stateLength / 3, {shape.numCoeffs == 63}));
    }
}

// Every length of the last pass and of the one-lane tail, on the shifted copies (N = 63) and on
// windows read as they lie (N = 17, too few pairs for the copies): block lengths that leave every
// count of outputs after the state's span, modulo the widest pass (16 packs of 8), at least once.
TEST_P(KernelSweep, PassesOfEveryLengthMatchTheReference) {
    SeededBits bits(128);
    for (const std::uint32_t n : {63U, 17U}) {
        for (std::uint32_t extra = 0; extra < 130; ++extra) {
            const auto length = static_cast<std::int32_t>(n);
            expectReferenceBits(
                random(bits, n, length, 400 + extra, 1, length / 2, {extra % 4 == 0}));
        }
    }
}

// The largest coefficient count the lane scratch takes and the counts just above it, which the
// lane targets hand to the register walk.
TEST_P(KernelSweep, ScratchLimitMatchesTheReferenceOnBothSides) {
    SeededBits bits(1999);
    const std::uint32_t largest = foldfir::visit(
        variant(), precision(),
        []<class V>(std::type_identity<V>) { return foldfir::tuning::largestLaneCoeffCount<V>(); });
    for (std::uint32_t n : {largest - 1, largest, largest + 1, largest + 2}) {
        expectReferenceBits(random(bits, n, static_cast<std::int32_t>(n) + 5, 150, 2, 7, {true}));
    }
}

// A stream cut into blocks of random sizes, each call taking the state and tap the last left,
// gives the bits of one call over the whole stream.
TEST_P(KernelSweep, SplitBlocksGiveTheBitsOfOneCall) {
    struct Stream {
        std::uint32_t numCoeffs, extraState, total, channels, largestBlock;
        std::int32_t tapIndex;
        bool specials;
    };
    SeededBits bits(31337);
    for (const Stream& s :
         {Stream{1, 2, 97, 3, 20, 1, false}, Stream{2, 2, 97, 3, 20, 1, false},
          Stream{7, 2, 97, 3, 20, 1, false}, Stream{16, 2, 97, 3, 20, 1, false},
          Stream{33, 2, 97, 3, 20, 1, false}, Stream{1, 9, 1500, 2, 300, 4, true},
          Stream{3, 9, 1500, 2, 300, 4, true}, Stream{16, 9, 1500, 2, 300, 4, true},
          Stream{63, 9, 1500, 2, 300, 4, true}, Stream{200, 9, 1500, 2, 300, 4, true}}) {
        const auto length = static_cast<std::int32_t>(s.numCoeffs + s.extraState);
        const FilterProblem whole =
            random(bits, s.numCoeffs, length, s.total, s.channels, s.tapIndex, {s.specials});
        bool guardsIntact = true;
        const FilterResult streamed = testing_support::runInBlocks(
            whole, testing_support::randomBlockSizes(bits, s.total, s.largestBlock),
            [&](const FilterProblem& block) {
                const KernelRun run = runOnKernels(kernels(), variant(), block);
                guardsIntact = guardsIntact && run.guardsIntact;
                return run.result;
            });
        EXPECT_EQ(compareResults(variant(), referenceFilter(variant(), whole), streamed), "")
            << shapeOf(whole);
        EXPECT_TRUE(guardsIntact) << shapeOf(whole);
    }
}

// The outputs shared among teams of threads, by whole channels and by pieces of every length down
// to one sample (pieces that start inside the state's span of the block, and in the state's
// part of the stream), give the bits of one call: outputs, state and tapIndex.
TEST_P(KernelSweep, SharedAmongThreadsGivesTheBitsOfOneCall) {
    struct Shape {
        std::uint32_t numCoeffs;
        std::int32_t stateLength;
        std::uint32_t numSamples, numChannels;
    };
    const Shape shapes[] = {{1, 1, 50, 3},   {2, 1, 33, 2},      {3, 1, 20, 1}, {5, 5, 40, 1},
                            {9, 30, 7, 4},   {16, 17, 100, 40},  {4, 3, 1, 5},  {63, 63, 300, 2},
                            {63, 90, 61, 3}, {255, 255, 700, 1}, {7, 7, 0, 3},  {7, 7, 12, 0}};
    SeededBits bits(4242);
    for (const Shape& shape : shapes) {
        const std::int32_t tap = shape.stateLength / 2;
        const FilterProblem problem = random(bits, shape.numCoeffs, shape.stateLength,
                                             shape.numSamples, shape.numChannels, tap, {true});
        const KernelRun want = referenceRun(variant(), problem);
        for (const unsigned threads : {1U, 2U, 3U, 7U}) {
            for (const std::uint32_t smallest : {1U, 7U, 64U}) {
                const testing_support::ThreadSplit split{threads, smallest};
                EXPECT_EQ(compareRuns(variant(), want,
                                      runOnKernels(kernels(), variant(), problem, &split)),
                          "")
                    << shapeOf(problem) << " threads=" << threads << " smallest=" << smallest;
            }
        }
    }
}

}  // namespace
