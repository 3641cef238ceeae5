#include "callThreads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "threadSettings.h"

namespace foldfir {
namespace {

// Measured on the development machine (15 cores, AVX2) through the stand-in host: starting one
// worker, handing it a run and joining it (the median of a team of two), and the time per output
// of the copies around the kernel and per folded tap of the lane kernels, for real and complex
// states. Calls of 4,096 samples of 8 channels at N = 63 run slower on two threads than on one
// here, those of 8,192 in half the time.
constexpr double measuredThreadStartNs = 75000.0;
constexpr double copyNsPerOutput = 4.0;
// One of those copies, moving one element: about a quarter of them.
constexpr double copyNsPerElement = copyNsPerOutput / 4.0;
constexpr double realTapNs = 0.12;
constexpr double complexTapNs = 0.35;
// A task should take at least this long: handing one out costs a few hundred nanoseconds.
constexpr double shortestTaskNs = 20000.0;

// FOLDFIR_THREAD_START_NS: what starting a worker is taken to cost; 0 cuts every call as finely
// as it can be cut. Up to ten seconds.
constexpr WholeSetting threadStartSetting{"FOLDFIR_THREAD_START_NS", 10'000'000'000,
                                          static_cast<std::uint64_t>(measuredThreadStartNs),
                                          "the measured cost"};

struct Settings {
    unsigned mostThreads;
    double threadStartNs;
};

// A setting as read, its complaint, if any, reported on the standard error stream.
std::uint64_t reported(const WholeSetting& setting) {
    const SettingValue read = readSetting(setting);
    if (!read.complaint.empty()) {
        std::fprintf(stderr, "foldfir: %s\n", read.complaint.c_str());
    }
    return read.value;
}

Settings readSettings() {
    const unsigned most = mostThreadsPerCall(reported(threadCapSetting), hardwareThreads());
    return {most, static_cast<double>(reported(threadStartSetting))};
}

// Read once, when the plug-in loads.
const Settings settings = readSettings();

}  // namespace

CallThreads threadsForCall(const CallShape& shape, bool complexState) {
    const double outputs =
        static_cast<double>(shape.numSamples) * static_cast<double>(shape.numChannels);
    // The folded taps of one output: the pairs and the middle tap.
    const std::size_t foldedTaps = (shape.numCoeffs + 1) / 2;
    const double taps = static_cast<double>(foldedTaps);
    const double perOutputNs = taps * (complexState ? complexTapNs : realTapNs) + copyNsPerOutput;
    const double callNs = outputs * perOutputNs;
    const double start = settings.threadStartNs;
    // Below four starts' worth a second thread would cost more than it saves.
    if (settings.mostThreads == 1 || callNs < 4.0 * start) {
        return {1, {1}, std::numeric_limits<std::size_t>::max()};
    }
    const double best = start > 0.0 ? std::floor(std::sqrt(callNs / start)) : settings.mostThreads;
    const auto threads =
        static_cast<unsigned>(std::clamp(best, 1.0, static_cast<double>(settings.mostThreads)));
    // Pieces of a channel long enough to repay their copy of the state and their hand-out.
    const double shortestPiece = std::max(static_cast<double>(shape.stateLength) / 4.0,
                                          start > 0.0 ? shortestTaskNs / perOutputNs : 1.0);
    const double shortestCopy = start > 0.0 ? shortestTaskNs / copyNsPerElement : 1.0;
    return {threads,
            {static_cast<std::uint32_t>(std::clamp(shortestPiece, 1.0, 4294967295.0))},
            static_cast<std::size_t>(shortestCopy)};
}

}  // namespace foldfir
