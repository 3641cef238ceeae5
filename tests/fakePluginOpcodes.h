// The instruction set of the fake plug-in (fakePlugin.cpp). A program is a real double array of
// instructions, each an opcode followed by its operands. A guard frees its block in a destructor,
// so a test must not make that ovFree the injected failure: a throw out of a destructor terminates.
#pragma once

namespace fake {

enum Opcode : int {
    allocate = 1,         // bytes: ovCalloc(bytes, 1), kept in the block list
    release = 2,          // index: ovFree of the block list's entry
    scalar = 3,           // slot, value: ovCreateDoubleScalar into the slot; slot -1 drops it
    duplicate = 4,        // slot, input: ovDuplicateArray of an input into the slot
    passInput = 5,        // slot, input: the input's own handle into the slot
    raiseError = 6,       // ovRaiseError("fake:raised", "raised on request")
    throwStandard = 7,    // throws std::runtime_error("fake plug-in bug")
    throwOther = 8,       // throws an int
    guardedAllocate = 9,  // bytes: a block a guard frees when the plug-in returns or unwinds
    repeatSlot = 10,      // slot, from: the handle already in slot `from` again in `slot`
    releaseNull = 11,     // ovFree(nullptr)
};

}  // namespace fake
