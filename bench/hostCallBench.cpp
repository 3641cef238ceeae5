// Whole calls of the built plug-in through the stand-in host: array checks, staging, the kernel on
// the fastest target, and the output arrays, as a host program sees them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "randomArrays.h"
#include "standinHost.h"

namespace {

using bench_support::randomArray;

const standin::Plugin& plugin() {
    static const standin::Plugin loaded = standin::Plugin::load(standin::defaultPluginPath());
    return loaded;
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

// The test signal of one channel: an in-band and an out-of-band tone, each with the channel's own
// frequency and phase, and seeded uniform noise; the imaginary parts of a complex signal take the
// tones a quarter period on and noise of their own. The timing does not depend on the values, all
// of them normal numbers; the signal is the kind a stream carries.
std::vector<double> toneAndNoise(std::mt19937_64& rng, int numSamples, int channel, double phase) {
    constexpr double pi = 3.141592653589793;
    constexpr double rate = 48000.0;
    const double inBand = 1000.0 + 50.0 * channel;
    const double outOfBand = 12000.0 + 250.0 * channel;
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    std::vector<double> out(static_cast<std::size_t>(numSamples));
    for (int n = 0; n < numSamples; ++n) {
        const double t = n / rate;
        out[static_cast<std::size_t>(n)] =
            0.5 * std::sin(2 * pi * inBand * t + 0.3 * channel + phase) +
            0.25 * std::sin(2 * pi * outOfBand * t + phase) + noise(rng);
    }
    return out;
}

// A whole signal streamed through the plug-in as a host program streams it: numSamples samples of
// numChannels channels, cut into blocks of blockLength samples (host arrays made before the
// timing), each call's final state and tapIndex handed to the next call as they came back. One
// iteration streams the signal from a zero state, numSamples / blockLength calls.
void hostStream(benchmark::State& state, bool complex, int numCoeffs, int blockLength,
                int numChannels, int numSamples) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(numCoeffs) * 131U + blockLength);
    const standin::Array coeffs = randomArray(rng, {1, numCoeffs}, complex);
    std::vector<std::vector<double>> re;
    std::vector<std::vector<double>> im;
    for (int c = 0; c < numChannels; ++c) {
        re.push_back(toneAndNoise(rng, numSamples, c, 0.0));
        im.push_back(complex ? toneAndNoise(rng, numSamples, c, 1.5707963267948966)
                             : std::vector<double>{});
    }
    std::vector<standin::Array> blocks;
    for (int start = 0; start + blockLength <= numSamples; start += blockLength) {
        // Column-major: the block's samples of channel 0, then of channel 1, ...
        std::vector<double> blockRe;
        std::vector<double> blockIm;
        for (int c = 0; c < numChannels; ++c) {
            const auto first = re[c].begin() + start;
            blockRe.insert(blockRe.end(), first, first + blockLength);
            if (complex) {
                const auto firstIm = im[c].begin() + start;
                blockIm.insert(blockIm.end(), firstIm, firstIm + blockLength);
            }
        }
        blocks.push_back(complex
                             ? standin::Array::complex({blockLength, numChannels}, blockRe, blockIm)
                             : standin::Array::real({blockLength, numChannels}, blockRe));
    }
    const std::vector<double> zeros(static_cast<std::size_t>(numCoeffs) * numChannels, 0.0);
    const double start = 0.0;
    for (auto _ : state) {
        standin::Array states =
            complex ? standin::Array::complex({numCoeffs, numChannels}, zeros, zeros)
                    : standin::Array::real({numCoeffs, numChannels}, zeros);
        standin::Array tapIndex = standin::Array::real({1, 1}, {&start, 1});
        for (const standin::Array& block : blocks) {
            const standin::Array* inputs[] = {&coeffs, &block, &states, &tapIndex};
            standin::CallResult result = plugin().call(3, inputs);
            if (!result.ok()) {
                state.SkipWithError(result.error->message.c_str());
                return;
            }
            benchmark::DoNotOptimize(result.outputs[0].get()->realData);
            states = std::move(result.outputs[1]);
            tapIndex = std::move(result.outputs[2]);
        }
    }
    const double outputs = static_cast<double>(blocks.size()) * blockLength * numChannels;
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
    // Streams of 65536 samples of 8 channels in blocks of 1024 (bench/peers.py sets them beside
    // other ways of filtering the same signal).
    struct Stream {
        const char* variant;
        bool complex;
        int numCoeffs;
    };
    const Stream streams[] = {{"RRR", false, 5},   {"RRR", false, 31},   {"RRR", false, 63},
                              {"RRR", false, 255}, {"RRR", false, 1023}, {"CCC", true, 63}};
    constexpr int streamBlock = 1024;
    constexpr int streamChannels = 8;
    constexpr int streamSamples = 65536;
    for (const Stream& s : streams) {
        const std::string label =
            std::string("host/stream/") + s.variant + "/N:" + std::to_string(s.numCoeffs) +
            "/M:" + std::to_string(streamBlock) + "/ch:" + std::to_string(streamChannels) +
            "/samples:" + std::to_string(streamSamples);
        benchmark::RegisterBenchmark(label.c_str(), hostStream, s.complex, s.numCoeffs, streamBlock,
                                     streamChannels, streamSamples)
            ->MinTime(0.2);
    }
    return true;
}();

}  // namespace
