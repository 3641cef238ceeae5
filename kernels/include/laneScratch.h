// Scratch a thread lends the lane kernels it runs. A lane call whose windows need more room than
// its frame holds takes the lent scratch when it is large enough, else heap memory of its own: a
// call shared among threads lends each of them its part of one block that the calling thread
// allocated before the workers ran, so that the workers allocate nothing.
#pragma once

#include <cstddef>

namespace foldfir {

// The most scratch, in bytes, that a lane call of any target of this build takes, in either
// precision.
std::size_t largestLaneScratchBytes();

// The scratch lent to this thread's lane calls: 64-byte aligned, bytes long; none when null. Raw
// storage from the heap: a lane call holds its precision's reals in it.
struct LentScratch {
    void* scratch;
    std::size_t bytes;
};

LentScratch lentScratch() noexcept;

// Lends scratch to the lane calls this thread makes while the loan lasts.
class LaneScratchLoan {
public:
    LaneScratchLoan(void* scratch, std::size_t bytes) noexcept;
    ~LaneScratchLoan();
    LaneScratchLoan(const LaneScratchLoan&) = delete;
    LaneScratchLoan& operator=(const LaneScratchLoan&) = delete;

private:
    LentScratch before_;
};

}  // namespace foldfir
