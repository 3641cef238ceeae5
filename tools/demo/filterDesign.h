// The demo's filters: a windowed-sinc low-pass, a complex band-pass made from it, and the
// response of a design at one frequency. Both designs are symmetric to the bit, as the filter
// needs.
#pragma once

#include <vector>

#include "columns.h"

namespace demo {

using testing_support::Columns;

// A Blackman-windowed sinc low-pass with unit gain at DC. Only the first half is computed and the
// second is its mirror image, so the coefficients are symmetric to the bit.
std::vector<double> designLowPass(int numTaps, double cutoff, double sampleRate);

// The low-pass of cutoff halfWidth moved to +-centre and turned by a complex gain:
// 2 h(n) cos(w (n - middle)) e^(i pi/5). The cosine is even about the middle tap, so the
// coefficients stay symmetric; it passes the band around +centre (and its mirror around -centre).
// One complex column of numTaps rows.
Columns designComplexBandPass(int numTaps, double halfWidth, double centre, double sampleRate);

// |H| of a design (one column of coefficients) at a frequency, from its coefficients directly.
double designGain(const Columns& coeffs, double frequency, double sampleRate);

}  // namespace demo
