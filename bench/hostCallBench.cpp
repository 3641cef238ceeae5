// Whole calls of the built plug-in through the stand-in host: array checks, staging, the kernel on
// the fastest target, and the output arrays, as a host program sees them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "columns.h"
#include "hostCalls.h"
#include "hostOperands.h"
#include "pluginStream.h"
#include "seededProblems.h"
#include "standinHost.h"
#include "testSignal.h"

namespace {

using testing_support::plugin;

void hostCall(benchmark::State& state, const bench_support::CallShape& shape) {
    bench_support::timeCalls(state, plugin(), shape);
}

// A whole signal streamed through the plug-in as a host program streams it: numSamples samples of
// numChannels channels of the demo's test signal (per channel an in-band and an out-of-band tone
// and seeded noise; complex tones for a complex signal), cut into blocks of blockLength samples
// (host arrays made before the timing), each call's final state and tapIndex handed to the next
// call as they came back. One iteration streams the signal from a zero state, numSamples /
// blockLength calls.
void hostStream(benchmark::State& state, bool complex, int numCoeffs, int blockLength,
                int numChannels, int numSamples, foldfir::Precision precision) {
    const bench_support::StreamedSignal signal = bench_support::streamedSignal(
        complex, numCoeffs, blockLength, numChannels, numSamples, precision);
    const std::vector<standin::Array>& blocks = signal.blocks;
    for (auto _ : state) {
        testing_support::PluginStream stream(plugin(), signal.coeffs,
                                             bench_support::zeroStateOf(signal),
                                             testing_support::makeScalar(0.0));
        try {
            for (const standin::Array& block : blocks) {
                benchmark::DoNotOptimize(stream.call(block).outputs[0].get()->realData);
            }
        } catch (const std::exception& refused) {
            state.SkipWithError(refused.what());
            return;
        }
    }
    bench_support::countPerOutput(state,
                                  static_cast<double>(blocks.size()) * blockLength * numChannels);
}

const bool registered = [] {
    const bench_support::CallShape shapes[] = {
        {"RRR/N:63/M:1024/ch:8", false, 63, 1024, 8},
        {"CCC/N:63/M:1024/ch:8", true, 63, 1024, 8},
        {"RRR/N:63/M:64/ch:8", false, 63, 64, 8},
        {"RRR/N:255/M:65536/ch:1", false, 255, 65536, 1},
        {"tiny/RRR/N:5/M:1/ch:1", false, 5, 1, 1},
        {"tiny/CCC/N:5/M:1/ch:1", true, 5, 1, 1},
        {"single/RRR/N:63/M:1024/ch:8", false, 63, 1024, 8, foldfir::Precision::Single},
        {"single/CCC/N:63/M:1024/ch:8", true, 63, 1024, 8, foldfir::Precision::Single},
        {"single/tiny/RRR/N:5/M:1/ch:1", false, 5, 1, 1, foldfir::Precision::Single},
    };
    for (const bench_support::CallShape& s : shapes) {
        benchmark::RegisterBenchmark((std::string("host/") + s.name).c_str(), hostCall, s)
            ->MinTime(0.05);
    }
    // Streams of 65536 samples of 8 channels in blocks of 1024 (bench/peers.py sets them beside
    // other ways of filtering the same signal).
    // Single-precision streams as single/RRR.
    struct Stream {
        const char* variant;
        bool complex;
        int numCoeffs;
        foldfir::Precision precision = foldfir::Precision::Double;
    };
    constexpr foldfir::Precision single = foldfir::Precision::Single;
    const Stream streams[] = {{"RRR", false, 5},
                              {"RRR", false, 31},
                              {"RRR", false, 63},
                              {"RRR", false, 255},
                              {"RRR", false, 1023},
                              {"CCC", true, 63},
                              {"single/RRR", false, 63, single},
                              {"single/RRR", false, 1023, single},
                              {"single/CCC", true, 63, single}};
    constexpr int streamBlock = 1024;
    constexpr int streamChannels = 8;
    constexpr int streamSamples = 65536;
    for (const Stream& s : streams) {
        const std::string label =
            std::string("host/stream/") + s.variant + "/N:" + std::to_string(s.numCoeffs) +
            "/M:" + std::to_string(streamBlock) + "/ch:" + std::to_string(streamChannels) +
            "/samples:" + std::to_string(streamSamples);
        benchmark::RegisterBenchmark(label.c_str(), hostStream, s.complex, s.numCoeffs, streamBlock,
                                     streamChannels, streamSamples, s.precision)
            ->MinTime(0.2);
    }
    return true;
}();

}  // namespace
