#include "callScope.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "perThread.h"

namespace standin::detail {

namespace {

struct BlockInfo {
    std::size_t bytes = 0;
    std::uint64_t callId = 0;  // the call that allocated it; 0 outside any call
};

struct ThreadState {
    std::unordered_map<void*, BlockInfo> blocks;
    CallScope* scope = nullptr;
    std::size_t pendingFailure = 0;
    std::uint64_t nextCallId = 1;
};

ThreadState& threadState() {
    return perThread<ThreadState>();
}

}  // namespace

void beginOperation() {
    if (CallScope* scope = threadState().scope) {
        scope->countOperation(true);
    }
}

void beginRelease() {
    if (CallScope* scope = threadState().scope) {
        scope->countOperation(false);
    }
}

void* allocateBlock(std::size_t count, std::size_t elementSize) {
    const std::size_t bytes = checkedByteCount(count, elementSize);
    // calloc leaves large zero blocks to fresh pages instead of clearing them; one byte for an
    // empty request keeps every block unique and non-null on every C library.
    void* block = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (block == nullptr) {
        throw HostFailure("standin:outOfMemory",
                          "cannot allocate a block of " + std::to_string(bytes) + " bytes");
    }
    ThreadState& state = threadState();
    try {
        state.blocks.emplace(block, BlockInfo{bytes, state.scope ? state.scope->id() : 0});
    } catch (const std::bad_alloc&) {
        std::free(block);
        throw HostFailure("standin:outOfMemory", "cannot register a new block");
    }
    if (state.scope != nullptr) {
        state.scope->noteBlockAllocated();
    }
    return block;
}

void freeBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    ThreadState& state = threadState();
    const auto found = state.blocks.find(block);
    if (found == state.blocks.end()) {
        throw HostFailure("standin:badFree",
                          "the pointer freed is not a live block allocated on this thread");
    }
    const std::size_t bytes = found->second.bytes;
    state.blocks.erase(found);
    std::free(block);
    if (state.scope != nullptr) {
        state.scope->noteBlockFreed(bytes);
    }
}

std::size_t liveBlocksOnThisThread() {
    return threadState().blocks.size();
}

void adoptRecord(HostRecord* record) {
    if (CallScope* scope = threadState().scope) {
        scope->adopt(record);
    }
}

void setPendingFailure(std::size_t operation) {
    threadState().pendingFailure = operation;
}

CallScope::CallScope() {
    ThreadState& state = threadState();
    if (state.scope != nullptr) {
        throw std::logic_error("plug-in calls on one thread do not nest");
    }
    id_ = state.nextCallId++;
    failAt_ = std::exchange(state.pendingFailure, 0);
    state.scope = this;
}

CallScope::~CallScope() {
    if (!finished_) {
        reclaimArrays();
        reclaimBlocks();
    }
    threadState().scope = nullptr;
}

void CallScope::countOperation(bool mayFail) {
    ++accounting_.hostOperations;
    if (mayFail && accounting_.hostOperations == failAt_) {
        throw HostFailure("standin:injectedFailure",
                          "host operation " + std::to_string(failAt_) + " failed by injection");
    }
}

void CallScope::noteBlockAllocated() {
    ++accounting_.blocksAllocated;
}

void CallScope::noteBlockFreed(std::size_t bytes) {
    ++accounting_.blocksFreedByPlugin;
    accounting_.freedBlockSizes.push_back(bytes);
}

void CallScope::adopt(HostRecord* record) {
    try {
        created_.push_back(record);
    } catch (const std::bad_alloc&) {
        destroyRecord(record);
        throw HostFailure("standin:outOfMemory", "cannot register a new array");
    }
    ++accounting_.arraysCreated;
}

std::vector<HostRecord*> CallScope::finish(std::span<ovArray* const> slots, std::size_t numOutputs,
                                           std::optional<CallError>& error) {
    // Which created array each slot holds; the slots are only read when the call returned, as a
    // failed call may have left anything in them.
    std::vector<HostRecord*> kept;
    if (!error) {
        std::vector<bool> claimed(created_.size(), false);
        for (std::size_t slot = 0; slot < slots.size() && !error; ++slot) {
            ovArray* const held = slots[slot];
            if (held == nullptr) {
                if (slot < numOutputs) {
                    error = CallError{"standin:missingOutput",
                                      "output " + std::to_string(slot) + " was not assigned"};
                }
                continue;
            }
            const auto found = std::find_if(created_.begin(), created_.end(),
                                            [held](HostRecord* r) { return &r->view == held; });
            if (found == created_.end()) {
                error =
                    CallError{"standin:badOutput", "output slot " + std::to_string(slot) +
                                                       " holds an array this call did not create"};
            } else if (claimed[static_cast<std::size_t>(found - created_.begin())]) {
                error = CallError{"standin:badOutput", "output slot " + std::to_string(slot) +
                                                           " repeats an array of another slot"};
            } else {
                claimed[static_cast<std::size_t>(found - created_.begin())] = true;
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
    std::erase_if(created_, [&kept](HostRecord* r) {
        return std::find(kept.begin(), kept.end(), r) != kept.end();
    });
    reclaimArrays();
    reclaimBlocks();
    finished_ = true;
    return kept;
}

void CallScope::reclaimBlocks() {
    ThreadState& state = threadState();
    for (auto it = state.blocks.begin(); it != state.blocks.end();) {
        if (it->second.callId == id_) {
            std::free(it->first);
            it = state.blocks.erase(it);
            ++accounting_.blocksReclaimed;
        } else {
            ++it;
        }
    }
    accounting_.liveBlocksAfter = state.blocks.size();
}

void CallScope::reclaimArrays() {
    for (HostRecord* record : created_) {
        destroyRecord(record);
        ++accounting_.arraysReclaimed;
    }
    created_.clear();
}

}  // namespace standin::detail
