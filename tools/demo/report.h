// The demo's report of a stream: the throughput of the plug-in calls and the gains of the test
// tones.
#pragma once

#include <string>

#include "columns.h"
#include "streaming.h"
#include "testSignal.h"

namespace demo {

using testing_support::Columns;
using testing_support::SignalPlan;

// The threads the plug-in shares a large call among, as it reads FOLDFIR_THREADS when it loads:
// "up to 15 per call (FOLDFIR_THREADS unset, 15 hardware threads)".
std::string describePluginThreads();

// Samples per second over all channels and per channel, and nanoseconds per output, from the
// time spent inside the run's plug-in calls.
void reportThroughput(const char* label, const StreamResult& run, int numChannels);

// The gains of the two tones in every channel, measured after the filter's transient and set
// beside the design's own response at the same frequencies.
void reportGains(const SignalPlan& plan, const Columns& coeffs, const Columns& output);

}  // namespace demo
