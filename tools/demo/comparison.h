// The bit-for-bit comparison of a blocked stream with one call over the whole signal, and the
// distance of one output from another.
#pragma once

#include <string>
#include <vector>

#include "streaming.h"

namespace demo {

// Every difference between the blocked stream and the single call in the output, the final state
// and the final tap index, each as a line of text; empty when they hold the same bits in the same
// shapes.
std::vector<std::string> compareStreams(const StreamResult& single, const StreamResult& blocked);

// The largest difference between two outputs of the same shape, relative to the largest magnitude
// of the first: how far a single-precision pass lies from the double one.
double largestRelativeDifference(const Columns& reference, const Columns& other);

}  // namespace demo
