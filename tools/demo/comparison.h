// The bit-for-bit comparison of a blocked stream with one call over the whole signal.
#pragma once

#include <string>
#include <vector>

#include "streaming.h"

namespace demo {

// Every difference between the blocked stream and the single call in the output, the final state
// and the final tap index, each as a line of text; empty when they hold the same bits in the same
// shapes.
std::vector<std::string> compareStreams(const StreamResult& single, const StreamResult& blocked);

}  // namespace demo
