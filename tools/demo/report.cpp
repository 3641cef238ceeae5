#include "report.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "filterDesign.h"
#include "threadSettings.h"

namespace demo {

std::string describePluginThreads() {
    // Counted and read as the plug-in counts and reads them: the processors this process may run
    // on, and FOLDFIR_THREADS by the plug-in's own rule.
    const unsigned hardware = foldfir::hardwareThreads();
    const foldfir::SettingValue cap = foldfir::readSetting(foldfir::threadCapSetting);
    const char* setting = std::getenv(foldfir::threadCapSetting.name);
    std::string source = "FOLDFIR_THREADS unset";
    if (cap.set) {
        source = std::string("FOLDFIR_THREADS=") + setting;
        if (!cap.complaint.empty()) {
            source += ", not understood";
        }
    }
    return "up to " + std::to_string(foldfir::mostThreadsPerCall(cap.value, hardware)) +
           " per call (" + source + ", " + std::to_string(hardware) + " hardware threads)";
}
namespace {

using testing_support::ChannelPlan;
using testing_support::Tone;

// The amplitude of a tone in one channel of the output over the rows from skip on: its projection
// on e^(-i angle), weighted by a Hann window so that the other tone and the noise leak next to
// nothing into it. A real sine splits its amplitude between +f and -f, hence the factor 2.
double measuredAmplitude(const Columns& output, int channel, const Tone& tone, double sampleRate,
                         int skip) {
    std::complex<double> projection{};
    double weightSum = 0.0;
    const Tone unit{tone.frequency, 1.0, 0.0};
    const int length = output.numRows - skip;
    for (int n = skip; n < output.numRows; ++n) {
        const double weight =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n - skip + 0.5) / length);
        projection += weight * valueAt(output, n, channel) *
                      std::polar(1.0, -testing_support::toneAngle(unit, sampleRate, n));
        weightSum += weight;
    }
    return (output.isComplex() ? 1.0 : 2.0) * std::abs(projection) / weightSum;
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Rounded to 0.01, with +0 for anything that rounds to zero, so that "%.2f" never shows "-0.00".
double toHundredths(double value) {
    return std::round(value * 100.0) / 100.0 + 0.0;
}

}  // namespace

void reportThroughput(const char* label, const StreamResult& run, int numChannels) {
    const double seconds = run.callTime.count();
    const double perChannel = static_cast<double>(run.output.numRows);
    const double total = perChannel * numChannels;
    std::printf(
        "  %-14s %6zu calls, %8.3f s: %10.4g samples/s total, %10.4g samples/s per "
        "channel, %7.3f ns per output\n",
        label, run.numCalls, seconds, total / seconds, perChannel / seconds, seconds * 1e9 / total);
}

void reportGains(const SignalPlan& plan, const Columns& coeffs, const Columns& output) {
    const int skip = coeffs.numRows - 1;
    if (output.numRows - skip < static_cast<int>(plan.sampleRate / 100.0)) {
        std::printf(
            "gains: the signal is too short to measure them after the %d-sample "
            "transient\n",
            skip);
        return;
    }
    std::printf(
        "tone gains, measured after the %d-sample transient (design response in "
        "brackets)\n",
        skip);
    std::printf("  channel   in-band tone               out-of-band tone\n");
    double worstStopband = 0.0;
    double worstStopbandDesign = 0.0;
    double largestPassbandError = 0.0;
    const int numChannels = static_cast<int>(plan.channels.size());
    const bool showEveryChannel = numChannels <= 16;
    for (int c = 0; c < numChannels; ++c) {
        const ChannelPlan& channel = plan.channels[static_cast<std::size_t>(c)];
        const double inBand =
            decibels(measuredAmplitude(output, c, channel.inBand, plan.sampleRate, skip) /
                     channel.inBand.amplitude);
        const double outOfBand =
            decibels(measuredAmplitude(output, c, channel.outOfBand, plan.sampleRate, skip) /
                     channel.outOfBand.amplitude);
        const double inBandDesign =
            decibels(designGain(coeffs, channel.inBand.frequency, plan.sampleRate));
        const double outOfBandDesign =
            decibels(designGain(coeffs, channel.outOfBand.frequency, plan.sampleRate));
        if (showEveryChannel) {
            std::printf("  %7d   %5.0f Hz %+8.4f dB (%+8.4f)   %5.0f Hz %+8.2f dB (%+8.2f)\n", c,
                        channel.inBand.frequency, inBand, inBandDesign, channel.outOfBand.frequency,
                        outOfBand, outOfBandDesign);
        }
        if (c == 0 || outOfBand > worstStopband) {
            worstStopband = outOfBand;
            worstStopbandDesign = outOfBandDesign;
        }
        largestPassbandError = std::max(largestPassbandError, std::abs(inBand));
    }
    std::printf("out-of-band attenuation: %.2f dB at the least (design %.2f dB)\n",
                toHundredths(-worstStopband), toHundredths(-worstStopbandDesign));
    std::printf("in-band gain: within %.4f dB of 0 dB\n", largestPassbandError);
}

}  // namespace demo
