// The stand-in host's zero-filled memory: array data and the blocks of its allocator.
//
// Small blocks come from the C library, each starting on a cache line (one byte for none, so that
// every block is unique and non-null); under AddressSanitizer exactly as large as asked, so that
// it sees any read past them. Large ones
// are fresh pages that whoever first writes them fills in, huge pages where the system offers
// them: a plug-in's threads then share the filling, and freeing a block returns a few pages
// instead of thousands.
#pragma once

#include <cstddef>

namespace standin::detail {

// bytes zero bytes, or null when there is no memory for them.
void* zeroedBytes(std::size_t bytes);

// A block of bytes bytes holding a copy of source's, or null when there is no memory for them:
// one pass over the bytes, with no zero fill before the copy.
void* copiedBytes(const void* source, std::size_t bytes);

// Frees a block from zeroedBytes(bytes) or copiedBytes(source, bytes), given the same bytes.
void releaseZeroedBytes(void* block, std::size_t bytes);

}  // namespace standin::detail
