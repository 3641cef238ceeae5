/*
 * Cuts the signal into row blocks, passes them in order through one PluginStream that holds the
 * state and tap index between calls, and gathers the outputs at the same row offsets.
 */
#include "streaming.h"

#include <algorithm>

#include "hostOperands.h"
#include "pluginStream.h"

namespace demo {

using testing_support::fromArray;
using testing_support::makeScalar;
using testing_support::scalarOf;
using testing_support::zeroColumns;

StreamResult streamInBlocks(const standin::Plugin& plugin, const Columns& coeffs,
                            const Columns& signal, int stateLength, int blockLength,
                            ProgressLine* progress) {
    const standin::Array coeffArray = toArray(coeffs);
    Columns zeroState = zeroColumns(stateLength, signal.numColumns, false);
    // The precision is set before toArray reads these columns, so the initial state goes in with
    // the signal's precision.
    zeroState.precision = signal.precision;
    testing_support::PluginStream stream(plugin, coeffArray, toArray(zeroState), makeScalar(0.0));

    StreamResult result;
    result.output = zeroColumns(signal.numRows, signal.numColumns, false);
    result.output.precision = signal.precision;
    // blockLength must be positive, or first would never advance. Ten rows in blocks of 4 give
    // first = 0, 4, 8 and count = 4, 4, 2.
    for (int first = 0; first < signal.numRows; first += blockLength) {
        const int count = std::min(blockLength, signal.numRows - first);
        const standin::Array block = toArray(rowsOf(signal, first, count));
        // The block is built before the clock starts and its output copied after it stops, so
        // neither counts towards callTime.
        const auto start = std::chrono::steady_clock::now();
        const standin::CallResult& out = stream.call(block);
        result.callTime += std::chrono::steady_clock::now() - start;
        putRows(result.output, first, fromArray(out.outputs[0]));
        if (progress != nullptr) {
            progress->update(static_cast<std::size_t>(first) + static_cast<std::size_t>(count));
        }
    }
    result.finalState = fromArray(stream.state());
    result.finalTapIndex = scalarOf(stream.tapIndex());
    result.numCalls = stream.numCalls();
    return result;
}

}  // namespace demo
