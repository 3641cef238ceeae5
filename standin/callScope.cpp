#include "callScope.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "perThread.h"
#include "zeroedMemory.h"

namespace standin::detail {

namespace {

// The live blocks of one thread by address: open addressing with linear probing in a power-of-two
// table kept at most half full. Registering, finding and releasing a block allocate nothing once
// the table has grown to the thread's needs.
class BlockRegistry {
public:
    struct Entry {
        void* block = nullptr;  // null marks a free slot
        std::size_t bytes = 0;
        std::uint64_t callId = 0;  // the call that allocated it; 0 outside any call
    };
    static constexpr std::size_t none = ~std::size_t{0};

    std::size_t size() const { return size_; }

    // Throws std::bad_alloc, leaving the registry as it was, when the table cannot grow.
    void insert(const Entry& entry) {
        if (2 * (size_ + 1) > slots_.size()) {
            grow();
        }
        place(entry);
        ++size_;
    }

    // The slot of a live block, or none.
    std::size_t find(const void* block) const {
        if (size_ == 0) {
            return none;
        }
        for (std::size_t slot = home(block); slots_[slot].block != nullptr; slot = next(slot)) {
            if (slots_[slot].block == block) {
                return slot;
            }
        }
        return none;
    }

    const Entry& at(std::size_t slot) const { return slots_[slot]; }

    // Empties a slot and moves the later entries of its run back where their probe path allows,
    // so that every entry stays reachable from its home slot without a gap.
    void eraseAt(std::size_t slot) {
        std::size_t hole = slot;
        for (std::size_t later = next(slot); slots_[later].block != nullptr; later = next(later)) {
            // The entry may fill the hole when the hole lies on its path from its home slot.
            if (distance(home(slots_[later].block), later) >= distance(hole, later)) {
                slots_[hole] = slots_[later];
                hole = later;
            }
        }
        slots_[hole] = Entry{};
        --size_;
    }

private:
    std::size_t next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
    std::size_t distance(std::size_t from, std::size_t to) const {
        return (to - from) & (slots_.size() - 1);
    }
    // Fibonacci hashing: the top bits of the address times 2^64 / golden ratio.
    std::size_t home(const void* block) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    void place(const Entry& entry) {
        std::size_t slot = home(entry.block);
        while (slots_[slot].block != nullptr) {
            slot = next(slot);
        }
        slots_[slot] = entry;
    }
    void grow() {
        constexpr std::size_t firstCapacity = 16;
        const std::size_t capacity = slots_.empty() ? firstCapacity : 2 * slots_.size();
        std::vector<Entry> previous = std::exchange(slots_, std::vector<Entry>(capacity));
        shift_ = static_cast<unsigned>(64 - std::countr_zero(capacity));
        for (const Entry& entry : previous) {
            if (entry.block != nullptr) {
                place(entry);
            }
        }
    }

    std::vector<Entry> slots_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace

struct ThreadState {
    BlockRegistry blocks;
    std::size_t pendingFailure = 0;
    std::uint64_t nextCallId = 1;
    // The running call's lists; each call scope leaves them empty for the next.
    std::vector<HostRecord*> created;  // arrays the call made and still holds
    std::vector<void*> callBlocks;     // blocks allocated during the call, freed since or not
    std::vector<HostRecord*> kept;     // what finish() hands to the caller
    std::vector<bool> claimed;         // which created arrays an output slot names
};

namespace {

// The call scope running on this thread. A plain pointer, constant-initialized, so the host
// operations find it without the guard of a per-thread object.
thread_local CallScope* runningScope = nullptr;

ThreadState& stateOfThisThread() {
    return perThread<ThreadState>();
}

// The thread's state, through the running call where there is one.
ThreadState& stateOfThisThread(CallScope* scope) {
    return scope != nullptr ? scope->threadState() : stateOfThisThread();
}

}  // namespace

void beginOperation() {
    if (CallScope* scope = runningScope) {
        scope->countOperation(true);
    }
}

void beginRelease() {
    if (CallScope* scope = runningScope) {
        scope->countOperation(false);
    }
}

void* allocateBlock(std::size_t count, std::size_t elementSize) {
    const std::size_t bytes = checkedByteCount(count, elementSize);
    void* block = zeroedBytes(bytes);
    if (block == nullptr) {
        throw HostFailure("standin:outOfMemory",
                          "cannot allocate a block of " + std::to_string(bytes) + " bytes");
    }
    CallScope* scope = runningScope;
    ThreadState& state = stateOfThisThread(scope);
    try {
        if (scope != nullptr && state.callBlocks.size() == state.callBlocks.capacity()) {
            constexpr std::size_t firstCapacity = 8;
            state.callBlocks.reserve(std::max(firstCapacity, 2 * state.callBlocks.capacity()));
        }
        state.blocks.insert({block, bytes, scope != nullptr ? scope->id() : 0});
    } catch (const std::bad_alloc&) {
        releaseZeroedBytes(block, bytes);
        throw HostFailure("standin:outOfMemory", "cannot register a new block");
    }
    if (scope != nullptr) {
        state.callBlocks.push_back(block);  // within the capacity reserved above
        scope->noteBlockAllocated();
    }
    return block;
}

void freeBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    CallScope* scope = runningScope;
    ThreadState& state = stateOfThisThread(scope);
    const std::size_t slot = state.blocks.find(block);
    if (slot == BlockRegistry::none) {
        throw HostFailure("standin:badFree",
                          "the pointer freed is not a live block allocated on this thread");
    }
    const std::size_t bytes = state.blocks.at(slot).bytes;
    state.blocks.eraseAt(slot);
    releaseZeroedBytes(block, bytes);
    if (scope != nullptr) {
        scope->noteBlockFreed(bytes);
    }
}

std::size_t liveBlocksOnThisThread() {
    return stateOfThisThread().blocks.size();
}

void adoptRecord(HostRecord* record) {
    if (CallScope* scope = runningScope) {
        scope->adopt(record);
    }
}

void setPendingFailure(std::size_t operation) {
    stateOfThisThread().pendingFailure = operation;
}

CallScope::CallScope() {
    if (runningScope != nullptr) {
        throw std::logic_error("plug-in calls on one thread do not nest");
    }
    ThreadState& state = stateOfThisThread();
    state_ = &state;
    id_ = state.nextCallId++;
    failAt_ = std::exchange(state.pendingFailure, 0);
    runningScope = this;
}

CallScope::~CallScope() {
    if (!finished_) {
        reclaimArrays();
        reclaimBlocks();
    }
    runningScope = nullptr;
}

void CallScope::failByInjection() const {
    throw HostFailure("standin:injectedFailure",
                      "host operation " + std::to_string(failAt_) + " failed by injection");
}

void CallScope::noteBlockAllocated() {
    ++accounting_.blocksAllocated;
}

void CallScope::noteBlockFreed(std::size_t bytes) {
    ++accounting_.blocksFreedByPlugin;
    std::vector<std::size_t>& sizes = accounting_.freedBlockSizes;
    if (sizes.capacity() == 0) {
        // Room for the few blocks a call usually frees at once, not one growth step per block.
        constexpr std::size_t usualFrees = 8;
        sizes.reserve(usualFrees);
    }
    sizes.push_back(bytes);
}

void CallScope::adopt(HostRecord* record) {
    try {
        state_->created.push_back(record);
    } catch (const std::bad_alloc&) {
        destroyRecord(record);
        throw HostFailure("standin:outOfMemory", "cannot register a new array");
    }
    ++accounting_.arraysCreated;
}

std::span<HostRecord* const> CallScope::finish(std::span<ovArray* const> slots,
                                               std::size_t numOutputs,
                                               std::optional<CallError>& error) {
    std::vector<HostRecord*>& created = state_->created;
    std::vector<HostRecord*>& kept = state_->kept;
    kept.clear();
    // Which created array each slot holds; the slots are only read when the call returned, as a
    // failed call may have left anything in them.
    if (!error) {
        std::vector<bool>& claimed = state_->claimed;
        claimed.assign(created.size(), false);
        for (std::size_t slot = 0; slot < slots.size() && !error; ++slot) {
            ovArray* const held = slots[slot];
            if (held == nullptr) {
                if (slot < numOutputs) {
                    error = CallError{"standin:missingOutput",
                                      "output " + std::to_string(slot) + " was not assigned"};
                }
                continue;
            }
            const auto found = std::find_if(created.begin(), created.end(),
                                            [held](HostRecord* r) { return &r->view == held; });
            if (found == created.end()) {
                error =
                    CallError{"standin:badOutput", "output slot " + std::to_string(slot) +
                                                       " holds an array this call did not create"};
            } else if (claimed[static_cast<std::size_t>(found - created.begin())]) {
                error = CallError{"standin:badOutput", "output slot " + std::to_string(slot) +
                                                           " repeats an array of another slot"};
            } else {
                claimed[static_cast<std::size_t>(found - created.begin())] = true;
                if (slot < numOutputs) {
                    kept.push_back(*found);
                }
            }
        }
        if (error) {
            kept.clear();
        }
    }

    // From here on nothing throws: every created array is either handed to the caller or freed.
    std::erase_if(created, [&kept](HostRecord* r) {
        return std::find(kept.begin(), kept.end(), r) != kept.end();
    });
    reclaimArrays();
    reclaimBlocks();
    finished_ = true;
    return kept;
}

void CallScope::reclaimBlocks() {
    ThreadState& state = *state_;
    // Only the blocks this call allocated can be this call's; those it freed are gone already.
    for (void* block : state.callBlocks) {
        const std::size_t slot = state.blocks.find(block);
        if (slot != BlockRegistry::none && state.blocks.at(slot).callId == id_) {
            releaseZeroedBytes(block, state.blocks.at(slot).bytes);
            state.blocks.eraseAt(slot);
            ++accounting_.blocksReclaimed;
        }
    }
    state.callBlocks.clear();
    accounting_.liveBlocksAfter = state.blocks.size();
}

void CallScope::reclaimArrays() {
    std::vector<HostRecord*>& created = state_->created;
    for (HostRecord* record : created) {
        destroyRecord(record);
        ++accounting_.arraysReclaimed;
    }
    created.clear();
}

}  // namespace standin::detail
