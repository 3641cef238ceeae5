// What the host benchmarks share: whole calls of the plug-in through the stand-in host, timed one
// per iteration, and the time per output as a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "precision.h"
#include "standinHost.h"

namespace bench_support {

// A whole call: numSamples x numChannels, all operands real or all complex, the state as long as
// the filter, all operands double or all single.
struct CallShape {
    const char* name;  // "RRR/N:63/M:1024/ch:8"
    bool complex;
    int numCoeffs;
    int numSamples;
    int numChannels;
    foldfir::Precision precision = foldfir::Precision::Double;
};

// per_output: the seconds per output sample, from outputs per iteration.
void countPerOutput(benchmark::State& state, double outputs);

// One call of plgFunction(3, {b, x, zi, tap}) of that shape per iteration. The operands are a
// seeded problem without special values: the timing does not depend on them.
void timeCalls(benchmark::State& state, const standin::Plugin& plugin, const CallShape& shape);

// A signal to stream: numSamples samples of numChannels channels of the demo's test signal (per
// channel an in-band and an out-of-band tone and seeded noise; complex tones for a complex
// signal) cut into host arrays of blockLength samples, and seeded coefficients of numCoeffs taps,
// all in one precision.
struct StreamedSignal {
    standin::Array coeffs;
    std::vector<standin::Array> blocks;
    bool complex;
    int numChannels;
    foldfir::Precision precision;
};
StreamedSignal streamedSignal(bool complex, int numCoeffs, int blockLength, int numChannels,
                              int numSamples, foldfir::Precision precision);

// A new zero state as long as the filter, for a stream of the signal to start from.
standin::Array zeroStateOf(const StreamedSignal& signal);

}  // namespace bench_support
