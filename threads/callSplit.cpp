#include "callSplit.h"

#include <algorithm>

namespace foldfir {
namespace {

// At least threads and a whole number of rounds of them, where there are that many: equal tasks
// then keep every thread busy to the end.
std::uint64_t inRounds(std::uint64_t runs, unsigned threads) {
    return runs >= threads ? runs / threads * threads : runs;
}

}  // namespace

CallSplit splitCall(const CallSize& size, unsigned threads, std::uint64_t smallestPiece) {
    const std::uint64_t smallest = std::max<std::uint64_t>(1, smallestPiece);
    const std::uint64_t outputs = size.numSamples * size.numChannels;
    const std::uint64_t most = threads * tasksPerThread;
    if (threads <= 1 || outputs < 2 * smallest) {
        return {SplitKind::whole, {outputs, 1}};
    }
    if (size.numCoeffs == 1) {
        return {SplitKind::runs,
                {outputs, inRounds(runsOfAtLeast(outputs, smallest, most), threads)}};
    }
    const bool piecesFit = size.numSamples >= 2 * smallest &&
                           size.stateLength * size.stateElementBytes <=
                               size.numCoeffs * size.stateElementBytes + pieceStateSlackBytes;
    // Whole channels keep every thread busy to the end when each thread gets as many, or so many
    // that one more is little; otherwise pieces, cut in rounds of the threads, do.
    const bool channelsEven =
        size.numChannels >= threads &&
        (size.numChannels % threads == 0 || size.numChannels >= evenChannelsPerThread * threads);
    if (size.numChannels > 1 && (channelsEven || !piecesFit)) {
        // One channel a task, so that no thread ends more than one channel after the others.
        return {SplitKind::channels,
                {size.numChannels, std::min(size.numChannels, threads * channelTasksPerThread)}};
    }
    if (piecesFit) {
        const std::uint64_t pieces = inRounds(runsOfAtLeast(outputs, smallest, most), threads);
        return {SplitKind::pieces, {outputs, pieces, size.numSamples, smallest}};
    }
    return {SplitKind::whole, {outputs, 1}};
}

}  // namespace foldfir
