#include "callThreads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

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

// A setting from the environment as a non-negative number, or fallback when it is not set or
// not a number.
double settingOr(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return (*end == '\0' && value >= 0.0 && std::isfinite(value)) ? value : fallback;
}

struct Settings {
    unsigned mostThreads;
    double threadStartNs;
};

Settings readSettings() {
    const double cap = settingOr("FOLDFIR_THREADS", 0.0);
    const unsigned hardware = hardwareThreads();
    const unsigned most = cap >= 1.0 && cap < hardware ? static_cast<unsigned>(cap) : hardware;
    return {most, settingOr("FOLDFIR_THREAD_START_NS", measuredThreadStartNs)};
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
