#include "arrayRecord.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "perThread.h"
#include "standinHost.h"
#include "zeroedMemory.h"

namespace standin::detail {

namespace {

// Marks a live record; cleared when the record is destroyed.
constexpr std::uint32_t liveTag = 0x5EC0A11EU;

// The largest block or record data part the host hands out: far beyond any real use, and below
// what address sanitizers accept, so an absurd request fails as a host failure instead of
// aborting the process.
constexpr std::size_t maxBlockBytes = std::size_t{1} << 39;

std::size_t elementCount(const std::vector<int>& dims) {
    const std::optional<std::size_t> count = extentProduct(dims);
    if (!count) {
        throw HostFailure("standin:outOfMemory", "the array has more elements than fit in memory");
    }
    return *count;
}

}  // namespace

// The thread's reference to its count, let go of when the thread ends.
struct ThreadCounter {
    ThreadCounter() = default;
    ThreadCounter(const ThreadCounter&) = delete;
    ThreadCounter& operator=(const ThreadCounter&) = delete;
    ~ThreadCounter() { counter->countOff(); }
    ArrayCounter* counter = new ArrayCounter();
};

ArrayCounter& ArrayCounter::ofThisThread() {
    // Cached in a plain pointer, which is constant-initialized and needs no guard on later uses.
    thread_local ArrayCounter* cached = nullptr;
    if (cached == nullptr) {
        cached = perThread<ThreadCounter>().counter;
    }
    return *cached;
}

void ArrayCounter::countOff() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

namespace {

// The block of array data had for bytes bytes; HostFailure when there was no memory for it.
std::byte* arrayData(void* block, std::size_t bytes) {
    if (block == nullptr) {
        throw HostFailure("standin:outOfMemory",
                          "cannot allocate " + std::to_string(bytes) + " bytes of array data");
    }
    return static_cast<std::byte*>(block);
}

}  // namespace

// Exactly the bytes asked for, so a sanitizer sees any read past the elements.
ByteStorage::ByteStorage(std::size_t bytes)
    : bytes_(arrayData(zeroedBytes(bytes), bytes)), size_(bytes) {}

ByteStorage::ByteStorage(const std::byte* source, std::size_t bytes)
    : bytes_(arrayData(copiedBytes(source, bytes), bytes)), size_(bytes) {}

ByteStorage::ByteStorage(ByteStorage&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ByteStorage& ByteStorage::operator=(ByteStorage&& other) noexcept {
    if (this != &other) {
        releaseZeroedBytes(bytes_, size_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ByteStorage::~ByteStorage() {
    releaseZeroedBytes(bytes_, size_);
}

std::size_t checkedByteCount(std::size_t count, std::size_t elementSize) {
    if (elementSize != 0 && count > maxBlockBytes / elementSize) {
        throw HostFailure("standin:outOfMemory", "cannot allocate " + std::to_string(count) +
                                                     " x " + std::to_string(elementSize) +
                                                     " bytes");
    }
    return count * elementSize;
}

std::size_t elementSizeOf(int classId) {
    switch (static_cast<ArrayClass>(classId)) {
        case ArrayClass::logical:
        case ArrayClass::int8:
        case ArrayClass::uint8:
            return 1;
        case ArrayClass::character:
        case ArrayClass::int16:
        case ArrayClass::uint16:
            return 2;
        case ArrayClass::singleClass:
        case ArrayClass::int32:
        case ArrayClass::uint32:
            return 4;
        case ArrayClass::doubleClass:
        case ArrayClass::int64:
        case ArrayClass::uint64:
            return 8;
    }
    return 0;
}

std::vector<int> normalizeDims(std::vector<int> dims) {
    for (const int extent : dims) {
        if (extent < 0) {
            throw HostFailure("standin:badArgument",
                              "negative dimension " + std::to_string(extent) + " requested");
        }
    }
    if (dims.empty()) {
        return {0, 0};
    }
    if (dims.size() == 1) {
        dims.push_back(1);
    }
    return dims;
}

namespace {

// A new record, counted on this thread: its storage zero-filled, or a copy of source's parts when
// there is a source (of the same class, dims and complexity).
HostRecord* newRecord(int classId, std::vector<int> dims, bool isComplex,
                      const HostRecord* source) {
    const std::size_t elementSize = elementSizeOf(classId);
    if (elementSize == 0) {
        throw HostFailure("standin:badArgument", "unknown class id " + std::to_string(classId));
    }
    auto record = std::make_unique<HostRecord>();
    record->dims = normalizeDims(std::move(dims));
    record->classId = classId;
    record->elementSize = elementSize;
    record->numElements = elementCount(record->dims);
    const std::size_t bytes = checkedByteCount(record->numElements, elementSize);
    if (source != nullptr) {
        // The copy fills every byte: one pass, with no zero fill before it.
        record->realStorage = ByteStorage(source->realStorage.get(), bytes);
        if (isComplex) {
            record->imagStorage = ByteStorage(source->imagStorage.get(), bytes);
        }
    } else {
        record->realStorage = ByteStorage(bytes);
        if (isComplex) {
            record->imagStorage = ByteStorage(bytes);
        }
    }

    ovArray& view = record->view;
    view.numDims = static_cast<std::int32_t>(record->dims.size());
    view.flags = isComplex ? ovComplexFlag : 0U;
    // Non-double classes hand out their raw storage through the double pointer, as the host does:
    // a plug-in that reads it as doubles without checking the class reads the wrong bytes.
    view.realData = reinterpret_cast<double*>(record->realStorage.get());
    view.imagData = reinterpret_cast<double*>(record->imagStorage.get());

    record->home = &ArrayCounter::ofThisThread();
    record->tag = liveTag;
    record->home->countOn();
    return record.release();
}

}  // namespace

HostRecord* createRecord(int classId, std::vector<int> dims, bool isComplex) {
    return newRecord(classId, std::move(dims), isComplex, nullptr);
}

HostRecord* createRecordWithoutStorage(std::vector<int> dims) {
    std::vector<int> extents = normalizeDims(std::move(dims));
    const std::size_t count = elementCount(extents);
    HostRecord* record = createRecord(static_cast<int>(ArrayClass::doubleClass), {0, 0}, false);
    record->view.numDims = static_cast<std::int32_t>(extents.size());
    record->dims = std::move(extents);
    record->numElements = count;
    record->hasStorage = false;
    return record;
}

HostRecord* duplicateRecord(const HostRecord& source) {
    if (!source.hasStorage) {
        throw HostFailure("standin:badArgument", "an array without element storage has no copy");
    }
    const bool hasImag = source.view.imagData != nullptr;
    HostRecord* copy = newRecord(source.classId, source.dims, hasImag, &source);
    copy->view.flags = source.view.flags;
    return copy;
}

void destroyRecord(HostRecord* record) {
    if (record == nullptr) {
        return;
    }
    record->tag = 0;
    record->home->countOff();
    delete record;
}

HostRecord& recordOf(const ovArray* array) {
    // The plug-in only ever holds pointers to the view, which is the record's first member.
    auto* record = reinterpret_cast<HostRecord*>(const_cast<ovArray*>(array));
    if (record == nullptr || record->tag != liveTag) {
        throw HostFailure("standin:badArray", array == nullptr
                                                  ? "a null array was passed to the host"
                                                  : "the pointer passed is not a live host array");
    }
    return *record;
}

std::size_t liveRecordsOnThisThread() {
    return ArrayCounter::ofThisThread().live();
}

}  // namespace standin::detail
