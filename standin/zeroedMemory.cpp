#include "zeroedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Address sanitizers track the C library's blocks to the byte: every block comes from there.
#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_EXACT_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_EXACT_BLOCKS 1
#endif
#endif

namespace standin::detail {
namespace {

#if defined(__linux__) && !defined(STANDIN_EXACT_BLOCKS)
constexpr bool freshPages = true;
#else
constexpr bool freshPages = false;
#endif

// Blocks below this size are cleared as soon as they are had.
constexpr std::size_t smallBlock = std::size_t{16} << 10;
// Blocks from this size on are mapped pages of their own.
constexpr std::size_t largeBlock = std::size_t{4} << 20;
// Their data starts on a huge page boundary, and the mapping's place just before it.
constexpr std::size_t hugePage = std::size_t{2} << 20;

struct Mapping {
    void* start;
    std::size_t length;
};

[[maybe_unused]] bool isLarge(std::size_t bytes) {
    return freshPages && bytes >= largeBlock;
}

#if defined(STANDIN_EXACT_BLOCKS)
constexpr bool alignedBlocks = false;
#else
constexpr bool alignedBlocks = true;
#endif

// The other blocks start on a cache line, so that the distance between any two of them is a
// multiple of 64 bytes: on some processors the C library's memcpy is many times slower when the
// destination lies a few bytes past the source modulo a page (on the development machine's AMD
// processor, a copy of 64 KiB 16 bytes past took 23 us instead of 1.6), which would make a
// stream whose duplicate and state happened to land so pay it on every call. The block the C
// library gave is kept just before the data.
constexpr std::size_t lineBytes = 64;
constexpr std::size_t alignmentSlack = alignedBlocks ? lineBytes + sizeof(void*) : 0;

// The data of a block of the C library's of bytes + alignmentSlack bytes, or null for null.
void* dataOf(void* block) {
    if (!alignedBlocks || block == nullptr) {
        return block;
    }
    const auto after = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    auto* data = static_cast<char*>(block) +
                 (after % lineBytes == 0 ? 0 : lineBytes - after % lineBytes) + sizeof(void*);
    *(reinterpret_cast<void**>(data) - 1) = block;
    return data;
}

// The C library's block of data from dataOf.
void* blockOf(void* data) {
    return alignedBlocks ? *(static_cast<void**>(data) - 1) : data;
}

// A block of bytes from the C library, not cleared (one byte for none, so that it is unique).
void* unclearedBytes(std::size_t bytes) {
    return dataOf(std::malloc((bytes > 0 ? bytes : 1) + alignmentSlack));
}

}  // namespace

void* zeroedBytes(std::size_t bytes) {
#if defined(__linux__)
    if (isLarge(bytes)) {
        const std::size_t length = bytes + hugePage + sizeof(Mapping);
        void* start =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED) {
            return nullptr;
        }
        // The first huge page boundary with room for the mapping's place before it.
        const auto first = reinterpret_cast<std::uintptr_t>(start) + sizeof(Mapping);
        char* data = static_cast<char*>(start) + ((hugePage - first % hugePage) % hugePage) +
                     sizeof(Mapping);
        *(reinterpret_cast<Mapping*>(data) - 1) = {start, length};
        madvise(data, bytes, MADV_HUGEPAGE);
        return data;
    }
#endif
    // Small blocks are cleared in the cache at once, which costs less than calloc's bookkeeping;
    // calloc leaves larger ones to fresh pages where it can.
    if (bytes < smallBlock) {
        void* data = unclearedBytes(bytes);
        if (data != nullptr) {
            std::memset(data, 0, bytes);
        }
        return data;
    }
    return dataOf(std::calloc(bytes + alignmentSlack, 1));
}

void* copiedBytes(const void* source, std::size_t bytes) {
    // Large blocks are fresh pages, zero until the copy writes them; smaller ones need no zero
    // fill that the copy would overwrite at once.
    void* block = isLarge(bytes) ? zeroedBytes(bytes) : unclearedBytes(bytes);
    if (block != nullptr && bytes > 0) {
        std::memcpy(block, source, bytes);
    }
    return block;
}

void releaseZeroedBytes(void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__)
    if (block != nullptr && isLarge(bytes)) {
        const Mapping mapping = *(static_cast<Mapping*>(block) - 1);
        munmap(mapping.start, mapping.length);
        return;
    }
#endif
    if (block != nullptr) {
        std::free(blockOf(block));
    }
}

}  // namespace standin::detail
