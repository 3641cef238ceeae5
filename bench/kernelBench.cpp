// Each variant's kernel on every available target, for a grid of coefficient counts, block
// lengths and channel counts. Counters: per_output, the time per output sample, and per_tap, the
// time per output and folded tap (ceil(N / 2) of them, the middle tap counted as one).
// calibration/dependentAdd times one add that waits for the previous one, a clock reference: the
// add latency in cycles is a property of the processor (3 on Zen 3).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fastFoldedTapFilter.h"
#include "kernelTargets.h"
#include "seededProblems.h"

namespace {

using foldfir::KernelTarget;

// Seeded elements of the policy's precision without special values: the timing does not depend on
// them.
template <class V, class T>
std::vector<T> randomElements(testing_support::SeededBits& bits, std::size_t count) {
    return testing_support::elementsOf<T>(testing_support::randomValues(
        bits, count, !std::is_floating_point_v<T>, {.precision = V::precision}));
}

// The taps one output adds: the pairs and the middle tap.
std::uint32_t foldedTaps(std::uint32_t numCoeffs) {
    return (numCoeffs + 1) / 2;
}

void setCounters(benchmark::State& state, std::uint32_t numCoeffs, double outputsPerCall) {
    using benchmark::Counter;
    const double taps = foldedTaps(numCoeffs);
    // Rates of outputs and of output taps per second, inverted: seconds per output and per tap.
    state.counters["per_output"] =
        Counter(outputsPerCall, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["per_tap"] =
        Counter(outputsPerCall * taps, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

// One call per iteration on the same buffers; the state moves on from call to call as a stream
// would. The state is as long as the filter.
template <class V>
void kernelCall(benchmark::State& state, KernelTarget target, std::uint32_t numCoeffs,
                std::uint32_t numSamples, std::uint32_t numChannels) {
    testing_support::SeededBits bits(numCoeffs * 7919U + numSamples + numChannels);
    const auto length = static_cast<std::int32_t>(numCoeffs);
    const auto coeffs = randomElements<V, typename V::Coeff>(bits, numCoeffs);
    const auto inputs =
        randomElements<V, typename V::Input>(bits, std::size_t{numSamples} * numChannels);
    auto states = randomElements<V, typename V::State>(bits, std::size_t{numCoeffs} * numChannels);
    std::vector<typename V::Output> outputs(inputs.size());
    foldfir::FilterBlock<V> block{outputs.data(), states.data(), coeffs.data(),
                                  inputs.data(),  numCoeffs,     numSamples,
                                  length,         numChannels,   0};
    const foldfir::KernelPointer<V> kernel = foldfir::kernelsOn(target).of<V>();
    for (auto _ : state) {
        kernel(block);
        benchmark::ClobberMemory();
    }
    setCounters(state, numCoeffs, static_cast<double>(numSamples) * numChannels);
}

void dependentAdd(benchmark::State& state) {
    constexpr int chain = 1000;
    double sum = 0.0;
    double step = 1e-9;
    benchmark::DoNotOptimize(step);
    for (auto _ : state) {
        for (int i = 0; i < chain; ++i) {
            sum = sum + step;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_add"] = benchmark::Counter(
        chain, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class V>
void registerVariant() {
    // Single-precision kernels as single/RRR, and on blocks of 1,024 samples only: beside the
    // double rows of the same shapes.
    constexpr bool single = V::precision == foldfir::Precision::Single;
    const std::string name = std::string(single ? "single/" : "") + V::name;
    constexpr std::uint32_t coeffCounts[] = {5, 31, 63, 255, 1023};
    constexpr std::uint32_t blockLengths[] = {64, 1024, 65536};
    constexpr std::uint32_t channelCounts[] = {1, 8};
    // Shapes beyond this many folded-tap products per call would make the scalar targets take
    // seconds per iteration.
    constexpr double mostProducts = 33.6e6;
    for (const std::uint32_t n : coeffCounts) {
        for (const std::uint32_t m : blockLengths) {
            for (const std::uint32_t c : channelCounts) {
                if (single && m != 1024) {
                    continue;
                }
                if (static_cast<double>(foldedTaps(n)) * m * c > mostProducts) {
                    continue;
                }
                for (const KernelTarget target : foldfir::availableKernelTargets()) {
                    const std::string label =
                        std::string("kernel/") + name + "/" + foldfir::kernelTargetName(target) +
                        "/N:" + std::to_string(n) + "/M:" + std::to_string(m) +
                        "/ch:" + std::to_string(c);
                    benchmark::RegisterBenchmark(label.c_str(), kernelCall<V>, target, n, m, c)
                        ->MinTime(0.05);
                }
            }
        }
    }
    // The smallest useful call: five coefficients, one sample, one channel.
    for (const KernelTarget target : foldfir::availableKernelTargets()) {
        const std::string label =
            std::string("tiny/") + name + "/" + foldfir::kernelTargetName(target) + "/N:5/M:1/ch:1";
        benchmark::RegisterBenchmark(label.c_str(), kernelCall<V>, target, 5U, 1U, 1U)
            ->MinTime(0.05);
    }
}

const bool registered = [] {
    // What the whole calls of the host benchmarks run; the kernel benchmarks name their targets.
    benchmark::AddCustomContext("fast path", foldfir::fastPathDescription());
    benchmark::RegisterBenchmark("calibration/dependentAdd", dependentAdd)->MinTime(0.05);
    foldfir::forEachVariant(
        []<class V>(std::type_identity<V> /*policy*/) { registerVariant<V>(); });
    return true;
}();

}  // namespace
