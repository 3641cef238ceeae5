/*
 * Runs one filter problem through a set of kernels, through foldedTapFilter itself or through the
 * reference filter, and compares two such runs. The run-time variant and precision first select a
 * policy type V, whose element types shape the buffers. The problem's values are copied into those
 * buffers, with marked elements after the outputs and states, and the filter works on raw pointers
 * into them. Afterwards the marks are checked and the elements widened back to Value, so runs of
 * either precision have one form. compareRuns then looks at the guard and hand-over flags before
 * any numbers.
 */
#include "kernelRuns.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "bitCompare.h"
#include "fastFoldedTapFilter.h"
#include "foldedTapFilter.h"
#include "parallelFoldedTapFilter.h"
#include "workerPool.h"

namespace testing_support {
namespace {

// Counted in elements, not bytes. The buffers are built with this count and unguarded strips the
// same count, so the two must stay in step.
constexpr std::size_t guardCount = 8;
// What the working cells hold on entry: large and odd enough to show wherever they leak in, and
// floats, so that they fit the cells of either precision.
const WorkingCells entryCells{{-0x1.8p+100, 17.0}, {8.25, -0.0}};

// A signalling NaN with a payload of its own, which no kernel writes: the mark of a guard element.
template <class Real>
Real guardMark() {
    if constexpr (std::is_same_v<Real, float>) {
        return std::bit_cast<float>(std::uint32_t{0x7fa0c0ffU});
    } else {
        return std::bit_cast<double>(std::uint64_t{0x7ff4000000c0ffeeULL});
    }
}

template <class Real>
bool isGuardMark(Real v) {
    using Bits = std::conditional_t<std::is_same_v<Real, float>, std::uint32_t, std::uint64_t>;
    // Compared as integers because a NaN is unequal to itself, so == on the floating-point values
    // would report every intact guard as changed.
    return std::bit_cast<Bits>(v) == std::bit_cast<Bits>(guardMark<Real>());
}

template <class Real>
Value toValue(Real v) {
    // Widening float to double is exact for every number, signed zeros included, so a later bit
    // comparison in double loses nothing.
    return {static_cast<double>(v), 0.0};
}
template <class Real>
Value toValue(const foldfir::InterleavedComplexOf<Real>& v) {
    return {static_cast<double>(v.re), static_cast<double>(v.im)};
}

// The guard mark as an element: both parts of a complex one.
template <class T>
T guardElement() {
    if constexpr (std::is_floating_point_v<T>) {
        return guardMark<T>();
    } else {
        using Real = decltype(T::re);
        return T{guardMark<Real>(), guardMark<Real>()};
    }
}

template <class T>
bool isGuardElement(const T& v) {
    if constexpr (std::is_floating_point_v<T>) {
        return isGuardMark(v);
    } else {
        // Both parts must still be marked: a stray write to only the real or only the imaginary
        // part counts as damage.
        return isGuardMark(v.re) && isGuardMark(v.im);
    }
}

// Converts the values to elements of type T and appends guard marks: 3 values with a guard of 8
// give 11 elements. A guard of 0 appends nothing, and such a buffer must not be passed to
// unguarded.
template <class T>
std::vector<T> buffer(const std::vector<Value>& values, std::size_t guard) {
    std::vector<T> out = elementsOf<T>(values);
    out.insert(out.end(), guard, guardElement<T>());
    return out;
}

// The values before the guard; clears intact when a guard element changed.
template <class T>
std::vector<Value> unguarded(const std::vector<T>& values, bool& intact) {
    // The vector must hold at least guardCount elements, or this unsigned subtraction wraps
    // around. With 11 elements, 3 are values and indices 3 to 10 are guards.
    const std::size_t count = values.size() - guardCount;
    for (std::size_t e = count; e < values.size(); ++e) {
        // The flag can only go from true to false here, so one flag can gather the verdict over
        // several buffers.
        intact = intact && isGuardElement(values[e]);
    }
    std::vector<Value> out;
    out.reserve(count);
    for (std::size_t e = 0; e < count; ++e) {
        out.push_back(toValue(values[e]));
    }
    return out;
}

// The problem's operands in guarded buffers, and the run's results read back from them.
template <class V>
struct GuardedOperands {
    std::vector<typename V::Coeff> coeffs;
    std::vector<typename V::Input> inputs;
    std::vector<typename V::State> states;
    std::vector<typename V::Output> outputs;

    // Coefficients and inputs get no guard. The outputs have one element per input plus the guard,
    // all of them marked, so an output that the run skips reads back as NaN rather than as a
    // plausible number.
    explicit GuardedOperands(const FilterProblem& problem)
        : coeffs(buffer<typename V::Coeff>(problem.coeffs, 0)),
          inputs(buffer<typename V::Input>(problem.inputs, 0)),
          states(buffer<typename V::State>(problem.states, guardCount)),
          outputs(problem.inputs.size() + guardCount, guardElement<typename V::Output>()) {}

    // The block points into this object's vectors, so the object must outlive it and the vectors
    // must not be resized while it is in use.
    foldfir::FilterBlock<V> block(const FilterProblem& problem) {
        return {outputs.data(),
                states.data(),
                coeffs.data(),
                inputs.data(),
                static_cast<std::uint32_t>(problem.coeffs.size()),
                problem.numSamples,
                problem.stateLength,
                problem.numChannels,
                problem.tapIndex};
    }

    void readBack(KernelRun& run) const {
        run.result.outputs = unguarded(outputs, run.guardsIntact);
        run.result.states = unguarded(states, run.guardsIntact);
    }
};

template <class V>
KernelRun runTyped(const foldfir::VariantKernels& kernels, const FilterProblem& problem,
                   const ThreadSplit* split) {
    GuardedOperands<V> operands(problem);
    foldfir::FilterBlock<V> block = operands.block(problem);
    KernelRun run;
    if (split == nullptr) {
        // Without a split the kernel runs directly on the whole block, and handedOverOnce keeps
        // its initial true.
        kernels.of<V>()(block);
    } else {
        // What each task hands over is copied at once, as the gateway copies it into the output
        // array, and counted.
        struct HandOver {
            const typename V::Output* outputs;
            std::vector<typename V::Output> copies;
            // One counter per output, starting at zero. They are atomic so that increments from
            // different threads are not lost.
            std::vector<std::atomic<unsigned>> times;
        } handOver{operands.outputs.data(), std::vector<typename V::Output>(problem.inputs.size()),
                   std::vector<std::atomic<unsigned>>(problem.inputs.size())};
        // The lambda captures nothing; its state arrives through the context pointer, so handOver
        // must stay alive until the parallel run is over.
        const foldfir::FinishedOutputs finished{
            [](void* context, std::size_t first, std::size_t count) noexcept {
                auto& h = *static_cast<HandOver*>(context);
                // The second bound keeps the copy inside the array: with 10 outputs, a range of 4
                // starting at 8 copies only elements 8 and 9.
                for (std::size_t e = first; e < first + count && e < h.copies.size(); ++e) {
                    h.copies[e] = h.outputs[e];
                    h.times[e].fetch_add(1, std::memory_order_relaxed);
                }
            },
            &handOver};
        foldfir::WorkerCrew crew(split->threads);
        foldfir::parallelFoldedTapFilter<V>(crew, {split->smallestPiece}, finished, kernels.of<V>(),
                                            block);
        // An output passes only with a count of exactly 1 and a copy whose bits equal the buffer's
        // content after the run. A count of 0 or 2 fails, and so does a copy taken before the last
        // change to that element.
        for (std::size_t e = 0; e < handOver.copies.size(); ++e) {
            const Value copied = toValue(handOver.copies[e]);
            const Value final = toValue(operands.outputs[e]);
            run.handedOverOnce = run.handedOverOnce && handOver.times[e].load() == 1 &&
                                 bits(copied.re) == bits(final.re) &&
                                 bits(copied.im) == bits(final.im);
        }
    }
    run.result.tapIndex = block.tapIndex;
    operands.readBack(run);
    return run;
}

// foldedTapFilter itself, its operands one by one, with working cells that start with values
// that must not reach any result.
template <class V>
KernelRun runDefinitionTyped(const FilterProblem& problem) {
    GuardedOperands<V> operands(problem);
    typename V::Output* outputs = operands.outputs.data();
    typename V::State* states = operands.states.data();
    const typename V::Coeff* coeffs = operands.coeffs.data();
    const typename V::Input* inputs = operands.inputs.data();
    // The pair sum has the state's element type and the running sum the output's, so the same
    // entry values are converted separately for each.
    auto pairSum = elementOf<typename V::State>(entryCells.pairSum);
    auto runningSum = elementOf<typename V::Output>(entryCells.runningSum);
    const auto numCoeffs = static_cast<std::uint32_t>(problem.coeffs.size());
    KernelRun run;
    // Set before the call because the same variable is passed as the tap index and later compared
    // as part of the result.
    run.result.tapIndex = problem.tapIndex;
    foldfir::foldedTapFilter<V>(outputs, states, coeffs, inputs, pairSum, runningSum, numCoeffs,
                                problem.numSamples, problem.stateLength, problem.numChannels,
                                run.result.tapIndex);
    operands.readBack(run);
    run.cells = WorkingCells{toValue(pairSum), toValue(runningSum)};
    return run;
}

}  // namespace

KernelRun runOnKernels(const foldfir::VariantKernels& kernels, Variant variant,
                       const FilterProblem& problem, const ThreadSplit* split) {
    // visit calls the lambda with an empty tag whose type parameter names V, which is how run-time
    // choices reach the templates.
    return foldfir::visit(variant, problem.precision,
                          [&]<class V>(std::type_identity<V> /*policy*/) {
                              return runTyped<V>(kernels, problem, split);
                          });
}

KernelRun runDefinition(Variant variant, const FilterProblem& problem) {
    return foldfir::visit(
        variant, problem.precision,
        [&]<class V>(std::type_identity<V> /*policy*/) { return runDefinitionTyped<V>(problem); });
}

KernelRun runOnTarget(foldfir::KernelTarget target, Variant variant, const FilterProblem& problem,
                      const ThreadSplit* split) {
    return runOnKernels(foldfir::kernelsOn(target), variant, problem, split);
}

KernelRun referenceRun(Variant variant, const FilterProblem& problem) {
    KernelRun run;
    // A real state's cells are reals: their imaginary parts read back as +0.0.
    WorkingCells cells = entryCells;
    // Without this, untouched cells would differ from a real run: the imaginary 17.0 of pairSum
    // and -0.0 of runningSum against the +0.0 that toValue supplies.
    if (!foldfir::operandKindsOf(variant).states) {
        cells.pairSum.im = 0.0;
        cells.runningSum.im = 0.0;
    }
    run.result = referenceFilter(variant, problem, &cells);
    run.cells = cells;
    return run;
}

// Reports one difference at most, since each later check runs only while nothing has been found.
// Damaged guards come first, ahead of any difference in values.
std::string compareRuns(Variant variant, const KernelRun& expected, const KernelRun& actual) {
    if (!actual.guardsIntact) {
        return "wrote past the end of the outputs or the state";
    }
    if (!actual.handedOverOnce) {
        return "an output was handed over more than once, never, or before its final value";
    }
    std::string difference = compareResults(variant, expected.result, actual.result);
    // Runs without cells skip this check. When actual has cells, expected must have them too,
    // because its optional is dereferenced without a test.
    if (difference.empty() && actual.cells) {
        difference = compareValue("pairSum", expected.cells->pairSum, actual.cells->pairSum);
    }
    if (difference.empty() && actual.cells) {
        difference =
            compareValue("runningSum", expected.cells->runningSum, actual.cells->runningSum);
    }
    return difference;
}

}  // namespace testing_support
