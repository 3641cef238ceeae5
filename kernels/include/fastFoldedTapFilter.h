// The fast path: foldedTapFilter computed several outputs at a time, with the same bits.
//
// The walk spends one dependent add per coefficient pair on each output, so a single output is
// bound by the add latency. Outputs at different sample positions do not depend on each other:
// the lane kernels give every SIMD lane its own output and run exactly the walk's operations on
// it in exactly the walk's order (pair sum, the variant's product, product + running sum in
// increasing k, the middle tap last), so every lane rounds as the walk rounds.
//
// The lanes read the stream linearly: the state's samples in stream order followed by the block.
// Windows that lie inside the block are read in place where the block's layout allows it; the
// others are copied, in the form the state holds them, into bounded scratch that the call owns:
// in its own frame when the call's windows are short, else from the heap, once per call. Where a
// window does not fit the scratch (very many coefficient pairs), or the heap has no room for it,
// the register walk serves the call. The final state and tapIndex are written once at the end, as
// the walk leaves them. The sizes and thresholds are in fastPathTuning.h.
#pragma once

#include "foldedTapFilter.h"
#include "kernelTargets.h"

namespace foldfir {

// The kernels of the fastest target this processor runs, each call on the target
// fastPathTargetFor() names for it: the same contract and the same bits as foldedTapFilter.
const VariantKernels& fastestKernels();

}  // namespace foldfir
