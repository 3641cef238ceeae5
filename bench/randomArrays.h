// Host arrays of random values in [-1, 1) for the benchmarks: the timing does not depend on the
// values, all of them normal numbers.
#pragma once

#include <random>
#include <vector>

#include "standinHost.h"

namespace bench_support {

// A double array of these dimensions, complex when asked.
standin::Array randomArray(std::mt19937_64& rng, std::vector<int> dims, bool complex);

}  // namespace bench_support
