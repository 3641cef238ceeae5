/*
 * Builds multi-channel test signals in two stages: a plan fixes each channel's tones, then the
 * samples are computed from it. The complex planner starts from the real plan and overrides only
 * the filter band, the complex flag and the tone frequencies, so amplitudes, phases, noise
 * settings and length carry over. Each sample is evaluated from its own number rather than from
 * the sample before, and noise is added once a channel's tones are written.
 */
#include "testSignal.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

#include "seededValues.h"

namespace testing_support {
namespace {

// Uniform noise in [-amplitude, amplitude), the same for a seed on every build.
void addNoise(std::span<double> samples, double amplitude, std::uint64_t seed) {
    SeededBits bits(seed);
    for (double& sample : samples) {
        sample += amplitude * (2.0 * bits.unit() - 1.0);
    }
}

}  // namespace

SignalPlan planSignal(int numChannels, double seconds) {
    SignalPlan plan;
    plan.numSamples = static_cast<int>(std::lround(seconds * plan.sampleRate));
    plan.channels.resize(static_cast<std::size_t>(numChannels));
    for (int c = 0; c < numChannels; ++c) {
        // The frequencies repeat every 8 channels, which keeps them within 1000 to 1350 Hz and
        // 12000 to 13750 Hz for any channel count. Channels 0 and 8 share both frequencies and
        // differ in phase, 0 against 5.6 radians in band.
        const int step = c % 8;
        plan.channels[static_cast<std::size_t>(c)] = ChannelPlan{
            Tone{1000.0 + 50.0 * step, 0.5, 0.7 * c},
            Tone{12000.0 + 250.0 * step, 0.5, 1.3 * c},
        };
    }
    return plan;
}

SignalPlan planComplexSignal(int numChannels, double seconds) {
    SignalPlan plan = planSignal(numChannels, seconds);
    plan.isComplex = true;
    plan.cutoff = 2000.0;
    plan.centre = 6000.0;
    for (std::size_t c = 0; c < plan.channels.size(); ++c) {
        const double step = static_cast<double>(c % 8);
        plan.channels[c].inBand.frequency = 6000.0 + 50.0 * step;
        plan.channels[c].outOfBand.frequency = 15000.0 + 250.0 * step;
    }
    return plan;
}

double toneAngle(const Tone& tone, double sampleRate, int n) {
    // Whole periods are dropped before dividing. At 1000 Hz, 48000 samples per second and n = 50,
    // the product 50000 leaves 2000, so 1/24 of a cycle.
    const double cycles = std::fmod(tone.frequency * n, sampleRate) / sampleRate;
    return 2.0 * std::numbers::pi * cycles + tone.phase;
}

Columns makeTestSignal(const SignalPlan& plan) {
    const int numChannels = static_cast<int>(plan.channels.size());
    Columns signal = zeroColumns(plan.numSamples, numChannels, plan.isComplex);
    const auto samples = static_cast<std::size_t>(plan.numSamples);
    for (int c = 0; c < numChannels; ++c) {
        const ChannelPlan& channel = plan.channels[static_cast<std::size_t>(c)];
        const std::span<double> re(signal.re.data() + signal.index(0, c), samples);
        for (int n = 0; n < plan.numSamples; ++n) {
            const double inBand = toneAngle(channel.inBand, plan.sampleRate, n);
            const double outOfBand = toneAngle(channel.outOfBand, plan.sampleRate, n);
            if (plan.isComplex) {
                re[static_cast<std::size_t>(n)] = channel.inBand.amplitude * std::cos(inBand) +
                                                  channel.outOfBand.amplitude * std::cos(outOfBand);
                signal.im[signal.index(n, c)] = channel.inBand.amplitude * std::sin(inBand) +
                                                channel.outOfBand.amplitude * std::sin(outOfBand);
            } else {
                re[static_cast<std::size_t>(n)] = channel.inBand.amplitude * std::sin(inBand) +
                                                  channel.outOfBand.amplitude * std::sin(outOfBand);
            }
        }
        const std::uint64_t seed = plan.noiseSeed + static_cast<std::uint64_t>(c);
        addNoise(re, plan.noiseAmplitude, seed);
        if (plan.isComplex) {
            // The complemented seed gives the imaginary part its own noise; seed + 1 would repeat
            // the next channel's real noise.
            addNoise({signal.im.data() + signal.index(0, c), samples}, plan.noiseAmplitude, ~seed);
        }
    }
    return signal;
}

}  // namespace testing_support
