#include "streaming.h"

#include <algorithm>
#include <utility>

#include "filterCaller.h"

namespace demo {

StreamResult streamInBlocks(const standin::Plugin& plugin, const Columns& coeffs,
                            const Columns& signal, int stateLength, int blockLength,
                            ProgressLine* progress) {
    const standin::Array coeffArray = toArray(coeffs);
    standin::Array state = toArray(zeroColumns(stateLength, signal.numColumns, false));
    standin::Array tapIndex = scalarArray(0.0);

    StreamResult result;
    result.output = zeroColumns(signal.numRows, signal.numColumns, false);
    FilterCaller caller(plugin);
    for (int first = 0; first < signal.numRows; first += blockLength) {
        const int count = std::min(blockLength, signal.numRows - first);
        FilterOutputs out =
            caller.call(coeffArray, toArray(rowsOf(signal, first, count)), state, tapIndex);
        putRows(result.output, first, fromArray(out.y));
        state = std::move(out.zf);
        tapIndex = std::move(out.tapIndex);
        if (progress != nullptr) {
            progress->update(static_cast<std::size_t>(first) + static_cast<std::size_t>(count));
        }
    }
    result.finalState = fromArray(state);
    result.finalTapIndex = scalarOf(tapIndex);
    result.callTime = caller.callTime();
    result.numCalls = caller.numCalls();
    return result;
}

}  // namespace demo
