// Whole calls of the built plug-in through the stand-in host: array checks, staging, the kernel on
// the fastest target, and the output arrays, as a host program sees them.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "standinHost.h"

namespace {

const standin::Plugin& plugin() {
    static const standin::Plugin loaded = standin::Plugin::load(standin::defaultPluginPath());
    return loaded;
}

std::vector<double> randomParts(std::mt19937_64& rng, std::size_t count) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> out(count);
    for (double& v : out) {
        v = value(rng);
    }
    return out;
}

standin::Array randomArray(std::mt19937_64& rng, std::vector<int> dims, bool complex) {
    std::size_t count = 1;
    for (const int d : dims) {
        count *= static_cast<std::size_t>(d);
    }
    const std::vector<double> re = randomParts(rng, count);
    if (!complex) {
        return standin::Array::real(std::move(dims), re);
    }
    const std::vector<double> im = randomParts(rng, count);
    return standin::Array::complex(std::move(dims), re, im);
}

// plgFunction(3, {b, x, zi, tap}) with all operands real or all complex; the state is as long as
// the filter.
void hostCall(benchmark::State& state, bool complex, int numCoeffs, int numSamples,
              int numChannels) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(numCoeffs) * 31U + numSamples);
    const standin::Array coeffs = randomArray(rng, {1, numCoeffs}, complex);
    const standin::Array block = randomArray(rng, {numSamples, numChannels}, complex);
    const standin::Array states = randomArray(rng, {numCoeffs, numChannels}, complex);
    const double tap = 0.0;
    const standin::Array tapIndex = standin::Array::real({1, 1}, {&tap, 1});
    const standin::Array* inputs[] = {&coeffs, &block, &states, &tapIndex};
    for (auto _ : state) {
        standin::CallResult result = plugin().call(3, inputs);
        if (!result.ok()) {
            state.SkipWithError(result.error->message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    const double outputs = static_cast<double>(numSamples) * numChannels;
    state.counters["per_output"] = benchmark::Counter(
        outputs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    struct Shape {
        const char* name;
        bool complex;
        int numCoeffs;
        int numSamples;
        int numChannels;
    };
    const Shape shapes[] = {
        {"RRR/N:63/M:1024/ch:8", false, 63, 1024, 8},
        {"CCC/N:63/M:1024/ch:8", true, 63, 1024, 8},
        {"RRR/N:63/M:64/ch:8", false, 63, 64, 8},
        {"RRR/N:255/M:65536/ch:1", false, 255, 65536, 1},
        {"tiny/RRR/N:5/M:1/ch:1", false, 5, 1, 1},
        {"tiny/CCC/N:5/M:1/ch:1", true, 5, 1, 1},
    };
    for (const Shape& s : shapes) {
        benchmark::RegisterBenchmark((std::string("host/") + s.name).c_str(), hostCall, s.complex,
                                     s.numCoeffs, s.numSamples, s.numChannels)
            ->MinTime(0.05);
    }
    return true;
}();

}  // namespace
