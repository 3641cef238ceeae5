// A kernel target run on a problem in guarded buffers, and the reference run it is held to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kernelTargets.h"
#include "referenceFilter.h"

namespace testing_support {

struct KernelRun {
    FilterResult result;
    // The working cells as the run left them: the reference's and foldedTapFilter's own; the
    // targets have none.
    std::optional<WorkingCells> cells;
    bool guardsIntact = true;  // nothing written past the outputs or the state
    // Split runs: every output was handed over once, with its final value.
    bool handedOverOnce = true;
};

// How a run shares its work: among a crew of threads, cut no finer than smallestPiece.
struct ThreadSplit {
    unsigned threads = 1;
    std::uint32_t smallestPiece = 1;
};

// The kernels' kernel on the problem, shared among threads when split is given. The output
// buffer starts marked, and a marked guard follows the output and the state buffers.
KernelRun runOnKernels(const foldfir::VariantKernels& kernels, Variant variant,
                       const FilterProblem& problem, const ThreadSplit* split = nullptr);

// foldedTapFilter on the problem in the same buffers, its working cells starting with values that
// must not reach any result.
KernelRun runDefinition(Variant variant, const FilterProblem& problem);

// runOnKernels on the target's kernels.
KernelRun runOnTarget(foldfir::KernelTarget target, Variant variant, const FilterProblem& problem,
                      const ThreadSplit* split = nullptr);

// The reference on the problem, with the cells the target's run starts from.
KernelRun referenceRun(Variant variant, const FilterProblem& problem);

// Empty when the run agrees with the expected one bit for bit (its working cells too, where it
// has them) and kept its guards, else what differs first.
std::string compareRuns(Variant variant, const KernelRun& expected, const KernelRun& actual);

}  // namespace testing_support
