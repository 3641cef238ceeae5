// The test signals of the demo and of the stream benchmarks: per channel an in-band tone, an
// out-of-band tone and seeded noise, real or complex.
#pragma once

#include <cstdint>
#include <vector>

#include "columns.h"

namespace testing_support {

struct Tone {
    double frequency = 0.0;  // Hz, a whole number so that frequency * n is exact
    double amplitude = 0.0;
    double phase = 0.0;  // radians
};

struct ChannelPlan {
    Tone inBand;
    Tone outOfBand;
};

struct SignalPlan {
    bool isComplex = false;  // complex tones e^(i angle) in place of sines, complex noise
    double sampleRate = 48000.0;
    double cutoff = 4000.0;  // Hz, of the low-pass (for the band-pass: its half width)
    double centre = 0.0;     // Hz, where the band-pass is centred
    double noiseAmplitude = 0.05;
    std::uint64_t noiseSeed = 0x5eed'f01d'f1a7'0001ULL;
    int numSamples = 0;
    std::vector<ChannelPlan> channels;
};

// The real signal, for a low-pass with a 4 kHz cutoff: in-band tones near 1 kHz and out-of-band
// tones near 12 kHz. Every channel gets its own in-band and out-of-band frequency and phase, so
// that a channel mixed up with another one would show in the measured gains.
SignalPlan planSignal(int numChannels, double seconds);

// The complex signal: in-band tones near +6 kHz and out-of-band tones near +15 kHz, for a
// band-pass of half width 2 kHz centred on 6 kHz.
SignalPlan planComplexSignal(int numChannels, double seconds);

// The tone's phase at sample n, reduced to one period before the sine is taken: frequency * n is
// an exact whole number, so the phase stays exact over long signals.
double toneAngle(const Tone& tone, double sampleRate, int n);

// The planned signal, one column per channel; the same bits on every machine.
Columns makeTestSignal(const SignalPlan& plan);

}  // namespace testing_support
