#include "laneScratch.h"

#include <algorithm>

#include "fastPathTuning.h"
#include "kernelTargets.h"
#include "typeList.h"

namespace foldfir {
namespace {

thread_local LentScratch lent{nullptr, 0};

// Every lane target's windows and, beside them, its shifted copies.
constexpr std::size_t largestScratch = []<class... Tags>(TypeList<Tags...> /*targets*/) {
    return std::size_t{tuning::windowScratchDoubles} +
           std::max({std::size_t{0}, tuning::shiftedCopyDoubles<Tags>...});
}(targets::LaneTargets{});

}  // namespace

std::size_t largestLaneScratchDoubles() {
    return largestScratch;
}

LentScratch lentScratch() noexcept {
    return lent;
}

LaneScratchLoan::LaneScratchLoan(double* scratch, std::size_t doubles) noexcept : before_(lent) {
    lent = {scratch, doubles};
}

LaneScratchLoan::~LaneScratchLoan() {
    lent = before_;
}

}  // namespace foldfir
