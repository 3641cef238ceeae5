#include "callCost.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "threadSettings.h"

namespace foldfir {
namespace {

// Measured on the development machine (15 cores, AVX2) through the stand-in host: the time per
// output of the copies around the kernel, and per folded tap of the lane kernels, for real and
// complex states.
constexpr double copyNsPerOutput = 4.0;
constexpr double realTapNs = 0.12;
constexpr double complexTapNs = 0.35;
// A task should take at least this long: handing one out costs about a hundred nanoseconds.
constexpr double shortestTaskNs = 2000.0;
// A piece of a channel that takes less than this on one thread pays much for its own copy of the
// state, its kernel's setup and its hand-out: on the development machine, 8 x 1024 single-precision
// samples at N = 63 took 38 us on 6 threads cut into such pieces, 24 us on 4 threads with two whole
// channels each.
constexpr double shortPieceNs = 8000.0;
// What the calling thread pays for each cache line that a worker read or wrote in the call: the
// host's next passes over the call's arrays (writing the next block's samples, zeroing the memory
// it recycles, reading the outputs and the final state) fetch it from the worker's cache. On the
// development machine, a streamed block of 8 x 1024 single-precision samples at N = 63 from
// Python on 2 threads, a worker taking 4 channels (512 lines of samples and outputs), spent about
// 4 us more in those passes than on one thread, and the block gained between nothing and a tenth
// on 2 or 4 threads.
constexpr double handedLineNs = 8.0;
constexpr double cacheLineBytes = 64.0;
// Only lines that would have stayed in the calling thread's caches cost it more when workers
// touched them: the arrays of a large call pass through memory whichever thread writes them.
constexpr double cachedBytes = 1048576.0;
// A call is threaded only when the estimate saves at least this share of its kernel time on one
// thread, which leaves alone the calls where the estimate's error is as large as the saving.
constexpr double leastWorthwhileSaving = 0.2;
// The fewest elements a copy shares among threads, in runs of at least this many: a copy that
// other threads write leaves its lines in their caches, where the host's next pass over the array
// on the calling thread (the next call's duplicate of the final state, the zeroing of memory the
// host recycles) has to fetch every one of them. Below this the calling thread's own copy costs
// less: on the development machine, a streamed block of 64 channels at N = 1023, whose state is
// 65,472 elements, took a fifth less time with every copy on the calling thread.
constexpr double shortestSharedCopy = 65536.0;

// The most threads, up to most, among which numChannels whole channels divide evenly.
std::uint64_t evenlySharingThreads(std::uint64_t numChannels, std::uint64_t most) {
    std::uint64_t threads = std::max<std::uint64_t>(1, most);
    while (numChannels % threads != 0) {
        --threads;
    }
    return threads;
}

}  // namespace

CallPlan planCall(const CallSize& size) {
    const ThreadSettings& settings = loadedThreadSettings();
    const CallPlan alone{1, 1, std::numeric_limits<std::size_t>::max()};
    if (settings.mostThreads == 1) {
        return alone;
    }
    const double outputs =
        static_cast<double>(size.numSamples) * static_cast<double>(size.numChannels);
    // The folded taps of one output: the pairs and the middle tap.
    const std::uint64_t foldedTaps = (size.numCoeffs + 1) / 2;
    const auto taps = static_cast<double>(foldedTaps);
    // A tap costs what it costs in double precision, half in single: twice as many lanes.
    const double realBytes =
        static_cast<double>(size.stateElementBytes) / (size.complexState ? 2 : 1);
    const double tapNs = (size.complexState ? complexTapNs : realTapNs) * realBytes / 8.0;
    const double perOutputNs = taps * tapNs + copyNsPerOutput;
    const double kernelNs = outputs * taps * tapNs;
    const double cost = settings.workerCostNs;
    // A call of a few hand-outs runs on the calling thread without further thought.
    if (kernelNs < 4.0 * cost) {
        return alone;
    }
    // With no hand-out cost, as many threads as the call can be cut for.
    auto threads = settings.mostThreads;
    if (cost > 0.0) {
        // The lines of the inputs, the outputs and the final state, each a state element wide, as
        // far as the caches hold them.
        const double handedBytes =
            (2.0 * outputs + static_cast<double>(size.stateLength * size.numChannels)) *
            static_cast<double>(size.stateElementBytes);
        const double handedNs = std::min(handedBytes, cachedBytes) / cacheLineBytes * handedLineNs;
        // k threads: the kernel shared out, k - 1 hand-outs, and the lines of the (k - 1) / k of
        // the work that the workers do. That is (kernel - handed) / k + cost k and a constant,
        // least for k near sqrt((kernel - handed) / cost); when the lines cost as much as the
        // kernel, no number of threads pays.
        if (kernelNs <= handedNs) {
            return alone;
        }
        const auto estimateNs = [&](double k) {
            return kernelNs / k + cost * (k - 1.0) + handedNs * (k - 1.0) / k;
        };
        const double most = settings.mostThreads;
        const double root = std::sqrt((kernelNs - handedNs) / cost);
        const double below = std::clamp(std::floor(root), 1.0, most);
        const double above = std::clamp(std::ceil(root), 1.0, most);
        const double best = estimateNs(above) < estimateNs(below) ? above : below;
        if (estimateNs(best) > (1.0 - leastWorthwhileSaving) * kernelNs) {
            return alone;
        }
        threads = static_cast<unsigned>(best);
    }
    // Pieces of a channel long enough to repay their copy of the state and their hand-out: an
    // eighth of the state, so that a streamed block of a few channels still has several pieces
    // for each thread, and a thread that its processor's other work slows leaves the rest of
    // its share to the others.
    const double shortestPiece = std::max(static_cast<double>(size.stateLength) / 8.0,
                                          cost > 0.0 ? shortestTaskNs / perOutputNs : 1.0);
    const auto smallestPiece =
        static_cast<std::uint64_t>(std::clamp(shortestPiece, 1.0, 4294967295.0));
    // No more threads than the call can be cut for.
    CallSplit split = splitCall(size, threads, smallestPiece);
    // Short pieces cost more than fewer threads that share the channels evenly, down to half the
    // threads.
    if (split.kind == SplitKind::pieces && size.numChannels > 1 &&
        outputs / static_cast<double>(split.cut.pieces) * perOutputNs < shortPieceNs) {
        const auto sharing = static_cast<unsigned>(evenlySharingThreads(
            size.numChannels, std::min<std::uint64_t>(threads, size.numChannels)));
        if (2 * sharing >= threads) {
            threads = sharing;
            split = splitCall(size, threads, smallestPiece);
        }
    }
    if (split.kind == SplitKind::whole) {
        return alone;
    }
    if (split.kind == SplitKind::channels) {
        threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, size.numChannels));
    }
    const double shortestCopy = cost > 0.0 ? shortestSharedCopy : 1.0;
    return {threads, smallestPiece, static_cast<std::size_t>(shortestCopy)};
}

}  // namespace foldfir
