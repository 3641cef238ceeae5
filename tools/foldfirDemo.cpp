// foldfir-demo: loads the foldfir plug-in into the stand-in host, shows one small call, then
// streams two multichannel test signals in blocks: a real one through a windowed-sinc low-pass, in
// double and then in single precision, and a complex baseband one through a complex band-pass. Each
// blocked stream is checked against one call over the whole signal bit for bit, and the throughput
// and the measured gains of the in-band and the out-of-band tones are reported. Its parts are in
// demo/.
//
// Exit codes: 0 when everything ran and matched, 1 when the plug-in could not be loaded, a call
// failed or the blocked stream differs from the single call, 2 for a bad command line.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "columns.h"
#include "demo/commandLine.h"
#include "demo/comparison.h"
#include "demo/filterDesign.h"
#include "demo/format.h"
#include "demo/progressLine.h"
#include "demo/report.h"
#include "demo/streaming.h"
#include "hostOperands.h"
#include "kernelTargets.h"
#include "pluginStream.h"
#include "standinHost.h"
#include "testSignal.h"

namespace demo {
namespace {

using testing_support::fromArray;
using testing_support::makeScalar;
using testing_support::planComplexSignal;
using testing_support::planSignal;
using testing_support::scalarOf;
using testing_support::SignalPlan;
using testing_support::zeroColumns;

void runTypicalCall(const standin::Plugin& plugin) {
    const Columns coeffs{5, 1, {1, 2, 3, 2, 1}, {}};
    const Columns block{7, 1, {1, 0, 0, 0, 0, 0, 0}, {}};
    const Columns state = zeroColumns(5, 1, false);
    const double tapIndex = 0.0;

    const standin::Array coeffArray = toArray(coeffs);
    testing_support::PluginStream stream(plugin, coeffArray, toArray(state), makeScalar(tapIndex));
    const standin::CallResult& out = stream.call(toArray(block));

    std::printf("typical call\n");
    std::printf("  b   = %s\n", formatColumns(coeffs).c_str());
    std::printf("  x   = %s\n", formatColumns(block).c_str());
    std::printf("  zi  = %s, tapIndex = %s\n", formatColumns(state).c_str(),
                formatNumber(tapIndex).c_str());
    std::printf("  y   = %s\n", formatColumns(fromArray(out.outputs[0])).c_str());
    std::printf("  zf  = %s\n", formatColumns(fromArray(stream.state())).c_str());
    std::printf("  tap = %s\n\n", formatNumber(scalarOf(stream.tapIndex())).c_str());
}

// Streams the plan's signal through coeffs in blocks and in one call, in the coefficients'
// precision, compares the two bit for bit and reports the throughput and the gains; a single pass
// also its largest difference from the double pass's output, doubleOutput. The progress line on
// stderr follows the making of the signal, the blocks and the one call; stdout has nothing to say
// in between. output, when not null, receives the blocked stream's output.
int runStreamingDemo(const standin::Plugin& plugin, const Options& options, const SignalPlan& plan,
                     const Columns& coeffs, const std::string& filter,
                     const Columns* doubleOutput = nullptr, Columns* output = nullptr) {
    const bool inSingle = coeffs.precision == foldfir::Precision::Single;
    const int stateLength = options.numTaps;

    std::printf(
        "test signal: %d %s channel(s) of %d samples (%s s at %s Hz): per channel an in-band "
        "tone, an out-of-band tone and noise\n",
        options.numChannels, plan.isComplex ? "complex" : "real", plan.numSamples,
        formatNumber(options.seconds).c_str(), formatNumber(plan.sampleRate).c_str());
    std::printf("filter: %d-tap %s, in %s precision\n", options.numTaps, filter.c_str(),
                inSingle ? "single" : "double");
    std::printf("streaming in blocks of %d sample(s), all channels per call, state carried\n",
                options.blockLength);
    std::fflush(stdout);
    ProgressLine progress(std::string(plan.isComplex ? "complex" : "real") +
                          (inSingle ? " single" : ""));
    progress.step("making the test signal");
    const Columns signal =
        inSingle ? testing_support::inSingle(makeTestSignal(plan)) : makeTestSignal(plan);
    progress.start("blocks", static_cast<std::size_t>(plan.numSamples));
    const StreamResult blocked =
        streamInBlocks(plugin, coeffs, signal, stateLength, options.blockLength, &progress);
    progress.step("one call over the whole signal");
    const StreamResult single =
        streamInBlocks(plugin, coeffs, signal, stateLength, plan.numSamples, nullptr);
    progress.finish();

    const std::vector<std::string> differences = compareStreams(single, blocked);
    if (!differences.empty()) {
        std::fprintf(stderr, "MISMATCH: the blocked stream differs from the single call\n");
        for (const std::string& difference : differences) {
            std::fprintf(stderr, "  %s\n", difference.c_str());
        }
        return 1;
    }
    std::printf(
        "bit-exact: %zu blocked calls give the bits of one call (y: %zu values, zf: %dx%d, "
        "final tap index %s)\n",
        blocked.numCalls, blocked.output.re.size(), blocked.finalState.numRows,
        blocked.finalState.numColumns, formatNumber(blocked.finalTapIndex).c_str());

    std::printf("throughput (time inside the plug-in calls)\n");
    reportThroughput("in blocks", blocked, options.numChannels);
    reportThroughput("one call", single, options.numChannels);
    reportGains(plan, coeffs, blocked.output);
    if (doubleOutput != nullptr) {
        std::printf("largest difference from the double pass: %.2e of the largest output\n",
                    largestRelativeDifference(*doubleOutput, blocked.output));
    }
    if (output != nullptr) {
        *output = blocked.output;
    }
    return 0;
}

int runBothStreams(const standin::Plugin& plugin, const Options& options) {
    const SignalPlan realPlan = planSignal(options.numChannels, options.seconds);
    const Columns lowPass{options.numTaps,
                          1,
                          designLowPass(options.numTaps, realPlan.cutoff, realPlan.sampleRate),
                          {}};
    const std::string lowPassName =
        "low-pass, Blackman-windowed sinc, cutoff " + formatNumber(realPlan.cutoff) + " Hz";
    Columns doubleOutput;
    const int realResult =
        runStreamingDemo(plugin, options, realPlan, lowPass, lowPassName, nullptr, &doubleOutput);
    if (realResult != 0) {
        return realResult;
    }
    std::printf("\n");
    const int singleResult = runStreamingDemo(
        plugin, options, realPlan, testing_support::inSingle(lowPass), lowPassName, &doubleOutput);
    if (singleResult != 0) {
        return singleResult;
    }
    std::printf("\n");
    const SignalPlan complexPlan = planComplexSignal(options.numChannels, options.seconds);
    const Columns bandPass = designComplexBandPass(options.numTaps, complexPlan.cutoff,
                                                   complexPlan.centre, complexPlan.sampleRate);
    return runStreamingDemo(plugin, options, complexPlan, bandPass,
                            "complex band-pass: the low-pass moved to " +
                                formatNumber(complexPlan.centre) + " Hz, half width " +
                                formatNumber(complexPlan.cutoff) + " Hz, turned by e^(i pi/5)");
}

int run(std::span<char* const> arguments) {
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.showHelp) {
        printUsage(stdout);
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "foldfir-demo: %s\n(try --help)\n", commandLine.error.c_str());
        return 2;
    }
    const Options& options = commandLine.options;
    // The largest signal the demo builds, in samples over all channels: every copy of it then
    // stays within 512 MiB.
    constexpr std::size_t maxSignalElements = std::size_t{1} << 26;
    const double numSamples = std::round(options.seconds * SignalPlan{}.sampleRate);
    if (numSamples < 1.0 ||
        numSamples * options.numChannels > static_cast<double>(maxSignalElements)) {
        std::fprintf(stderr,
                     "foldfir-demo: %s s of %d channels is %.0f samples; the demo takes from 1 "
                     "to %zu samples over all channels\n",
                     formatNumber(options.seconds).c_str(), options.numChannels,
                     numSamples * options.numChannels, maxSignalElements);
        return 2;
    }

    const std::string path =
        options.pluginPath.empty() ? standin::defaultPluginPath() : options.pluginPath;
    if (path.empty()) {
        std::fprintf(stderr, "foldfir-demo: no plug-in path known; give one with --plugin\n");
        return 1;
    }
    const standin::Plugin plugin = standin::Plugin::load(path);
    std::printf("plug-in: %s\n", path.c_str());
    std::printf("threads: %s\n", describePluginThreads().c_str());
    // The plug-in's kernels choose their targets by the same rule on the same processor.
    std::printf("kernels: %s\n\n", foldfir::fastPathDescription().c_str());
    runTypicalCall(plugin);
    return runBothStreams(plugin, options);
}

}  // namespace
}  // namespace demo

int main(int argc, char* argv[]) {
    try {
        const std::span<char* const> arguments(argv, static_cast<std::size_t>(std::max(argc, 1)));
        return demo::run(arguments.subspan(1));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "foldfir-demo: %s\n", failure.what());
        return 1;
    }
}
