/*
 * Computes filter coefficients in closed form and evaluates their response by a direct sum. The
 * complex band-pass starts from the real low-pass, and both designs compute the first half of the
 * taps and copy it to the second.
 */
#include "filterDesign.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace demo {
namespace {

// The Blackman window without its zero end points: w(n) for n = 0 .. length - 1.
double blackman(int n, int length) {
    // Shifting by one leaves out the zeros at both ends: length 3 gives the weights 0.34, 1 and
    // 0.34, so no tap is wasted on a zero.
    const double x = 2.0 * std::numbers::pi * (n + 1) / (length + 1);
    return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
}

}  // namespace

std::vector<double> designLowPass(int numTaps, double cutoff, double sampleRate) {
    const auto length = static_cast<std::size_t>(numTaps);
    // Rounding up includes the middle tap of an odd length: 63 taps give 32, 8 taps give 4.
    const std::size_t half = (length + 1) / 2;
    const double center = (numTaps - 1) / 2.0;
    const double fc = cutoff / sampleRate;  // cycles per sample
    std::vector<double> h(length);
    double dcGain = 0.0;
    for (std::size_t n = 0; n < half; ++n) {
        // t is exactly zero only at the middle tap of an odd length, where the quotient would be 0
        // / 0 and its limit 2 fc is used.
        const double t = static_cast<double>(n) - center;
        const double sinc =
            t == 0.0 ? 2.0 * fc
                     : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        h[n] = sinc * blackman(static_cast<int>(n), numTaps);
        // A tap counts twice for its mirror image, except the middle one: of 5 taps, n = 2 is its
        // own mirror.
        dcGain += (n == length - 1 - n ? 1.0 : 2.0) * h[n];
    }
    for (std::size_t n = 0; n < half; ++n) {
        h[n] /= dcGain;
        h[length - 1 - n] = h[n];
    }
    return h;
}

Columns designComplexBandPass(int numTaps, double halfWidth, double centre, double sampleRate) {
    const std::vector<double> lowPass = designLowPass(numTaps, halfWidth, sampleRate);
    const auto length = static_cast<std::size_t>(numTaps);
    const double middle = (numTaps - 1) / 2.0;
    const double omega = 2.0 * std::numbers::pi * centre / sampleRate;
    // The gain has magnitude 1, so it turns the phase and leaves the size of the response
    // unchanged.
    const std::complex<double> gain = std::polar(1.0, std::numbers::pi / 5.0);
    Columns coeffs = testing_support::zeroColumns(numTaps, 1, true);
    for (std::size_t n = 0; n < (length + 1) / 2; ++n) {
        // Twice the cosine is the sum of two opposite rotations, so two copies of the low-pass
        // arise, each at its full gain.
        const double shifted =
            2.0 * lowPass[n] * std::cos(omega * (static_cast<double>(n) - middle));
        coeffs.re[n] = coeffs.re[length - 1 - n] = shifted * gain.real();
        coeffs.im[n] = coeffs.im[length - 1 - n] = shifted * gain.imag();
    }
    return coeffs;
}

double designGain(const Columns& coeffs, double frequency, double sampleRate) {
    std::complex<double> sum{};
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (int n = 0; n < coeffs.numRows; ++n) {
        sum += valueAt(coeffs, n, 0) * std::polar(1.0, -omega * n);
    }
    return std::abs(sum);
}

}  // namespace demo
