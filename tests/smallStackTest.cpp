// Calls on a host thread with a small stack: hosts run plug-ins on worker threads whose stacks may
// be as small as 64 KiB, and a call may use at most 16 KiB of it; the rest of its scratch is heap
// memory of its own. Every variant through the stand-in host, and every kernel target alone,
// runs on a thread of 64 KiB with shapes whose windows are copied into the scratch, and must give
// the reference's bits. The stack below the calling frame is painted first, so that the deepest
// byte a call touched shows how much of the stack it used. Without heap for the scratch the
// kernels give the same bits on the register walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>

#include <climits>
#endif

#include "fakePluginOpcodes.h"
#include "kernelRuns.h"
#include "kernelTargets.h"
#include "pluginCalls.h"
#include "referenceFilter.h"
#include "seededProblems.h"
#include "standinHost.h"

namespace {

// Over-aligned allocations of this program, which only the kernels' lane scratch makes: how many
// are live, how many were refused, and whether to refuse them.
std::atomic<long> liveAlignedBlocks{0};
std::atomic<long> refusedAlignedBlocks{0};
std::atomic<bool> refuseAlignedBlocks{false};

}  // namespace

void* operator new(std::size_t bytes, std::align_val_t alignment) {
    if (refuseAlignedBlocks.load()) {
        ++refusedAlignedBlocks;
        throw std::bad_alloc();
    }
    const auto align = static_cast<std::size_t>(alignment);
#if defined(_WIN32)
    void* block = _aligned_malloc(bytes, align);
#else
    void* block = std::aligned_alloc(align, (bytes + align - 1) / align * align);
#endif
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveAlignedBlocks;
    return block;
}

void operator delete(void* block, std::align_val_t /*alignment*/) noexcept {
    if (block == nullptr) {
        return;
    }
    --liveAlignedBlocks;
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

void operator delete(void* block, std::size_t /*bytes*/, std::align_val_t alignment) noexcept {
    operator delete(block, alignment);
}

namespace {

using standin::CallResult;
using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::KernelRun;
using testing_support::OperandMix;
using testing_support::operandMixes;
using testing_support::SeededBits;
using testing_support::Variant;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' frames are larger than the shipped ones and their shadow memory makes the painted
// stack unreadable once a frame is gone: the calls run on a larger stack and are not measured.
constexpr bool measured = false;
constexpr std::size_t threadStackBytes = std::size_t{1} << 20;
#else
constexpr bool measured = true;
constexpr std::size_t threadStackBytes = std::size_t{64} * 1024;
#endif

// What a call may use of its thread's stack.
constexpr std::size_t callStackBudget = std::size_t{16} * 1024;

// The stack painted below the measuring frame: more than a call may use, less than a thread of
// threadStackBytes has left below the thread's start and the test's frames.
constexpr std::size_t paintedBytes = std::size_t{40} * 1024;
constexpr std::uint64_t paintWord = 0x5AA5'C33C'96E1'0FF0ULL;

// Fills paintedBytes of the stack just below the caller's frame with paintWord; lowest gets the
// lowest address filled.
[[gnu::noinline]] void paintStack(std::uintptr_t& lowest) {
    std::uint64_t area[paintedBytes / sizeof(std::uint64_t)];
    for (std::uint64_t& word : area) {
        word = paintWord;
    }
    // The fill is what this function is for: the compiler must not drop it as a dead store.
    asm volatile("" : : "r"(area) : "memory");
    lowest = reinterpret_cast<std::uintptr_t>(area);
}

// The most stack, in bytes below this function's frame, that f used; paintedBytes or more when it
// went beyond the painted part. 0 where the build is not measured.
template <class F>
[[gnu::noinline]] std::size_t deepestStackOf(const F& f) {
    std::uintptr_t lowest = 0;
    if (measured) {
        paintStack(lowest);
    }
    const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    f();
    if (!measured) {
        return 0;
    }
    // Read as plain words through an address: the painted frame is gone, the stack is still there.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* words = reinterpret_cast<const volatile std::uint64_t*>(lowest);
    std::size_t untouched = 0;
    while (untouched < paintedBytes / sizeof(std::uint64_t) && words[untouched] == paintWord) {
        ++untouched;
    }
    return static_cast<std::size_t>(top - (lowest + untouched * sizeof(std::uint64_t)));
}

// A thread with a stack of threadStackBytes, as a host's worker thread may have, that runs a list
// of bodies one after another and measures each (deepestStackOf). The system may give the thread
// more stack than was asked: wine gives every thread at least 1 MiB, and there a call that needs
// too much does not fault, but its depth still shows.
class SmallStackThread {
public:
    // The deepest each body went, in their order.
    std::vector<std::size_t> deepest(const std::vector<std::function<void()>>& bodies) {
        bodies_ = &bodies;
        depths_.assign(bodies.size(), 0);
#if defined(_WIN32)
        // Without STACK_SIZE_PARAM_IS_A_RESERVATION the size is what is committed at the start and
        // the stack may grow up to the program's default reserve.
        HANDLE thread = CreateThread(nullptr, threadStackBytes, &SmallStackThread::entry, this,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        EXPECT_NE(thread, nullptr) << "CreateThread failed: " << GetLastError();
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
#else
        pthread_attr_t attributes;
        EXPECT_EQ(pthread_attr_init(&attributes), 0);
        const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        void* ownStack = MAP_FAILED;
        const std::size_t ownBytes = (least + 0xffff) & ~std::size_t{0xffff};
        if (threadStackBytes >= least) {
            EXPECT_EQ(pthread_attr_setstacksize(&attributes, threadStackBytes), 0);
        } else {
            // Below the least stack the system gives a thread (128 KiB on AArch64): a stack of
            // that size whose part below threadStackBytes is made inaccessible, as a guard page is.
            ownStack = mmap(nullptr, ownBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            EXPECT_NE(ownStack, MAP_FAILED);
            guardBytes_ = ownBytes - threadStackBytes;
            EXPECT_EQ(mprotect(ownStack, guardBytes_, PROT_NONE), 0);
            EXPECT_EQ(pthread_attr_setstack(&attributes, ownStack, ownBytes), 0);
        }
        pthread_t thread{};
        const int created = pthread_create(&thread, &attributes, &SmallStackThread::entry, this);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(created, 0);
        if (created == 0) {
            pthread_join(thread, nullptr);
        }
        if (ownStack != MAP_FAILED) {
            munmap(ownStack, ownBytes);
        }
#endif
        return depths_;
    }

    // The size of the stack the thread had.
    std::size_t stackBytes() const {
        return stackBytes_;
    }

private:
    void runBodies() {
        for (std::size_t b = 0; b < bodies_->size(); ++b) {
            depths_[b] = deepestStackOf((*bodies_)[b]);
        }
    }

#if defined(_WIN32)
    static DWORD WINAPI entry(LPVOID self) {
        auto& t = *static_cast<SmallStackThread*>(self);
        // From the reservation's base to the top of the stack.
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        t.stackBytes_ = static_cast<std::size_t>(high - low);
        t.runBodies();
        return 0;
    }
#else
    static void* entry(void* self) {
        auto& t = *static_cast<SmallStackThread*>(self);
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* address = nullptr;
            pthread_attr_getstack(&attributes, &address, &t.stackBytes_);
            pthread_attr_destroy(&attributes);
            t.stackBytes_ -= t.guardBytes_;
        }
        t.runBodies();
        return nullptr;
    }
#endif

    const std::vector<std::function<void()>>* bodies_ = nullptr;
    std::vector<std::size_t> depths_;
    std::size_t stackBytes_ = 0;
    std::size_t guardBytes_ = 0;  // of the thread's stack, inaccessible
};

// Shapes whose lane windows are copied: the state's samples before the block always are, complex
// blocks always, several chunks of windows per channel at large N, shifted copies for real states
// with many pairs and outputs (N = 63, 255), and N = 2047, whose windows do not fit a complex
// state's scratch (the register walk) but fit a real one's. The tap sits where the windows wrap
// round the end of the state.
struct Shape {
    std::uint32_t numCoeffs;
    std::int32_t stateLength;
    std::uint32_t numSamples;
    std::uint32_t numChannels;
    std::int32_t tapIndex;
};
constexpr Shape shapes[] = {
    {5, 5, 1, 1, 0},
    {5, 5, 4, 1, 3},
    {5, 6, 300, 3, 5},
    {63, 61, 700, 2, 60},
    {63, 80, 2100, 1, 17},
    {255, 253, 1100, 3, 252},
    {1023, 1021, 1200, 2, 1},
    {1023, 1030, 600, 4, 1029},
    {2047, 2045, 700, 1, 2044},
};

std::string describe(const Shape& s) {
    std::ostringstream out;
    out << "N=" << s.numCoeffs << " L=" << s.stateLength << " M=" << s.numSamples
        << " channels=" << s.numChannels << " tap=" << s.tapIndex;
    return out.str();
}

FilterProblem problemOf(SeededBits& bits, Variant variant, const Shape& s) {
    return testing_support::randomProblem(bits, variant, s.numCoeffs, s.stateLength, s.numSamples,
                                          s.numChannels, s.tapIndex, {true});
}

void reportDepth(const std::string& what, std::size_t depth, std::size_t stackBytes) {
    std::cout << what << ": " << depth << " bytes of the stack below the calling frame, on a "
              << "thread with " << stackBytes << " bytes of stack\n";
}

// The deepest the stand-in host's own call path goes, for a call that returns and for one that
// raises an error: calls of the fake plug-in, which does little but call the host's array library
// (allocate, duplicate, make a scalar, free; raise).
struct HostPath {
    std::size_t returning;
    std::size_t raising;
};
HostPath hostCallPath() {
    const standin::Plugin fake = standin::Plugin::load(FAKE_PLUGIN_PATH);
    const standin::Array operand = standin::Array::real({3, 1}, std::vector<double>{1, 2, 3});
    const auto program = [](std::vector<double> code) {
        return standin::Array::real({static_cast<int>(code.size()), 1}, code);
    };
    const standin::Array work = program(
        {fake::allocate, 4096, fake::duplicate, 0, 1, fake::scalar, 1, 2.5, fake::release, 0});
    const standin::Array raise = program({fake::raiseError});
    const auto callOf = [&](const standin::Array& code) {
        return [&fake, &operand, &code] {
            const standin::Array* inputs[] = {&code, &operand};
            static_cast<void>(fake.call(2, inputs));
        };
    };
    const std::vector<std::size_t> depths =
        SmallStackThread().deepest({callOf(work), callOf(raise)});
    return {depths[0], depths[1]};
}

// Every variant through the plug-in: the checks, the staging, the kernel of the fastest
// target, the split among workers where the thread settings ask for it, and the outputs; and a
// refused call, which raises its error from inside the checks.
TEST(SmallStack, PluginCallsOfEveryVariantFitAHostThreadOf64KiB) {
    SeededBits bits(6464);
    struct Case {
        std::string name;
        Variant variant;
        testing_support::Operands operands;
        FilterResult want;
        CallResult got;
    };
    std::vector<Case> cases;
    for (const OperandMix& mix : operandMixes) {
        // One mix per variant: the one whose state is of the variant's kind.
        if (mix.states != (mix.variant != Variant::RRR)) {
            continue;
        }
        for (const Shape& shape : shapes) {
            const FilterProblem p = problemOf(bits, Variant::CCC, shape);
            cases.push_back({testing_support::mixName(mix) + " " + describe(shape),
                             mix.variant,
                             testing_support::operandsOf(p, mix),
                             testing_support::expectedThroughGateway(mix.variant, p, mix.states),
                             {}});
        }
    }
    const FilterProblem shortState = problemOf(bits, Variant::RRR, {63, 60, 10, 1, 0});
    const testing_support::Operands refused =
        testing_support::operandsOf(shortState, operandMixes[0]);
    CallResult refusal;

    SmallStackThread thread;
    const std::vector<std::size_t> depths = thread.deepest({
        [&] {
            for (Case& c : cases) {
                c.got = testing_support::callFilter(c.operands);
            }
        },
        [&] { refusal = testing_support::callFilter(refused); },
    });

    for (const Case& c : cases) {
        ASSERT_TRUE(c.got.ok()) << c.name << ": " << c.got.error->identifier;
        EXPECT_EQ(
            testing_support::compareResults(c.variant, c.want, testing_support::resultOf(c.got)),
            "")
            << c.name;
    }
    ASSERT_FALSE(refusal.ok());
    EXPECT_EQ(refusal.error->identifier, "foldfir:stateTooShort");
    if (!measured) {
        std::cout << "built with a sanitizer: the calls ran on " << threadStackBytes
                  << " bytes of stack; their bits are checked, their stack is not measured\n";
        return;
    }
    const HostPath host = hostCallPath();
    reportDepth("the stand-in host's own call path, returning", host.returning,
                thread.stackBytes());
    reportDepth("the stand-in host's own call path, raising", host.raising, thread.stackBytes());
    reportDepth("plug-in calls", depths[0], thread.stackBytes());
    reportDepth("a refused plug-in call", depths[1], thread.stackBytes());
    EXPECT_LE(depths[0], host.returning + callStackBudget);
    EXPECT_LE(depths[1], host.raising + callStackBudget);
}

// Every variant on every shape, with what the reference makes of it.
struct KernelCase {
    Variant variant;
    Shape shape;
    FilterProblem problem;
    KernelRun want;
};
std::vector<KernelCase> kernelCases(std::uint64_t seed) {
    SeededBits bits(seed);
    std::vector<KernelCase> cases;
    for (const Variant variant : foldfir::allVariants) {
        for (const Shape& shape : shapes) {
            FilterProblem p = problemOf(bits, variant, shape);
            KernelRun want = testing_support::referenceRun(variant, p);
            cases.push_back({variant, shape, std::move(p), std::move(want)});
        }
    }
    return cases;
}

// Each case alone and shared among a team, in which the calling thread runs tasks beside its
// workers.
constexpr testing_support::ThreadSplit teamSplit{3, 64};
constexpr const testing_support::ThreadSplit* splits[] = {nullptr, &teamSplit};

std::string describe(foldfir::KernelTarget target, const KernelCase& c,
                     const testing_support::ThreadSplit* split) {
    return std::string(foldfir::kernelTargetName(target)) + " " + foldfir::variantName(c.variant) +
           " " + describe(c.shape) + (split != nullptr ? " split" : "");
}

// Every kernel target on every variant on the calling thread's small stack, each target measured
// apart; each run frees the scratch it took from the heap.
TEST(SmallStack, EveryKernelTargetFitsTheBudgetOnAThreadOf64KiB) {
    const std::vector<KernelCase> cases = kernelCases(4646);
    const auto targets = foldfir::availableKernelTargets();
    std::vector<std::vector<KernelRun>> got(targets.size());
    std::vector<std::function<void()>> runs;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        runs.emplace_back([&cases, &runsOf = got[t], target = targets[t]] {
            for (const KernelCase& c : cases) {
                for (const testing_support::ThreadSplit* split : splits) {
                    runsOf.push_back(
                        testing_support::runOnTarget(target, c.variant, c.problem, split));
                }
            }
        });
    }
    const long liveBefore = liveAlignedBlocks.load();
    SmallStackThread thread;
    const std::vector<std::size_t> depths = thread.deepest(runs);
    EXPECT_EQ(liveAlignedBlocks.load(), liveBefore) << "scratch left behind";

    for (std::size_t t = 0; t < targets.size(); ++t) {
        ASSERT_EQ(got[t].size(), cases.size() * std::size(splits));
        for (std::size_t k = 0; k < got[t].size(); ++k) {
            const KernelCase& c = cases[k / std::size(splits)];
            EXPECT_EQ(testing_support::compareRuns(c.variant, c.want, got[t][k]), "")
                << describe(targets[t], c, splits[k % std::size(splits)]);
        }
    }
    if (!measured) {
        std::cout << "built with a sanitizer: the kernels ran on " << threadStackBytes
                  << " bytes of stack; their bits are checked, their stack is not measured\n";
        return;
    }
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const std::string target = foldfir::kernelTargetName(targets[t]);
        reportDepth("kernel runs on " + target, depths[t], thread.stackBytes());
        EXPECT_LE(depths[t], callStackBudget) << target;
    }
}

// Every target and variant with the heap refusing the lane scratch: the calls that would take it
// from the heap run the register walk instead, with the same bits, alone and shared among a team.
TEST(SmallStack, WithoutHeapForTheScratchTheKernelsGiveTheSameBits) {
    const std::vector<KernelCase> cases = kernelCases(1616);
    const long refusedBefore = refusedAlignedBlocks.load();
    for (const foldfir::KernelTarget target : foldfir::availableKernelTargets()) {
        for (const KernelCase& c : cases) {
            for (const testing_support::ThreadSplit* split : splits) {
                refuseAlignedBlocks = true;
                const KernelRun got =
                    testing_support::runOnTarget(target, c.variant, c.problem, split);
                refuseAlignedBlocks = false;
                EXPECT_EQ(testing_support::compareRuns(c.variant, c.want, got), "")
                    << describe(target, c, split);
            }
        }
    }
    // Only the lane targets take scratch from the heap, and the shapes above make them.
    const bool laneTargets = foldfir::availableKernelTargets().size() > 2;
    EXPECT_EQ(refusedAlignedBlocks.load() > refusedBefore, laneTargets);
}

}  // namespace
