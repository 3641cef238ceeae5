// What the host benchmarks share: whole calls of the plug-in through the stand-in host, timed one
// per iteration, and the time per output as a counter.
#pragma once

#include <benchmark/benchmark.h>

#include "standinHost.h"

namespace bench_support {

// A whole call: numSamples x numChannels, all operands real or all complex, the state as long as
// the filter.
struct CallShape {
    const char* name;  // "RRR/N:63/M:1024/ch:8"
    bool complex;
    int numCoeffs;
    int numSamples;
    int numChannels;
};

// per_output: the seconds per output sample, from outputs per iteration.
void countPerOutput(benchmark::State& state, double outputs);

// One call of plgFunction(3, {b, x, zi, tap}) of that shape per iteration. The operands are a
// seeded problem without special values: the timing does not depend on them.
void timeCalls(benchmark::State& state, const standin::Plugin& plugin, const CallShape& shape);

}  // namespace bench_support
