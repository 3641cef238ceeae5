// The stand-in host's array record and the helpers that make, check and destroy it.
//
// A record starts with the plug-in's view of it (an ovArray) and carries the host's own fields
// behind it, so a pointer to the record is a pointer to its ovArray and back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ovArray.h"

namespace standin::detail {

// A per-thread count of live records. A record may be destroyed on another thread than the one
// that made it (an output handed to another thread), and it is counted off where it was counted
// on, so the count outlives its thread while any of its records lives: the thread holds one
// reference and every record counted on it another, and whoever lets go last deletes it. One
// atomic operation per record made and one per record destroyed.
class ArrayCounter {
public:
    ArrayCounter(const ArrayCounter&) = delete;
    ArrayCounter& operator=(const ArrayCounter&) = delete;

    // This thread's count, made on its first use; the thread lets go of it when it ends.
    static ArrayCounter& ofThisThread();

    void countOn() { references_.fetch_add(1, std::memory_order_relaxed); }
    void countOff();
    // Records counted on and not yet off; read on the owning thread, which holds its reference.
    std::size_t live() const { return references_.load(std::memory_order_relaxed) - 1; }

private:
    friend struct ThreadCounter;
    ArrayCounter() = default;
    ~ArrayCounter() = default;

    std::atomic<std::size_t> references_{1};  // the thread's and one per live record
};

// A zero-filled (or copied) byte buffer of exactly the size asked for, non-null even when empty.
// Move-only.
// (A smart pointer would do, but not every standard library keeps those standard-layout.)
class ByteStorage {
public:
    ByteStorage() = default;
    // Throws HostFailure("standin:outOfMemory") when the bytes cannot be had.
    explicit ByteStorage(std::size_t bytes);
    // A copy of source's bytes bytes instead of zeros; throws as above.
    ByteStorage(const std::byte* source, std::size_t bytes);
    ByteStorage(ByteStorage&& other) noexcept;
    ByteStorage& operator=(ByteStorage&& other) noexcept;
    ByteStorage(const ByteStorage&) = delete;
    ByteStorage& operator=(const ByteStorage&) = delete;
    ~ByteStorage();
    std::byte* get() const { return bytes_; }

private:
    std::byte* bytes_ = nullptr;
    std::size_t size_ = 0;
};

struct HostRecord {
    ovArray view{};  // what the plug-in reads; must stay the first member
    std::uint32_t tag = 0;
    int classId = 0;
    std::size_t elementSize = 0;
    std::size_t numElements = 0;
    std::vector<int> dims;  // always at least two entries
    ByteStorage realStorage;
    ByteStorage imagStorage;       // empty for a real record
    bool hasStorage = true;        // false: the dims are reported but no element is stored
    ArrayCounter* home = nullptr;  // the count this record is on
};

// The conversions between HostRecord* and ovArray* rely on this.
static_assert(std::is_standard_layout_v<HostRecord>);
static_assert(offsetof(HostRecord, view) == 0);

// count x elementSize, or HostFailure("standin:outOfMemory") when the product overflows or exceeds
// the largest block the host hands out. Records and ovCalloc blocks share the limit.
std::size_t checkedByteCount(std::size_t count, std::size_t elementSize);

// The byte size of one element of a class (per part, for complex arrays); 0 for an unknown class.
std::size_t elementSizeOf(int classId);

// The dimension vector a record gets for the one asked for: no entries become 0x0, one entry n
// becomes n x 1. Throws HostFailure("standin:badArgument") for a negative extent.
std::vector<int> normalizeDims(std::vector<int> dims);

// A new zero-filled record, counted on this thread. Throws HostFailure for an unknown class or
// negative extents ("standin:badArgument") and for a size that cannot be met
// ("standin:outOfMemory").
HostRecord* createRecord(int classId, std::vector<int> dims, bool isComplex);
// A real double record that reports dims but stores no element (Array::withoutStorage). Throws as
// createRecord does, and HostFailure("standin:outOfMemory") when the element count overflows.
HostRecord* createRecordWithoutStorage(std::vector<int> dims);
// A deep copy; a complex flag without imaginary data stays so. Throws
// HostFailure("standin:badArgument") for a record without storage.
HostRecord* duplicateRecord(const HostRecord& source);
// Frees a record and counts it off; null is ignored.
void destroyRecord(HostRecord* record);

// The record behind a pointer the host handed out, or HostFailure("standin:badArray") for a null
// pointer or one whose record is not live. The check reads the record's tag, so it catches null,
// foreign and destroyed records as long as their memory is still mapped; it is a guard, not a
// proof.
HostRecord& recordOf(const ovArray* array);

// Live records counted on this thread.
std::size_t liveRecordsOnThisThread();

}  // namespace standin::detail
