// Streams a multichannel signal through the plug-in in blocks, carrying the state and the tap
// index from call to call.
#pragma once

#include <chrono>
#include <cstddef>

#include "columns.h"
#include "progressLine.h"
#include "standinHost.h"

namespace demo {

using testing_support::Columns;

struct StreamResult {
    Columns output;
    Columns finalState;
    double finalTapIndex = 0.0;
    std::chrono::duration<double> callTime{};
    std::size_t numCalls = 0;
};

// Runs signal through the filter in blocks of blockLength rows (the last one may be shorter), all
// channels in each call, starting from a zero state of stateLength rows and tap index 0 and
// feeding each call's final state and tap index to the next call. Real and complex coefficients
// and signals go the same way, in the signal's precision (the coefficients must have it too); the
// output is complex when the plug-in returns complex blocks. A blockLength of the signal's length
// makes it one call over the whole signal. progress, when not null, is updated after every call.
// callTime is the time spent in the calls: the plug-in's, the host's own work in them, and the
// release of the outputs of the call before, which each call hands on. Throws when the plug-in
// refuses a call.
StreamResult streamInBlocks(const standin::Plugin& plugin, const Columns& coeffs,
                            const Columns& signal, int stateLength, int blockLength,
                            ProgressLine* progress);

}  // namespace demo
