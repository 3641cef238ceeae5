#include "hostCalls.h"

#include <cstdint>

#include "hostOperands.h"
#include "seededProblems.h"

namespace bench_support {

void countPerOutput(benchmark::State& state, double outputs) {
    state.counters["per_output"] = benchmark::Counter(
        outputs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void timeCalls(benchmark::State& state, const standin::Plugin& plugin, const CallShape& shape) {
    const auto numCoeffs = static_cast<std::uint32_t>(shape.numCoeffs);
    const auto numSamples = static_cast<std::uint32_t>(shape.numSamples);
    const auto numChannels = static_cast<std::uint32_t>(shape.numChannels);
    testing_support::SeededBits bits(std::uint64_t{numCoeffs} * 977U + numSamples);
    const testing_support::FilterProblem problem = testing_support::randomProblem(
        bits, shape.complex ? testing_support::Variant::CCC : testing_support::Variant::RRR,
        numCoeffs, shape.numCoeffs, numSamples, numChannels, 0, {});
    const testing_support::Operands o =
        testing_support::operandsOf(problem, testing_support::operandMixes[shape.complex ? 7 : 0]);
    for (auto _ : state) {
        standin::CallResult result = testing_support::callFilter(plugin, o);
        if (!result.ok()) {
            state.SkipWithError(result.error->message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.outputs[0].get()->realData);
    }
    countPerOutput(state, static_cast<double>(numSamples) * numChannels);
}

}  // namespace bench_support
