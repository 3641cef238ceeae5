// Whether this processor and its operating system run the AVX-512 lane unit. The processor must
// report AVX-512F (the unit's only 512-bit instructions) and AVX2 (which -mavx512f lets the
// compiler use too), and the operating system must save the 512-bit registers and the mask
// registers on a context switch, as XCR0 says: a processor with AVX-512 under a system that does
// not save that state faults on the first 512-bit instruction, or loses registers between threads.
#include "kernelTargets.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>

#include <cstdint>

namespace foldfir::targets {
namespace {

// XCR0: the register state the operating system saves.
std::uint64_t savedRegisterState() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

const char* avx512Missing() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX512F) == 0 ||
        (b & bit_AVX2) == 0) {
        return "the processor has no AVX-512";
    }
    // xgetbv exists where the operating system has enabled it (OSXSAVE).
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) {
        return "the OS does not save the 512-bit state";
    }
    // SSE (bit 1), AVX (2), the mask registers (5), the upper halves of zmm0-15 (6), zmm16-31 (7).
    constexpr std::uint64_t wideState = 0xe6;
    if ((savedRegisterState() & wideState) != wideState) {
        return "the OS does not save the 512-bit state";
    }
    return nullptr;
}

}  // namespace

const char* Avx512::missing() {
    static const char* const reason = avx512Missing();
    return reason;
}

}  // namespace foldfir::targets
#endif
