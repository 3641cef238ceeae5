#include "laneScratch.h"

#include <algorithm>

#include "fastPathTuning.h"
#include "kernelTargets.h"
#include "typeList.h"

namespace foldfir {
namespace {

// In the static TLS that the C library keeps for loaded libraries, where the platform has one: a
// block of dynamic TLS stays in a thread's bookkeeping after the plug-in is unloaded, and a leak
// checker that walks every thread's dynamic TLS at exit then reads freed memory (LeakSanitizer
// crashed so in about one run in five of a loaded test machine).
#if defined(__ELF__)
__attribute__((tls_model("initial-exec"))) thread_local LentScratch lent{nullptr, 0};
#else
thread_local LentScratch lent{nullptr, 0};
#endif

// Every lane target's windows and, beside them, its shifted copies, in double precision: the same
// windows of floats take half the bytes, and the copies the same.
constexpr std::size_t largestScratch = []<class... Tags>(TypeList<Tags...> /*targets*/) {
    return std::size_t{tuning::windowScratchElements} * sizeof(double) +
           std::max({std::size_t{0}, tuning::LaneTuning<Tags>::shiftedCopyBytes...});
}(targets::LaneTargets{});
static_assert(largestScratch % 64 == 0, "every thread's part starts on a cache line");

}  // namespace

std::size_t largestLaneScratchBytes() {
    return largestScratch;
}

LentScratch lentScratch() noexcept {
    return lent;
}

LaneScratchLoan::LaneScratchLoan(void* scratch, std::size_t bytes) noexcept : before_(lent) {
    lent = {scratch, bytes};
}

LaneScratchLoan::~LaneScratchLoan() {
    lent = before_;
}

}  // namespace foldfir
