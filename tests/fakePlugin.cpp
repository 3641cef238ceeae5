// A plug-in for testing the stand-in host's call scope. Its first input is a program (see
// fakePluginOpcodes.h), which it runs in order against the host's array library.
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <vector>

#include "arrayLibrary.h"
#include "entryPoint.h"
#include "fakePluginOpcodes.h"

namespace {

using namespace fake;

// Frees its block in its destructor, so a host failure that unwinds the plug-in frees it too.
class BlockGuard {
public:
    explicit BlockGuard(void* block) : block_(block) {}
    // A second guard for the same block would pass one pointer to ovFree twice, so copying is
    // ruled out. With no move constructor declared, a guard cannot be moved either.
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;
    ~BlockGuard() { ovFree(block_); }

private:
    void* block_;
};

// A cursor over the program array's real data, which it reads in place, so the array must outlive
// it. {3, 0, 2.5} is read as the opcode scalar, slot 0 and value 2.5.
class Program {
public:
    explicit Program(const ovArray* source)
        : values_(source->realData), size_(ovGetNumberOfElements(source)) {}
    bool done() const { return next_ >= size_; }
    int nextInt() { return static_cast<int>(nextValue()); }
    double nextValue() {
        if (done()) {
            ovRaiseError("fake:program", "an instruction lacks an operand");
        }
        return values_[next_++];
    }

private:
    const double* values_;
    std::size_t size_;
    std::size_t next_ = 0;
};

// A negative slot stores nothing, which leaves the array's handle out of the outputs although the
// array has been created by then.
void place(ovArray* outputs[], int slot, ovArray* array) {
    if (slot >= 0) {
        outputs[slot] = array;
    }
}

}  // namespace

extern "C" OV_PLUGIN_API void plgFunction(int /*numOutputs*/, ovArray* outputs[], int numInputs,
                                          const ovArray* inputs[]) {
    if (numInputs < 1) {
        ovRaiseError("fake:noProgram", "the first input is the program");
    }
    Program program(inputs[0]);
    // Plain pointers: the vector's end frees none of these blocks, so those without a release
    // instruction are still allocated when the plug-in returns. An entry stays in place after its
    // release, which keeps later indices valid.
    std::vector<void*> blocks;
    // A deque builds guards in place and does not relocate them as it grows; a vector would need
    // them movable.
    std::deque<BlockGuard> guards;
    while (!program.done()) {
        switch (program.nextInt()) {
            case allocate:
                blocks.push_back(ovCalloc(static_cast<std::size_t>(program.nextInt()), 1));
                break;
            case release:
                // An index outside the list makes at() throw std::out_of_range, a standard
                // exception and not a host error.
                ovFree(blocks.at(static_cast<std::size_t>(program.nextInt())));
                break;
            case scalar: {
                // The slot is read in a statement of its own because C++ leaves the order of
                // evaluating call arguments open: two reads within one call could take the
                // operands in swapped order.
                const int slot = program.nextInt();
                place(outputs, slot, ovCreateDoubleScalar(program.nextValue()));
                break;
            }
            case duplicate: {
                const int slot = program.nextInt();
                place(outputs, slot, ovDuplicateArray(inputs[program.nextInt()]));
                break;
            }
            case passInput: {
                const int slot = program.nextInt();
                place(outputs, slot, const_cast<ovArray*>(inputs[program.nextInt()]));
                break;
            }
            case raiseError:
                ovRaiseError("fake:raised", "raised on request");
            case throwStandard:
                throw std::runtime_error("fake plug-in bug");
            case throwOther:
                throw 42;
            case guardedAllocate:
                guards.emplace_back(ovCalloc(static_cast<std::size_t>(program.nextInt()), 1));
                break;
            case repeatSlot: {
                const int slot = program.nextInt();
                // The two slots then share one handle, so an earlier instruction has to have
                // filled the source slot.
                place(outputs, slot, outputs[program.nextInt()]);
                break;
            }
            case releaseNull:
                ovFree(nullptr);
                break;
            default:
                ovRaiseError("fake:program", "unknown opcode");
        }
    }
}
