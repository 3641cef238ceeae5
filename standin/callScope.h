// The per-thread call scope of the stand-in host and its block allocator.
//
// Every thread has its own block registry and at most one running call scope, so plug-in calls on
// different threads share no state. A block is freed on the thread that allocated it. The working
// lists of a call (the arrays it made, its blocks, the outputs it keeps) belong to the thread and
// are reused from call to call, so a call allocates nothing for its own bookkeeping once they have
// grown to its needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "arrayRecord.h"
#include "standinHost.h"

namespace standin::detail {

// Counts one host operation against the running call on this thread, if any, and throws the
// injected HostFailure when this is the operation asked to fail. Every array-library function but
// ovFree calls it first.
void beginOperation();
// Counts an ovFree as a host operation that never fails by injection: releasing memory cannot fail
// for want of resources, and plug-ins free in destructors, where a throw would end the process.
// An injection aimed at a release is spent on it without effect.
void beginRelease();

// A zero-filled block of count x elementSize bytes, registered on this thread and, inside a call,
// with the call. Count 0 still gives a unique non-null block. Throws
// HostFailure("standin:outOfMemory") when the size overflows or cannot be met.
void* allocateBlock(std::size_t count, std::size_t elementSize);
// Frees a live block of this thread; null is ignored. Throws HostFailure("standin:badFree") for a
// pointer that is not a live block of this thread.
void freeBlock(void* block);
std::size_t liveBlocksOnThisThread();

// Hands a record made by an array-library function to the running call on this thread, which
// destroys it at the end unless the call returns it. Outside a call the caller keeps it.
void adoptRecord(HostRecord* record);

// The thread's failure injection for its next call scope.
void setPendingFailure(std::size_t operation);

struct ThreadState;

// One plug-in call on this thread (calls do not nest). While it is alive, the array-library
// functions count their operations, blocks and arrays against it. finish() settles the call: it
// frees the blocks the plug-in left, keeps the arrays named in the requested output slots and
// destroys every other array the call created.
class CallScope {
public:
    CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope();

    // Counts an operation; one that may fail throws when it is the injected one.
    void countOperation(bool mayFail) {
        ++accounting_.hostOperations;
        if (mayFail && accounting_.hostOperations == failAt_) {
            failByInjection();
        }
    }
    void noteBlockAllocated();
    void noteBlockFreed(std::size_t bytes);
    void adopt(HostRecord* record);
    std::uint64_t id() const { return id_; }
    ThreadState& threadState() const { return *state_; }

    // Settles the call. With error unset, the first numOutputs slots must each hold a distinct
    // array this call created; every slot is checked and a violation becomes the error. Returns
    // the records handed to the caller, in slot order (empty when the call failed); the list is
    // the thread's and stays valid until its next call scope starts.
    std::span<HostRecord* const> finish(std::span<ovArray* const> slots, std::size_t numOutputs,
                                        std::optional<CallError>& error);
    // What the call did, moved out: call once, after finish().
    CallAccounting takeAccounting() { return std::move(accounting_); }

private:
    [[noreturn]] void failByInjection() const;
    void reclaimBlocks();
    void reclaimArrays();

    ThreadState* state_ = nullptr;
    std::uint64_t id_ = 0;
    std::size_t failAt_ = 0;
    bool finished_ = false;
    CallAccounting accounting_;
};

}  // namespace standin::detail
