/*
 * Builds seeded operands as host arrays before any timing starts, so a timed iteration holds
 * little beyond the plug-in call and the release of its result. One path repeats a single fixed
 * call; the other cuts a generated signal into blocks and supplies the zero state from which a
 * caller streams them. Random draws are seeded from the shape alone, so runs of equal shape work
 * on equal operands.
 */
#include "hostCalls.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "columns.h"
#include "hostOperands.h"
#include "seededProblems.h"
#include "testSignal.h"

namespace bench_support {

void countPerOutput(benchmark::State& state, double outputs) {
    // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
    // outputs per second into seconds per output: 8192 outputs in an iteration of 81.92 us read as
    // 10 ns.
    state.counters["per_output"] = benchmark::Counter(
        outputs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void timeCalls(benchmark::State& state, const standin::Plugin& plugin, const CallShape& shape) {
    const auto numCoeffs = static_cast<std::uint32_t>(shape.numCoeffs);
    const auto numSamples = static_cast<std::uint32_t>(shape.numSamples);
    const auto numChannels = static_cast<std::uint32_t>(shape.numChannels);
    // The problem's values are dropped once its host arrays exist: the process then holds what a
    // host holds for the call, in the call's precision, and its peak memory is the call's.
    const testing_support::Operands o = [&] {
        // Widened before the multiplication so that the seed cannot wrap at 32 bits; 63 taps and
        // 1024 samples give 62575.
        testing_support::SeededBits bits(std::uint64_t{numCoeffs} * 977U + numSamples);
        const testing_support::FilterProblem problem = testing_support::randomProblem(
            bits, shape.complex ? testing_support::Variant::CCC : testing_support::Variant::RRR,
            numCoeffs, shape.numCoeffs, numSamples, numChannels, 0, {.precision = shape.precision});
        return testing_support::operandsOf(problem,
                                           testing_support::operandMixes[shape.complex ? 7 : 0]);
    }();
    for (auto _ : state) {
        standin::CallResult result = testing_support::callFilter(plugin, o);
        if (!result.ok()) {
            // A refused call may have no outputs, so the loop ends before outputs[0] is read.
            state.SkipWithError(result.error->message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.outputs[0].get()->realData);
    }
    countPerOutput(state, static_cast<double>(numSamples) * numChannels);
}

StreamedSignal streamedSignal(bool complex, int numCoeffs, int blockLength, int numChannels,
                              int numSamples, foldfir::Precision precision) {
    testing_support::SeededBits bits(static_cast<std::uint64_t>(numCoeffs) * 131U + blockLength);
    standin::Array coeffs = testing_support::makeArray(
        {numCoeffs, 1},
        testing_support::randomCoeffs(bits, static_cast<std::uint32_t>(numCoeffs), complex, false,
                                      {.precision = precision}),
        complex, precision);
    testing_support::SignalPlan plan = complex ? testing_support::planComplexSignal(numChannels, 0)
                                               : testing_support::planSignal(numChannels, 0);
    plan.numSamples = numSamples;
    const testing_support::Columns signal =
        precision == foldfir::Precision::Single
            ? testing_support::inSingle(testing_support::makeTestSignal(plan))
            : testing_support::makeTestSignal(plan);
    std::vector<standin::Array> blocks;
    // Only full blocks are kept: 2500 samples in blocks of 1024 give starts 0 and 1024, and the
    // last 452 are dropped. blockLength must be positive for the loop to end.
    for (int start = 0; start + blockLength <= numSamples; start += blockLength) {
        blocks.push_back(toArray(rowsOf(signal, start, blockLength)));
    }
    return {std::move(coeffs), std::move(blocks), complex, numChannels, precision};
}

standin::Array zeroStateOf(const StreamedSignal& signal) {
    // The coefficients are a numCoeffs x 1 column, so the first extent is the tap count.
    const int numCoeffs = signal.coeffs.dims()[0];
    const std::vector<testing_support::Value> zeros(static_cast<std::size_t>(numCoeffs) *
                                                    signal.numChannels);
    return testing_support::makeArray({numCoeffs, signal.numChannels}, zeros, signal.complex,
                                      signal.precision);
}

}  // namespace bench_support
