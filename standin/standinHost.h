// The stand-in host: a small host of foldfir's own that implements the host's array library on
// records with the host's layout, loads plug-ins and calls them inside a call scope.
//
// A call scope (one per thread) tracks every block from ovCalloc and every array created during the
// call. When the call returns it reclaims the blocks the plug-in did not free and the arrays it
// made and did not return in a requested output slot. A host failure inside the call (a failed
// allocation, ovRaiseError, an injected failure) unwinds the plug-in's frames as a HostFailure and
// is caught at the call boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovArray.h"

namespace standin {

// Class identifiers of the stand-in host's arrays.
enum class ArrayClass : int {
    logical = 3,
    character = 4,
    doubleClass = ovDoubleClass,
    singleClass = ovSingleClass,
    int8 = 8,
    uint8 = 9,
    int16 = 10,
    uint16 = 11,
    int32 = 12,
    uint32 = 13,
    int64 = 14,
    uint64 = 15,
};

// The exception a host failure unwinds the plug-in's frames with. Plug-ins never catch it.
class HostFailure : public std::runtime_error {
public:
    HostFailure(std::string identifier, std::string message);
    const std::string& identifier() const { return identifier_; }
    const std::string& message() const { return message_; }

private:
    std::string identifier_;
    std::string message_;
};

// An array owned by the host program, outside any call. Move-only; releasing it frees the record.
// The product of the extents (1 for none), or nothing when one is negative or the product does
// not fit in a size_t. An array's element count is that of its dimensions, and a block's channel
// count that of its dimensions after the first.
inline std::optional<std::size_t> extentProduct(std::span<const int> extents) {
    std::size_t product = 1;
    for (const int extent : extents) {
        if (extent < 0 ||
            __builtin_mul_overflow(product, static_cast<std::size_t>(extent), &product)) {
            return std::nullopt;
        }
    }
    return product;
}

class Array {
public:
    // A real double array; values.size() must equal the product of dims.
    static Array real(std::vector<int> dims, std::span<const double> values);
    // A complex double array; both parts have the product of dims elements.
    static Array complex(std::vector<int> dims, std::span<const double> re,
                         std::span<const double> im);
    // The same for single-precision arrays, whose elements are floats.
    static Array realSingle(std::vector<int> dims, std::span<const float> values);
    static Array complexSingle(std::vector<int> dims, std::span<const float> re,
                               std::span<const float> im);
    // An array of any class with zero-filled data of that class's element size; complex when asked.
    static Array ofClass(ArrayClass arrayClass, std::vector<int> dims, bool isComplex = false);
    // A complex double array whose complex flag is set but whose imaginary pointer is null.
    static Array complexFlagWithoutImag(std::vector<int> dims, std::span<const double> re);
    // For tests of size checks only: a real double array that reports dims (any number of
    // elements, 2^31 and more included) but holds no element storage; its data pointer is an
    // empty block, so any read of an element is out of bounds. A call may pass it only where the
    // plug-in must not read its elements. real() refuses it and ovDuplicateArray fails on it.
    static Array withoutStorage(std::vector<int> dims);

    Array(Array&&) noexcept;
    Array& operator=(Array&&) noexcept;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array();

    ovArray* get() const { return record_; }
    std::vector<int> dims() const;
    std::size_t numElements() const;
    int classId() const;
    // Bytes per element of one part (8 for double, 2 for int16, ...).
    std::size_t elementSize() const;
    // Complex flag set and imaginary data present.
    bool isComplex() const;
    // The real parts as doubles (double arrays only).
    std::vector<double> real() const;
    // The imaginary parts; empty for a real array.
    std::vector<double> imag() const;
    // The same as floats (single arrays only).
    std::vector<float> realFloats() const;
    std::vector<float> imagFloats() const;

    // Takes ownership of a record made by the host.
    explicit Array(ovArray* record);

private:
    ovArray* record_ = nullptr;
};

// What one call did with the host's memory.
struct CallAccounting {
    std::size_t hostOperations = 0;       // array-library calls the plug-in made
    std::size_t blocksAllocated = 0;      // ovCalloc blocks handed out
    std::size_t blocksFreedByPlugin = 0;  // ovFree calls on live blocks
    std::size_t blocksReclaimed = 0;      // blocks the call scope freed at the end
    std::size_t arraysCreated = 0;        // arrays created during the call
    std::size_t arraysReclaimed = 0;      // arrays the call scope destroyed at the end
    std::size_t liveBlocksAfter = 0;      // blocks still allocated on this thread after the call
    // Byte sizes of the blocks the plug-in freed, in order.
    std::vector<std::size_t> freedBlockSizes;
};

struct CallError {
    std::string identifier;
    std::string message;
};

struct CallResult {
    std::vector<Array> outputs;      // the requested output slots, in order
    std::optional<CallError> error;  // set when the call was unwound
    CallAccounting accounting;
    bool ok() const { return !error.has_value(); }
};

// A loaded plug-in. Unloads on destruction.
class Plugin {
public:
    // Loads the library at path and finds plgFunction; throws std::runtime_error on failure.
    static Plugin load(const std::string& path);

    Plugin(Plugin&&) noexcept;
    Plugin& operator=(Plugin&&) noexcept;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

    // Calls plgFunction in a call scope of this thread. The slot array always has room for at least
    // three handles; only the first numOutputs slots are returned, whatever else is filled is
    // reclaimed.
    CallResult call(int numOutputs, std::span<const ovArray* const> inputs) const;
    CallResult call(int numOutputs, std::span<const Array* const> inputs) const;

private:
    using EntryPoint = void (*)(int, ovArray*[], int, const ovArray*[]);
    Plugin(void* handle, EntryPoint entry);
    void* handle_ = nullptr;
    EntryPoint entry_ = nullptr;
};

// Makes the k-th host operation (counted from 1) of the next call on this thread fail with the
// identifier "standin:injectedFailure"; 0 clears it. An ovFree counts as an operation but never
// fails: when the k-th operation is a release, the call runs on unfailed.
void failNextCallAt(std::size_t operation);

// Blocks from ovCalloc that are allocated on this thread right now, inside or outside a call.
std::size_t liveBlocks();
// Arrays alive on this thread right now, owned by Array handles or a running call. An array counts
// on the thread that created it, wherever it is destroyed.
std::size_t liveArrays();

// The plug-in for tests and tools to load. A non-empty FOLDFIR_PLUGIN environment variable names
// it; else it is found relative to the folder of this stand-in host's own library file, so that a
// build tree or an install prefix still works after a move: the installed plug-in where
// cmake --install puts it (lib/foldfir/foldfir.so for lib/libovhost.so, lib/foldfir/foldfir.dll for
// bin/ovhost.dll) when that file exists, else the build's plug-in (gateway/ of the build tree).
std::string defaultPluginPath();

}  // namespace standin
