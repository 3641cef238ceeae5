/*
 * Draws host array contents from the caller's generator, which advances with each call, so the
 * order of calls decides the values.
 */
#include "randomArrays.h"

#include <cstddef>
#include <utility>

namespace bench_support {
namespace {

std::vector<double> randomParts(std::mt19937_64& rng, std::size_t count) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> out(count);
    for (double& v : out) {
        v = value(rng);
    }
    return out;
}

}  // namespace

standin::Array randomArray(std::mt19937_64& rng, std::vector<int> dims, bool complex) {
    // Counted before dims is moved into the array.
    const std::size_t count = standin::extentProduct(dims).value();
    const std::vector<double> re = randomParts(rng, count);
    if (!complex) {
        return standin::Array::real(std::move(dims), re);
    }
    // Drawn after the real parts, which therefore match those of a real array from the same
    // generator state.
    const std::vector<double> im = randomParts(rng, count);
    return standin::Array::complex(std::move(dims), re, im);
}

}  // namespace bench_support
