// Tests of the stand-in host: its records, its allocator and the call scope, the last driven
// through the fake plug-in (fakePlugin.cpp), whose first input is a program of host operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "arrayLibrary.h"
#include "fakePluginOpcodes.h"
#include "standinHost.h"

namespace {

using standin::Array;
using standin::ArrayClass;
using standin::CallResult;
using standin::HostFailure;
using standin::Plugin;

// A program for the fake plug-in.
Array program(std::initializer_list<double> instructions) {
    // The list is copied into a vector because its values must lie in contiguous, sized storage to
    // be passed on, and the result is an n-by-1 column. `program({raiseError})` is thus a 1-by-1
    // array holding one opcode.
    const std::vector<double> values(instructions);
    return Array::real({static_cast<int>(values.size()), 1}, values);
}

// The identifier of the HostFailure that action throws, or "" when it throws none.
std::string failureOf(const std::function<void()>& action) {
    // Only HostFailure is turned into an identifier. An exception of another type passes through
    // and fails the calling test, so "" really means that action returned normally.
    try {
        action();
    } catch (const HostFailure& failure) {
        return failure.identifier();
    }
    return "";
}

std::vector<int> dimsOf(const ovArray* array) {
    // The braced pair of pointers selects the vector's iterator-range constructor, since pointers
    // do not convert to int. It copies numDims entries, so the result does not depend on the
    // record once it is returned.
    const int* dims = ovGetDimensions_700(array);
    return {dims, dims + array->numDims};
}

template <typename T>
T fieldAt(const ovArray* array, std::size_t offset) {
    // Reading by byte offset checks the record's layout as a plug-in sees it, without relying on
    // the member names of ovArray. The memcpy avoids aliasing and alignment rules; T must be
    // trivially copyable.
    T value{};
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(array) + offset, sizeof(T));
    return value;
}

TEST(StandinRecord, PluginFieldsSitAtTheirOffsets) {
    const std::vector<double> re{1, 2, 3, 4, 5, 6};
    const std::vector<double> im{-1, -2, -3, -4, -5, -6};
    const Array array = Array::complex({1, 3, 2}, re, im);
    const ovArray* record = array.get();

    EXPECT_EQ(fieldAt<std::int32_t>(record, 24), 3);
    // Masking keeps the check to the one bit, because the other bits of the word are not what this
    // test is about.
    EXPECT_EQ(fieldAt<std::uint32_t>(record, 36) & ovComplexFlag, ovComplexFlag);
    const auto* realData = fieldAt<const double*>(record, 56);
    const auto* imagData = fieldAt<const double*>(record, 64);
    // Six values read back through a pointer fetched by offset show that the offset holds the data
    // pointer itself and not merely something non-null.
    EXPECT_EQ(std::vector<double>(realData, realData + 6), re);
    EXPECT_EQ(std::vector<double>(imagData, imagData + 6), im);
    const Array realOnly = Array::real({2, 1}, std::span(re).first(2));
    EXPECT_EQ(fieldAt<std::uint32_t>(realOnly.get(), 36) & ovComplexFlag, 0U);
    EXPECT_EQ(fieldAt<const double*>(realOnly.get(), 64), nullptr);
}

TEST(StandinRecord, DimensionsAndCounts) {
    struct Case {
        // The column count n is the product of all dimensions after the first: {2, 3, 4} gives m =
        // 2 and n = 3 * 4 = 12, and {1, 1, 1, 7} gives n = 7. A single dimension gets a trailing 1
        // and an empty request becomes 0 by 0. In the last case 65536 to the fourth power is 2^64,
        // one more than size_t holds, so n is expected to stop at the maximum while the element
        // count stays 0.
        std::vector<int> requested;
        std::vector<int> dims;
        std::size_t m, n, elements;
    };
    const std::vector<Case> cases{
        {{2, 3, 4}, {2, 3, 4}, 2, 12, 24},
        {{5}, {5, 1}, 5, 1, 5},
        {{}, {0, 0}, 0, 0, 0},
        {{3, 0, 2}, {3, 0, 2}, 3, 0, 0},
        {{1, 1, 1, 7}, {1, 1, 1, 7}, 1, 7, 7},
        // 2^64 columns and no element: the column count does not wrap to 0.
        {{0, 65536, 65536, 65536, 65536},
         {0, 65536, 65536, 65536, 65536},
         0,
         std::numeric_limits<std::size_t>::max(),
         0},
    };
    for (const Case& c : cases) {
        // The same request goes through the C entry point and through the host's own constructor,
        // and both must give the same record. For the empty request the count is 0 and data() may
        // be null.
        const Array fromLibrary(ovCreateNumericArray_700(static_cast<int>(c.requested.size()),
                                                         c.requested.data(), ovDoubleClass, 0));
        const Array fromHost = Array::ofClass(ArrayClass::doubleClass, c.requested);
        for (const Array* array : {&fromLibrary, &fromHost}) {
            EXPECT_EQ(dimsOf(array->get()), c.dims);
            EXPECT_EQ(array->dims(), c.dims);
            EXPECT_EQ(ovGetM(array->get()), c.m);
            EXPECT_EQ(ovGetN(array->get()), c.n);
            EXPECT_EQ(ovGetNumberOfElements(array->get()), c.elements);
            // The comparison covers the length as well as the zeros, so the shapes without
            // elements must give an empty vector.
            EXPECT_EQ(array->real(), std::vector<double>(c.elements, 0.0));
        }
    }
}

TEST(StandinRecord, ClassesCarryTheirElementSizeAndZeroedData) {
    // Each class is paired with the bytes of one element; a character takes 2. The loop below
    // creates every class both real and complex.
    const std::vector<std::pair<ArrayClass, std::size_t>> classes{
        {ArrayClass::logical, 1},     {ArrayClass::character, 2}, {ArrayClass::doubleClass, 8},
        {ArrayClass::singleClass, 4}, {ArrayClass::int8, 1},      {ArrayClass::uint8, 1},
        {ArrayClass::int16, 2},       {ArrayClass::uint16, 2},    {ArrayClass::int32, 4},
        {ArrayClass::uint32, 4},      {ArrayClass::int64, 8},     {ArrayClass::uint64, 8},
    };
    const int dims[] = {3, 2};
    for (const auto& [arrayClass, size] : classes) {
        for (const int complexity : {0, 1}) {
            const Array array(
                ovCreateNumericArray_700(2, dims, static_cast<int>(arrayClass), complexity));
            SCOPED_TRACE(static_cast<int>(arrayClass));
            EXPECT_EQ(ovGetClassID(array.get()), static_cast<int>(arrayClass));
            EXPECT_EQ(array.elementSize(), size);
            EXPECT_EQ(array.isComplex(), complexity == 1);
            EXPECT_EQ((array.get()->flags & ovComplexFlag) != 0, complexity == 1);
            // The 3-by-2 shape has 6 elements, so one part takes 6 * size bytes, 48 for doubles
            // and 6 for int8. Comparing bytes works for every class, whatever type the record's
            // data pointers are declared with.
            const std::vector<unsigned char> zeros(6 * size, 0);
            const auto* real = reinterpret_cast<const unsigned char*>(array.get()->realData);
            EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), real));
            const auto* imag = reinterpret_cast<const unsigned char*>(array.get()->imagData);
            if (complexity == 1) {
                EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), imag));
            } else {
                EXPECT_EQ(imag, nullptr);
            }
        }
    }
}

TEST(StandinRecord, InvalidRequestsAreHostFailures) {
    const int negative[] = {2, -1};
    // The product is 2^90, which wraps to 0 in 64 bits. Computed without an overflow check it
    // would pass for an empty array, so this case has to end as standin:outOfMemory.
    const int huge[] = {1 << 30, 1 << 30, 1 << 30};
    const int plain[] = {2, 2};
    const std::size_t arraysBefore = standin::liveArrays();
    // The returned pointers are dropped because every action is expected to throw before it
    // returns one. Each of the first three cases spoils one argument only: a negative dimension,
    // an unknown class number, or a complexity other than 0 and 1.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { ovCreateNumericArray_700(2, negative, ovDoubleClass, 0); }, "standin:badArgument"},
        {[&] { ovCreateNumericArray_700(2, plain, 99, 0); }, "standin:badArgument"},
        {[&] { ovCreateNumericArray_700(2, plain, ovDoubleClass, 2); }, "standin:badArgument"},
        {[&] { ovCreateNumericArray_700(3, huge, ovDoubleClass, 0); }, "standin:outOfMemory"},
        {[] { ovGetM(nullptr); }, "standin:badArray"},
        {[] { ovRaiseError("test:id", "message"); }, "test:id"},
    };
    for (const auto& [action, identifier] : cases) {
        EXPECT_EQ(failureOf(action), identifier);
    }
    // A refused creation must not leave a record counted as live.
    EXPECT_EQ(standin::liveArrays(), arraysBefore);
}

TEST(StandinRecord, DuplicatesAreDeepAndKeepTheirShape) {
    const std::vector<double> re{1.5, -2.5, 3.5, 4.5};
    const std::vector<double> im{7, 8, 9, 10};
    std::vector<Array> sources;
    sources.push_back(Array::complex({2, 1, 2}, re, im));
    sources.push_back(Array::complexFlagWithoutImag({2, 2}, re));
    sources.push_back(Array::ofClass(ArrayClass::int16, {4, 1}, true));
    // The eight bytes of the double 1.5 are not all zero. Had the elements stayed zero, a
    // duplicate that copied nothing into zeroed memory would pass the comparison below.
    std::memcpy(sources.back().get()->realData, re.data(), 8);  // four int16 elements
    sources.push_back(Array::complexSingle({1, 4}, std::vector<float>{1.5F, -0.0F, 3.5F, 4.5F},
                                           std::vector<float>{7, 8, 9, 10}));

    for (const Array& source : sources) {
        const Array copy(ovDuplicateArray(source.get()));
        const ovArray* from = source.get();
        const ovArray* to = copy.get();
        EXPECT_EQ(copy.dims(), source.dims());
        EXPECT_EQ(copy.classId(), source.classId());
        EXPECT_EQ(to->flags, from->flags);
        // The null state of the imaginary part is compared, not the pointer, since a deep copy has
        // an address of its own. A source with the flag but no imaginary data must give a copy of
        // just that kind.
        EXPECT_EQ(to->imagData == nullptr, from->imagData == nullptr);
        EXPECT_NE(to->realData, from->realData);
        // This is the size of one part: 4 elements of 8 bytes give 32 for the first source. memcmp
        // compares bits, so the -0.0F of the last source may not come back as +0.0F.
        const std::size_t bytes = source.numElements() * source.elementSize();
        EXPECT_EQ(std::memcmp(to->realData, from->realData, bytes), 0);
        if (from->imagData != nullptr) {
            EXPECT_NE(to->imagData, from->imagData);
            EXPECT_EQ(std::memcmp(to->imagData, from->imagData, bytes), 0);
        }
    }
    // The flag and the presence of imaginary data are separate facts: isComplex() is false here
    // although the flag bit is set. Code that needs the imaginary part must not go by the flag
    // alone.
    const Array& flagOnly = sources[1];
    EXPECT_FALSE(flagOnly.isComplex());
    EXPECT_NE(flagOnly.get()->flags & ovComplexFlag, 0U);
    EXPECT_TRUE(flagOnly.imag().empty());
}

TEST(StandinRecord, HostProgramConstructorsCheckTheirInput) {
    const Array scalar(ovCreateDoubleScalar(-0.25));
    EXPECT_EQ(scalar.dims(), (std::vector<int>{1, 1}));
    EXPECT_EQ(scalar.real(), std::vector<double>{-0.25});
    EXPECT_FALSE(scalar.isComplex());

    const std::vector<double> three{1, 2, 3};
    // The number of values must match the shape exactly: 2 by 2 needs four and gets three. In the
    // next line the real part fits and only the imaginary part is short, so each part has to be
    // checked.
    EXPECT_THROW(Array::real({2, 2}, three), std::invalid_argument);
    EXPECT_THROW(Array::complex({3, 1}, three, std::vector<double>{1, 2}), std::invalid_argument);
    EXPECT_THROW(Array::ofClass(ArrayClass::uint8, {2, 2}).real(), std::logic_error);
    // These are zeroed records on the test's own stack, which the host did not create. The
    // constructor has to refuse such a pointer instead of adopting it.
    ovArray notARecord[4] = {};
    EXPECT_THROW(Array{&notARecord[0]}, std::invalid_argument);
}

// A single array's parts are floats behind the record's double pointers, bit for bit as given;
// each reader takes its own class only.
TEST(StandinRecord, SingleArraysHoldFloats) {
    // These values show whether bits survive: -0.0F equals 0.0F, a NaN is unequal even to itself,
    // and this NaN carries a payload. A numeric comparison would miss the first and could never
    // succeed on the second.
    const std::vector<float> re{-0.0F, std::bit_cast<float>(std::uint32_t{0x7fc0beefU}),
                                std::numeric_limits<float>::denorm_min(), 3.25F};
    const std::vector<float> im{1.0F, -std::numeric_limits<float>::infinity(), 0.0F, -7.5F};
    const Array real = Array::realSingle({2, 2}, re);
    const Array complex = Array::complexSingle({4}, re, im);
    // Converting to integers makes the comparison exact for NaNs and signed zeros, and lets a
    // failure print the patterns.
    const auto patterns = [](const std::vector<float>& values) {
        std::vector<std::uint32_t> out;
        out.reserve(values.size());
        for (const float v : values) {
            out.push_back(std::bit_cast<std::uint32_t>(v));
        }
        return out;
    };
    for (const Array* array : {&real, &complex}) {
        EXPECT_EQ(array->classId(), static_cast<int>(ArrayClass::singleClass));
        EXPECT_EQ(ovGetClassID(array->get()), ovSingleClass);
        EXPECT_EQ(array->elementSize(), 4U);
        EXPECT_EQ(std::memcmp(array->get()->realData, re.data(), 4 * re.size()), 0);
        EXPECT_EQ(patterns(array->realFloats()), patterns(re));
        // Reading floats as doubles would take two elements for one and run past the data, so the
        // reader must refuse instead. Lines further down check the opposite direction and the
        // imaginary part.
        EXPECT_THROW(array->real(), std::logic_error);
    }
    EXPECT_FALSE(real.isComplex());
    EXPECT_TRUE(real.imagFloats().empty());
    EXPECT_TRUE(complex.isComplex());
    EXPECT_EQ(complex.dims(), (std::vector<int>{4, 1}));
    EXPECT_EQ(patterns(complex.imagFloats()), patterns(im));
    EXPECT_THROW(complex.imag(), std::logic_error);
    EXPECT_THROW(Array::real({1, 1}, std::vector<double>{1}).realFloats(), std::logic_error);
    EXPECT_THROW(Array::realSingle({2, 3}, re), std::invalid_argument);
    EXPECT_THROW(Array::complexSingle({2, 2}, re, std::vector<float>{1}), std::invalid_argument);
}

TEST(StandinBlocks, CallocAndFreeOutsideACall) {
    const std::size_t before = standin::liveBlocks();
    auto* block = static_cast<unsigned char*>(ovCalloc(16, 4));
    const std::vector<unsigned char> zeros(64, 0);
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), block));
    // A request for no bytes still yields a block: non-null, distinct from any other live one,
    // counted, and to be freed like the rest. That is why the count below rises by 3 and not by 1.
    void* empty1 = ovCalloc(0, 8);
    void* empty2 = ovCalloc(5, 0);
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty2, nullptr);
    EXPECT_NE(empty1, empty2);
    EXPECT_EQ(standin::liveBlocks(), before + 3);

    const std::size_t maxSize = std::numeric_limits<std::size_t>::max();
    // The two requests fail for different reasons: the first product does not fit in size_t, while
    // 2^62 bytes can be expressed but not supplied. Both must be reported as the same failure.
    EXPECT_EQ(failureOf([&] { ovCalloc(maxSize, 2); }), "standin:outOfMemory");
    EXPECT_EQ(failureOf([&] { ovCalloc(std::size_t{1} << 62, 1); }), "standin:outOfMemory");
    EXPECT_EQ(failureOf([] { ovFree(nullptr); }), "");
    // The address of a local variable is a valid pointer but no block of the host, so the free
    // must recognise its own blocks and refuse this one.
    int local = 0;
    EXPECT_EQ(failureOf([&] { ovFree(&local); }), "standin:badFree");

    for (void* b : {static_cast<void*>(block), empty1, empty2}) {
        ovFree(b);
    }
    // A block is forgotten once it is freed, even one of zero bytes, so a second free is reported
    // like that of a foreign pointer.
    EXPECT_EQ(failureOf([&] { ovFree(empty1); }), "standin:badFree");
    EXPECT_EQ(standin::liveBlocks(), before);
}

// Every block and every array's data starts on a cache line, so that a copy between two of
// them never meets the C library's slow string move for destinations a few bytes past the source;
// AddressSanitizer builds keep the C library's blocks as they are, to the byte.
TEST(StandinBlocks, DataStartsOnACacheLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the blocks are the C library's own under AddressSanitizer";
#else
    const auto onLine = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; };
    for (const std::size_t bytes : {0UL, 1UL, 24UL, 4096UL, 65544UL, 1UL << 20}) {
        std::vector<void*> blocks;
        // Eight blocks are held at once because a single address may be aligned by luck: with
        // 16-byte alignment one in four falls on a 64-byte line. Keeping them live also prevents
        // the same address from being tested eight times.
        for (int k = 0; k < 8; ++k) {
            blocks.push_back(ovCalloc(bytes, 1));
            EXPECT_TRUE(onLine(blocks.back())) << bytes << " bytes";
        }
        const std::vector<unsigned char> zeros(bytes, 0);
        EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), static_cast<unsigned char*>(blocks[7])));
        for (void* b : blocks) {
            ovFree(b);
        }
        // The added element keeps the array from being empty: 0 bytes give 1 value and 24 bytes
        // give 4. The data pointers checked below therefore always belong to real data.
        const std::vector<double> values(bytes / 8 + 1, 1.5);
        const Array array = Array::real({static_cast<int>(values.size()), 1}, values);
        const Array copy(ovDuplicateArray(array.get()));
        EXPECT_TRUE(onLine(array.get()->realData)) << bytes << " bytes";
        EXPECT_TRUE(onLine(copy.get()->realData)) << bytes << " bytes";
        EXPECT_EQ(std::memcmp(copy.get()->realData, array.get()->realData, values.size() * 8), 0);
    }
#endif
}

// Runs programs on the fake plug-in, which is loaded once for the whole suite. It is held in an
// optional so that loading can wait for the suite's setup, and so that it is released in the
// teardown rather than during static destruction.
class StandinCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadedPlugin.emplace(Plugin::load(FAKE_PLUGIN_PATH)); }
    static void TearDownTestSuite() { loadedPlugin.reset(); }

    // The program is input 0 and extra, when given, is input 1, the index that duplicate and
    // passInput use in the programs below. Only pointers are collected, so both arrays must
    // outlive the call, which the callers' references ensure.
    static CallResult run(int numOutputs, const Array& code, const Array* extra = nullptr) {
        std::vector<const Array*> inputs{&code};
        if (extra != nullptr) {
            inputs.push_back(extra);
        }
        return loadedPlugin->call(numOutputs, std::span<const Array* const>(inputs));
    }

    static std::optional<Plugin> loadedPlugin;
};

std::optional<Plugin> StandinCall::loadedPlugin;

TEST_F(StandinCall, ReclaimsWhatThePluginLeaves) {
    using namespace fake;
    const std::size_t blocksBefore = standin::liveBlocks();
    const std::size_t arraysBefore = standin::liveArrays();
    // The three allocations are numbered 0, 1 and 2 in order. Releasing 1 and then 0 frees 16 and
    // then 8 bytes and leaves the 24-byte block to the host. Of the three scalars only the one in
    // slot 0 is a requested output; the one with slot -1 and the one in slot 1 must be reclaimed.
    const Array code =
        program({allocate,    8,      allocate, 16,  allocate, 24, release, 1,      release, 0,
                 releaseNull, scalar, 0,        1.5, scalar,   -1, 2.5,     scalar, 1,       3.5});
    CallResult result = run(1, code);

    ASSERT_TRUE(result.ok()) << result.error->message;
    ASSERT_EQ(result.outputs.size(), 1U);
    EXPECT_EQ(result.outputs[0].real(), std::vector<double>{1.5});
    const standin::CallAccounting& a = result.accounting;
    EXPECT_EQ(a.hostOperations, 1U + 3 + 2 + 1 + 3);  // the program's length, then each op
    EXPECT_EQ(a.blocksAllocated, 3U);
    // The null release is counted as an operation above but not as a freed block.
    EXPECT_EQ(a.blocksFreedByPlugin, 2U);
    EXPECT_EQ(a.freedBlockSizes, (std::vector<std::size_t>{16, 8}));
    EXPECT_EQ(a.blocksReclaimed, 1U);
    EXPECT_EQ(a.arraysCreated, 3U);
    EXPECT_EQ(a.arraysReclaimed, 2U);
    EXPECT_EQ(a.liveBlocksAfter, blocksBefore);
    EXPECT_EQ(standin::liveBlocks(), blocksBefore);
    EXPECT_EQ(standin::liveArrays(), arraysBefore + 2);  // the program and the output
    // An output belongs to the caller and stays counted as live until the caller destroys it; the
    // end of the call does not take it away.
    result.outputs.clear();
    EXPECT_EQ(standin::liveArrays(), arraysBefore + 1);
}

TEST_F(StandinCall, SlotArrayHasRoomForThreeHandles) {
    using namespace fake;
    for (const int numOutputs : {0, 1, 2, 3, 5}) {
        // At least three slots are filled even when fewer outputs are requested. With numOutputs 0
        // all three scalars have to be reclaimed, with 2 one of them, and with 5 none.
        const int filled = std::max(numOutputs, 3);
        std::vector<double> code;
        for (int slot = 0; slot < filled; ++slot) {
            // Each instruction takes three numbers, hence the filled * 3 rows below. The value 10
            // + slot differs from slot to slot, so outputs in the wrong order would show.
            code.insert(code.end(), {scalar, static_cast<double>(slot), 10.0 + slot});
        }
        const CallResult result = run(numOutputs, Array::real({filled * 3, 1}, code));
        SCOPED_TRACE(numOutputs);
        ASSERT_TRUE(result.ok()) << result.error->message;
        ASSERT_EQ(result.outputs.size(), static_cast<std::size_t>(numOutputs));
        for (int slot = 0; slot < numOutputs; ++slot) {
            EXPECT_EQ(result.outputs[slot].real(), std::vector<double>{10.0 + slot});
        }
        EXPECT_EQ(result.accounting.arraysReclaimed, static_cast<std::size_t>(filled - numOutputs));
    }
}

TEST_F(StandinCall, InjectedFailureReplacesTheKthOperation) {
    using namespace fake;
    // Operations: 1 reads the program's length, 2 and 3 allocate, 4 creates the output.
    const Array code = program({allocate, 16, allocate, 16, scalar, 0, 1});
    // blocks is how many allocations succeeded before the failure. At failAt 3 the allocation of
    // operation 2 exists and the second one does not, so exactly 1 block must be reclaimed.
    struct Case {
        std::size_t failAt, blocks;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{4, 2}}) {
        standin::failNextCallAt(c.failAt);
        const CallResult result = run(1, code);
        SCOPED_TRACE(c.failAt);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->identifier, "standin:injectedFailure");
        EXPECT_TRUE(result.outputs.empty());
        // The failed operation is the last one counted, and it did none of its work.
        EXPECT_EQ(result.accounting.hostOperations, c.failAt);
        EXPECT_EQ(result.accounting.blocksAllocated, c.blocks);
        EXPECT_EQ(result.accounting.blocksReclaimed, c.blocks);
        // Only operation 4 creates an array, and in the last case it is the one that fails, so the
        // count is 0 in all four cases.
        EXPECT_EQ(result.accounting.arraysCreated, 0U);
    }

    // Beyond the last operation, or cleared, nothing fails; an injection lasts one call.
    standin::failNextCallAt(5);
    EXPECT_TRUE(run(1, code).ok());
    standin::failNextCallAt(2);
    // Setting 0 cancels the injection armed just before; without that the next run would fail at
    // its first allocation.
    standin::failNextCallAt(0);
    EXPECT_TRUE(run(1, code).ok());
    standin::failNextCallAt(2);
    EXPECT_FALSE(run(1, code).ok());
    EXPECT_TRUE(run(1, code).ok());

    // A release counts but is never failed: operation 3 is the plug-in's own ovFree, 5 the guard's
    // in its destructor as the plug-in returns.
    const Array releases = program({allocate, 8, release, 0, guardedAllocate, 16});
    // Operations 1, 2 and 4 are the length and the two allocations. A failure thrown by operation
    // 5 would leave a destructor, which is noexcept by default, and end the program. The count of
    // 5 shows that the call ran through to the end.
    for (const std::size_t failAt : {3U, 5U}) {
        standin::failNextCallAt(failAt);
        const CallResult result = run(0, releases);
        EXPECT_TRUE(result.ok()) << failAt;
        EXPECT_EQ(result.accounting.hostOperations, 5U);
        EXPECT_EQ(result.accounting.blocksFreedByPlugin, 2U);
    }

    // ovRaiseError is an operation too: injected, it fails with the injected identifier.
    standin::failNextCallAt(2);
    // Operation 1 reads the program's length, so operation 2 is the raise itself. The injected
    // identifier shows that the raise was replaced before it could report its own.
    EXPECT_EQ(run(0, program({raiseError})).error->identifier, "standin:injectedFailure");
}

TEST_F(StandinCall, FailedCallsReportAndReclaimEverything) {
    using namespace fake;
    struct Case {
        std::vector<double> code;
        int numOutputs;
        std::string identifier;
        std::string messagePart;
    };
    // The failures come from three places: raised by the host, thrown by the plug-in, or found in
    // the slots after it returned. Slot 2 is checked although only one output is requested. An
    // array repeated in slots 0 and 1 would be handed out twice, so it is refused too.
    const std::vector<Case> cases{
        {{scalar, 0, 1, allocate, 8, raiseError}, 1, "fake:raised", "raised on request"},
        {{allocate, 8, scalar, 0, 1, throwStandard},
         1,
         "standin:pluginException",
         "fake plug-in bug"},
        {{scalar, 0, 1, throwOther}, 1, "standin:pluginException", "unknown type"},
        {{passInput, 0, 1}, 1, "standin:badOutput", "slot 0"},
        {{scalar, 0, 1, passInput, 2, 1}, 1, "standin:badOutput", "slot 2"},
        {{duplicate, 0, 1, repeatSlot, 1, 0}, 2, "standin:badOutput", "slot 1"},
        {{scalar, 1, 1}, 2, "standin:missingOutput", "output 0"},
        {{allocate, 8, release, 0, release, 0}, 0, "standin:badFree", ""},
    };
    const Array other = Array::real({2, 1}, std::vector<double>{4, 5});
    const std::size_t blocksBefore = standin::liveBlocks();
    const std::size_t arraysBefore = standin::liveArrays();
    for (const Case& c : cases) {
        const Array code = Array::real({static_cast<int>(c.code.size()), 1}, c.code);
        const CallResult result = run(c.numOutputs, code, &other);
        SCOPED_TRACE(c.identifier + " " + c.messagePart);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->identifier, c.identifier);
        // An empty messagePart is found at position 0 of any string, so the double-free case
        // checks its identifier only.
        EXPECT_NE(result.error->message.find(c.messagePart), std::string::npos)
            << result.error->message;
        EXPECT_TRUE(result.outputs.empty());
        const standin::CallAccounting& a = result.accounting;
        EXPECT_EQ(a.arraysReclaimed, a.arraysCreated);
        // Each block is accounted for exactly once, by the plug-in or by the host. In the
        // double-free case the only block counts as freed by the plug-in, and the refused second
        // free adds nothing.
        EXPECT_EQ(a.blocksReclaimed + a.blocksFreedByPlugin, a.blocksAllocated);
        EXPECT_EQ(standin::liveBlocks(), blocksBefore);
    }
    // The input that was put in a slot was neither freed nor handed out.
    EXPECT_EQ(other.real(), (std::vector<double>{4, 5}));
    EXPECT_EQ(standin::liveArrays(), arraysBefore);
}

TEST_F(StandinCall, HostFailureUnwindsThroughThePluginsDestructors) {
    using namespace fake;
    const CallResult result =
        run(0, program({guardedAllocate, 32, guardedAllocate, 48, allocate, 8, raiseError}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->identifier, "fake:raised");
    // The guards' destructors freed their blocks while the failure unwound the plug-in; the host
    // reclaimed only the unguarded one.
    std::vector<std::size_t> freed = result.accounting.freedBlockSizes;
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<std::size_t>{32, 48}));
    EXPECT_EQ(result.accounting.blocksReclaimed, 1U);
}

TEST_F(StandinCall, EightThreadsKeepTheirOwnAccounting) {
    using namespace fake;
    constexpr int threads = 8;
    constexpr int callsPerThread = 150;
    // Each worker writes only its own element of these two vectors, and the main thread reads them
    // after joining, so no lock is needed. Neither vector may be resized while the workers run.
    std::vector<std::string> problems(threads);
    std::vector<std::optional<Array>> lastOutputs(threads);
    const std::size_t mainArrays = standin::liveArrays();

    auto work = [&](int t) {
        std::string& problem = problems[t];
        // Keeps the first failed check only, since later ones may merely follow from it. The main
        // thread turns the text into a test failure with the thread's number.
        auto check = [&problem](bool good, const std::string& what) {
            if (!good && problem.empty()) {
                problem = what;
            }
        };
        // Blocks this thread holds outside any call: its live count, and no other thread's.
        const auto index = static_cast<std::size_t>(t);
        // Thread t holds t blocks, from none to seven, so the threads expect different live
        // counts. A count shared between threads could not match them all.
        std::vector<void*> held(index);
        for (void*& block : held) {
            block = ovCalloc(1, 8);
        }
        std::vector<double> code;
        // Thread t allocates t + 1 blocks of 8, 16, 24 and so on bytes, releases block 0, the
        // 8-byte one, and returns t as a scalar. For t = 3 that is 1 + 4 + 2 = 7 operations.
        for (int i = 0; i <= t; ++i) {
            code.insert(code.end(), {allocate, 8.0 * (i + 1)});
        }
        code.insert(code.end(), {release, 0, scalar, 0, static_cast<double>(t)});
        const Array codeArray = Array::real({static_cast<int>(code.size()), 1}, code);
        const std::size_t blocks = index + 1;
        // The injected failure must hit an allocation, because a release is never failed.
        // Allocations are operations 2 to index + 2, and index % 3 is at most index, so this
        // always lands among them: thread 0 fails at 2, thread 5 at 4 and thread 7 at 3.
        const std::size_t failAt = 2 + index % 3;

        for (int call = 0; call < callsPerThread; ++call) {
            const bool inject = call % 5 == 0;
            if (inject) {
                standin::failNextCallAt(failAt);
            }
            CallResult result = run(1, codeArray);
            const standin::CallAccounting& a = result.accounting;
            // These two checks hold for failed calls as well, so they come before the branch. The
            // counts after it describe a call that ran to its end.
            check(a.liveBlocksAfter == held.size(), "live blocks after a call");
            check(a.arraysReclaimed + result.outputs.size() == a.arraysCreated, "array balance");
            if (inject) {
                check(!result.ok() && a.hostOperations == failAt, "injected failure");
                continue;
            }
            check(result.ok() && a.hostOperations == 1 + blocks + 2, "operation count");
            check(a.blocksAllocated == blocks && a.blocksReclaimed == blocks - 1, "block counts");
            check(a.freedBlockSizes == std::vector<std::size_t>{8}, "freed sizes");
            check(result.ok() &&
                      result.outputs[0].real() == std::vector<double>{static_cast<double>(t)},
                  "output value");
            if (result.ok()) {
                // Assigning over the previous call's output destroys that one, so at most one
                // output per thread stays alive. The check of 2 live arrays below relies on this.
                lastOutputs[t] = std::move(result.outputs[0]);
            }
        }
        for (void* block : held) {
            ovFree(block);
        }
        // The live count belongs to the thread, and a new thread starts with none. Zero is
        // therefore expected as an absolute number here, where other tests compare with a count
        // taken before.
        check(standin::liveBlocks() == 0, "blocks left on the thread");
        // The program and the output kept for the main thread.
        check(standin::liveArrays() == 2, "arrays left on the thread");
    };

    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(work, t);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(problems[t], "") << "thread " << t;
        ASSERT_TRUE(lastOutputs[t].has_value());
        EXPECT_EQ(lastOutputs[t]->real(), std::vector<double>{static_cast<double>(t)});
    }
    // Outputs made on the workers and destroyed here are counted off the workers, not this thread.
    lastOutputs.clear();
    EXPECT_EQ(standin::liveArrays(), mainArrays);
}

TEST_F(StandinCall, ManyCallsLeaveNothingBehind) {
    using namespace fake;
    const std::size_t blocksBefore = standin::liveBlocks();
    const std::size_t arraysBefore = standin::liveArrays();
    {
        // The inner scope destroys the input, the programs and the kept outputs before the arrays
        // are counted again. Blocks can be compared inside it, because arrays do not count as
        // blocks.
        const Array input = Array::real({3, 1}, std::vector<double>{1, 2, 3});
        const std::vector<Array> programs = [] {
            std::vector<Array> all;
            // Of the four programs only this one can return outputs. The others end in a raised
            // error, a C++ exception and an input placed in an output slot.
            all.push_back(program({allocate, 64, duplicate, 0, 1, scalar, 1, 2}));
            all.push_back(program({guardedAllocate, 16, allocate, 8, scalar, 0, 1, raiseError}));
            all.push_back(program({allocate, 8, scalar, -1, 1, throwStandard}));
            all.push_back(program({duplicate, 0, 1, passInput, 1, 1}));
            return all;
        }();
        std::vector<Array> kept;
        for (int call = 0; call < 2000; ++call) {
            if (call % 7 == 0) {
                // There are four programs, and both the program and the failing operation follow
                // from call % 4, so program k is always armed with k + 1. Call 7 runs program 3
                // with 4, and call 14 runs program 2 with 3. Changing the number of programs
                // changes these pairs.
                standin::failNextCallAt(1 + static_cast<std::size_t>(call) % 4);
            }
            CallResult result = run(2, programs[call % programs.size()], &input);
            for (Array& output : result.outputs) {
                kept.push_back(std::move(output));
            }
        }
        // Guards against an empty test: if every call failed, the balances below would hold
        // without any output having been handed out.
        EXPECT_FALSE(kept.empty());
        EXPECT_EQ(standin::liveBlocks(), blocksBefore);
    }
    EXPECT_EQ(standin::liveArrays(), arraysBefore);
}

// Enough live blocks on one thread that its registry grows several times over, freed in a
// shuffled order and around a call that allocates and frees among them: every block stays
// findable until freed, none can be freed twice, and the call reclaims exactly its own blocks.
TEST_F(StandinCall, ManyLiveBlocksStayFindableThroughFreesAndReclaim) {
    using namespace fake;
    const std::size_t before = standin::liveBlocks();
    constexpr int outside = 1000;
    std::vector<void*> held;
    held.reserve(outside);
    for (int k = 0; k < outside; ++k) {
        held.push_back(ovCalloc(static_cast<std::size_t>(k) + 1, 1));
    }
    ASSERT_EQ(standin::liveBlocks(), before + outside);
    // The fixed seed gives the same order on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(20240601);
    std::shuffle(held.begin(), held.end(), rng);
    // The freed half is copied before it is erased from held, because its addresses are needed
    // again for the second free.
    const std::vector<void*> freedFirst(held.begin(), held.begin() + outside / 2);
    held.erase(held.begin(), held.begin() + outside / 2);
    for (void* block : freedFirst) {
        ASSERT_EQ(failureOf([&] { ovFree(block); }), "");
    }
    EXPECT_EQ(standin::liveBlocks(), before + held.size());
    for (void* block : freedFirst) {
        // Nothing is allocated between the two rounds of frees, so none of these addresses can
        // have been given to a new block. A free that succeeded here would be a real double free.
        EXPECT_EQ(failureOf([&] { ovFree(block); }), "standin:badFree");
    }

    // The call allocates blocks of 1 to 300 bytes and frees every third one, in reverse order.
    constexpr int inside = 300;
    std::vector<double> code;
    for (int k = 0; k < inside; ++k) {
        code.insert(code.end(), {allocate, static_cast<double>(k + 1)});
    }
    std::vector<std::size_t> freedSizes;
    // k runs 299, 296 and so on down to 2, which makes 100 releases of 300, 297 and finally 3
    // bytes. The host must then reclaim the other 200 blocks. Block k has k + 1 bytes, so the
    // recorded sizes tell which blocks were freed, and in which order.
    for (int k = inside - 1; k >= 0; k -= 3) {
        code.insert(code.end(), {release, static_cast<double>(k)});
        freedSizes.push_back(static_cast<std::size_t>(k) + 1);
    }
    const CallResult result = run(0, Array::real({static_cast<int>(code.size()), 1}, code));
    ASSERT_TRUE(result.ok()) << result.error->message;
    const standin::CallAccounting& a = result.accounting;
    EXPECT_EQ(a.blocksAllocated, static_cast<std::size_t>(inside));
    EXPECT_EQ(a.freedBlockSizes, freedSizes);
    EXPECT_EQ(a.blocksFreedByPlugin, freedSizes.size());
    EXPECT_EQ(a.blocksReclaimed, inside - freedSizes.size());
    // The live count includes the 500 blocks held from before the call, so reclaiming one of those
    // by mistake would show here.
    EXPECT_EQ(a.liveBlocksAfter, before + held.size());

    // The blocks from before the call are still live, each freed once.
    for (void* block : held) {
        ASSERT_EQ(failureOf([&] { ovFree(block); }), "");
    }
    EXPECT_EQ(standin::liveBlocks(), before);
    EXPECT_EQ(failureOf([&] { ovFree(held.front()); }), "standin:badFree");
}

TEST(StandinPlugin, LoadFailuresAreRuntimeErrors) {
    // The message must help to find the cause: for a file that does not exist it names the path,
    // and for a library that is no plug-in it names the function looked for.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/nonexistent/plugin.so", "/nonexistent/plugin.so"},
        {STANDIN_LIBRARY_PATH, "plgFunction"},
    };
    for (const auto& [path, messagePart] : cases) {
        try {
            Plugin::load(path);
            // Reached only when loading did not throw. It records a failure without throwing, so
            // the handler below does not swallow it and the remaining case still runs.
            ADD_FAILURE() << path << " loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(messagePart), std::string::npos)
                << error.what();
        }
    }
}

// Sets an environment variable; an empty value counts as unset for defaultPluginPath().
bool setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    return _putenv_s(name, value) == 0;
#else
    // The last argument makes setenv replace an existing value; with 0 the call would succeed and
    // leave the old one in place.
    return setenv(name, value, 1) == 0;
#endif
}

bool unsetEnvironment(const char* name) {
#if defined(_WIN32)
    return _putenv_s(name, "") == 0;  // an empty value removes the variable
#else
    return unsetenv(name) == 0;
#endif
}

TEST(StandinPlugin, EnvironmentOverridesThePluginPath) {
    // The variable belongs to the whole process and may be set where the tests are run, so the
    // test clears it before it records the path found without it.
    ASSERT_TRUE(unsetEnvironment("FOLDFIR_PLUGIN"));
    const std::string found = standin::defaultPluginPath();
    ASSERT_TRUE(setEnvironment("FOLDFIR_PLUGIN", "/elsewhere/foldfir.so"));
    // The path is expected back just as it was set. Nothing is loaded here, so the file need not
    // exist.
    EXPECT_EQ(standin::defaultPluginPath(), "/elsewhere/foldfir.so");
    ASSERT_TRUE(setEnvironment("FOLDFIR_PLUGIN", ""));
    EXPECT_EQ(standin::defaultPluginPath(), found);
}

// Without FOLDFIR_PLUGIN the path is found from where the stand-in host's library lies, not from
// the working folder: from another one it still names the build's plug-in, which loads.
TEST(StandinPlugin, DefaultPathIsTheBuiltPluginFromAnyWorkingFolder) {
    ASSERT_TRUE(unsetEnvironment("FOLDFIR_PLUGIN"));
    const std::filesystem::path startedIn = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::string found = standin::defaultPluginPath();
    std::optional<Plugin> plugin;
    // Loading happens while the temporary folder is current, so a path relative to the starting
    // folder would not be found. The exception is caught so that the working folder, which the
    // whole process shares, is restored before the test ends.
    try {
        plugin.emplace(Plugin::load(found));
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << error.what();
    }
    std::filesystem::current_path(startedIn);
#if defined(_WIN32)
    const std::string pluginFile = "foldfir.dll";
#else
    const std::string pluginFile = "foldfir.so";
#endif
    // Only the file name is compared, as the build folder differs between machines. This looks at
    // the text of the path alone, so it does not matter that the working folder has been changed
    // back.
    EXPECT_EQ(std::filesystem::path(found).filename().string(), pluginFile) << found;
    EXPECT_TRUE(plugin.has_value()) << found;
}

}  // namespace
