// fuzz-seeds: writes the seed corpus of filterCallFuzzer, or checks that a folder holds it.
//
//   fuzz-seeds DIR            writes the seeds into DIR, made when missing, after removing the
//                             files already there
//   fuzz-seeds --check DIR    exit status 0 when DIR holds exactly these seeds, 1 otherwise
//
// A seed is one call's bytes (callBytes.h): a head chosen by hand, for a typical call in double and
// in single precision, every kind of operand, the layouts, the tapIndex at its limits, refused
// calls and empty blocks of billions of channels, and a head drawn from the testkit's generator for
// every mix of real and complex operands in either precision. Each head is read back by the fuzz
// target's own reader, and the data that follows is as many values as its operands read: given by
// hand where the values make the case, else drawn from the generator with special values mixed in.
// The seeds are the same bytes on every build.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callBytes.h"
#include "hostOperands.h"
#include "seededValues.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::SeededBits;

constexpr std::uint8_t real = 0;
constexpr std::uint8_t complex = 1;
constexpr std::uint8_t flagWithoutImag = 2;
// int8, read as complex as the kind byte's remainder says.
constexpr std::uint8_t int8Complex = call_bytes::otherClass + 3;
// The other precision than the call's (single in a double call), real.
constexpr std::uint8_t otherPrecision = call_bytes::otherClass + 2;

// The bytes before the data, in the order the fuzz target reads them.
struct Head {
    std::uint8_t inputs = 0x00;   // four inputs
    std::uint8_t outputs = 0x03;  // three outputs
    std::uint8_t numCoeffs = 0;
    std::uint8_t numSamples = 0;
    std::uint8_t channels = 0;
    std::uint8_t channelLayout = 0;
    std::uint8_t lengthByte = 0;  // below anyStateLength: the shortest valid length plus this
    std::uint8_t stateLayout = 0;
    std::uint8_t coeffLayout = 0;
    std::uint8_t tapShape = 0x00;   // 1x1
    std::uint8_t precision = 0x00;  // double
    std::array<std::uint8_t, 4> kinds{real, real, real, real};
    Bytes tap{0, 0};  // the kind of tapIndex value, then what that kind reads
    Bytes huge{0};    // no huge block
};

Bytes bytesOf(const Head& h) {
    Bytes out;
    for (const std::uint8_t byte :
         {h.inputs, h.outputs, h.numCoeffs, h.numSamples,
          static_cast<std::uint8_t>(h.channels + 7 * h.channelLayout), h.lengthByte, h.stateLayout,
          h.coeffLayout, h.tapShape, h.precision}) {
        out.push_back(byte);
    }
    for (const std::span<const std::uint8_t> part :
         {std::span<const std::uint8_t>(h.kinds), std::span<const std::uint8_t>(h.tap),
          std::span<const std::uint8_t>(h.huge)}) {
        for (const std::uint8_t byte : part) {
            out.push_back(byte);
        }
    }
    return out;
}

enum class Data { none, drawn, given };

struct Seed {
    std::string name;
    Head head;
    Data data;
    std::vector<double> given;  // the values, when given
};

Seed withoutData(std::string name, const Head& head) {
    return {std::move(name), head, Data::none, {}};
}
Seed withDrawnData(std::string name, const Head& head) {
    return {std::move(name), head, Data::drawn, {}};
}
Seed withData(std::string name, const Head& head, std::vector<double> values) {
    return {std::move(name), head, Data::given, std::move(values)};
}

// 64-bit FNV-1a of the name: each seed draws from a generator of its own, so that a seed added or
// changed leaves the others as they are.
std::uint64_t seedOf(std::string_view name) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    return hash;
}

// The seed's bytes: its head, then the values of its double and single operands in the order the
// fuzz target reads them, each as its operand holds it: given ones as far as they go, or drawn.
Bytes seedBytes(const Seed& seed) {
    Bytes out = bytesOf(seed.head);
    call_bytes::ByteReader reader(out);
    const call_bytes::CallPlan plan = call_bytes::readPlan(reader);
    if (seed.data == Data::none) {
        return out;
    }
    SeededBits bits(seedOf(seed.name));
    std::size_t given = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const bool single = plan.operands[slot].arrayClass == standin::ArrayClass::singleClass;
        for (std::size_t k = 0; k < call_bytes::dataValues(plan, slot); ++k) {
            if (seed.data == Data::given && given == seed.given.size()) {
                return out;
            }
            const foldfir::Precision precision =
                single ? foldfir::Precision::Single : foldfir::Precision::Double;
            const double value = seed.data == Data::given
                                     ? seed.given[given++]
                                     : testing_support::randomDouble(
                                           bits, {.specials = true, .precision = precision});
            // A single operand's value is a float, given or drawn.
            if (single) {
                call_bytes::appendValue(out, static_cast<float>(value));
            } else {
                call_bytes::appendValue(out, value);
            }
        }
    }
    return out;
}

std::vector<Seed> handSeeds() {
    std::vector<double> specials{testing_support::specialValues[8]};
    specials.insert(specials.end(), testing_support::specialValues.begin(),
                    testing_support::specialValues.end());
    specials.insert(specials.end(), {1e-310, -7.25e200});
    return {
        // b = [1 2 3 2 1], x = [1 0 0 0 0 0 0]', zi = zeros(5, 1), tapIndex 0.
        withData("typical-real", {.numCoeffs = 5, .numSamples = 7, .channels = 1, .lengthByte = 2},
                 {1, 2, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        // The same call in single precision.
        withData("typical-single",
                 {.numCoeffs = 5,
                  .numSamples = 7,
                  .channels = 1,
                  .lengthByte = 2,
                  .precision = call_bytes::singlePrecision},
                 {1, 2, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        // Single precision, complex coefficients and block, a real state; a 3-D block.
        withDrawnData("single-complex-3d", {.numCoeffs = 7,
                                            .numSamples = 5,
                                            .channels = 4,
                                            .channelLayout = 2,
                                            .lengthByte = 1,
                                            .precision = call_bytes::singlePrecision,
                                            .kinds = {complex, complex, real, real},
                                            .tap = {0, 2}}),
        // Double coefficients and state on a single block: refused.
        withDrawnData("mixed-precision", {.numCoeffs = 5,
                                          .numSamples = 6,
                                          .channels = 2,
                                          .kinds = {real, otherPrecision, real, real}}),
        // All complex, a 4x2x3 block and a 5x2x3 state, tapIndex 2.5.
        withDrawnData("complex-3d", {.numCoeffs = 6,
                                     .numSamples = 4,
                                     .channels = 6,
                                     .channelLayout = 2,
                                     .stateLayout = 3,
                                     .kinds = {complex, complex, complex, real},
                                     .tap = {3, 2, 2}}),
        // Complex coefficients on a real block, a state with the complex flag but no imaginary
        // data.
        withDrawnData("crc-flag-without-imag", {.numCoeffs = 9,
                                                .numSamples = 11,
                                                .channels = 2,
                                                .lengthByte = 3,
                                                .kinds = {complex, real, flagWithoutImag, real},
                                                .tap = {1, 6}}),
        // Real coefficients and block, complex state.
        withDrawnData("rrc", {.numCoeffs = 4,
                              .numSamples = 13,
                              .channels = 3,
                              .lengthByte = 1,
                              .kinds = {real, real, complex, real},
                              .tap = {0, 3}}),
        // Every special value and two raw doubles in a complex block, one coefficient, more
        // samples than state rows.
        withData("specials-one-coefficient",
                 {.numCoeffs = 1,
                  .numSamples = 9,
                  .channels = 2,
                  .kinds = {real, complex, real, real},
                  .tap = {9, 60}},
                 specials),
        withDrawnData("tap-nan", {.numCoeffs = 5, .numSamples = 3, .channels = 1, .tap = {7, 0}}),
        withDrawnData("tap-just-below-2pow31",
                      {.numCoeffs = 1, .numSamples = 2, .channels = 1, .tap = {7, 8}}),
        withDrawnData("state-too-short", {.numCoeffs = 7,
                                          .numSamples = 5,
                                          .channels = 1,
                                          .lengthByte = call_bytes::anyStateLength + 4}),
        withDrawnData("state-size-off",
                      {.numCoeffs = 5, .numSamples = 6, .channels = 2, .stateLayout = 5}),
        withoutData("block-of-int8", {.numCoeffs = 5,
                                      .numSamples = 6,
                                      .channels = 2,
                                      .kinds = {real, int8Complex, real, real}}),
        withoutData(
            "three-inputs",
            {.inputs = call_bytes::otherCount + 3, .numCoeffs = 5, .numSamples = 6, .channels = 2}),
        withoutData(
            "four-outputs",
            {.outputs = call_bytes::otherCount, .numCoeffs = 5, .numSamples = 6, .channels = 2}),
        // A 0x65536x65536 block: 2^32 channels, with a 0x0 state and with a 1x0 state.
        withoutData("empty-block-2pow32-channels",
                    {.numCoeffs = 5, .channels = 1, .huge = {call_bytes::hugeBlock, 0, 0}}),
        withoutData("state-row-for-2pow32-channels",
                    {.numCoeffs = 5, .channels = 1, .huge = {call_bytes::hugeBlock, 0, 1}}),
    };
}

// Two calls of every operand mix in double precision and one in single, with a valid shape drawn
// from the generator: any filter length, block length, channel count and layout, state length and
// write position the bytes allow.
std::vector<Seed> drawnSeeds() {
    std::vector<Seed> seeds;
    SeededBits bits(seedOf("drawn"));
    for (const testing_support::OperandMix& mix : testing_support::operandMixes) {
        for (int k = 1; k <= 3; ++k) {
            const bool single = k == 3;
            Head head;
            head.numCoeffs = static_cast<std::uint8_t>(bits.between(1, 40));
            head.numSamples = static_cast<std::uint8_t>(bits.between(1, 23));
            head.channels = static_cast<std::uint8_t>(bits.between(1, 6));
            head.channelLayout = static_cast<std::uint8_t>(bits.below(4));
            head.lengthByte = static_cast<std::uint8_t>(bits.below(call_bytes::anyStateLength));
            head.stateLayout = static_cast<std::uint8_t>(bits.below(5));  // the shapes that fit
            head.coeffLayout = static_cast<std::uint8_t>(bits.below(4));
            head.kinds = {mix.coeffs ? complex : real, mix.inputs ? complex : real,
                          mix.states ? complex : real, real};
            head.tap = {0, static_cast<std::uint8_t>(bits.below(256))};  // a valid position
            head.precision = single ? call_bytes::singlePrecision : 0;
            std::string name = std::string("drawn-") + (mix.coeffs ? 'C' : 'R') +
                               (mix.inputs ? 'C' : 'R') + (mix.states ? 'C' : 'R') + "-" +
                               (single ? "single" : std::to_string(k));
            seeds.push_back(withDrawnData(std::move(name), head));
        }
    }
    return seeds;
}

std::optional<Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(std::span<char* const> arguments) {
    const bool check = arguments.size() == 2 && std::string_view(arguments[0]) == "--check";
    if (arguments.size() != 1 && !check) {
        std::fprintf(stderr, "usage: fuzz-seeds DIR | fuzz-seeds --check DIR\n");
        return 2;
    }
    const std::filesystem::path folder(arguments.back());
    std::vector<Seed> seeds = handSeeds();
    std::vector<Seed> drawn = drawnSeeds();
    seeds.insert(seeds.end(), drawn.begin(), drawn.end());

    if (!check) {
        std::filesystem::create_directories(folder);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::filesystem::remove(entry.path());
        }
        for (const Seed& seed : seeds) {
            const Bytes bytes = seedBytes(seed);
            std::ofstream out(folder / seed.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "fuzz-seeds: cannot write %s\n", seed.name.c_str());
                return 1;
            }
        }
        std::printf("%zu seeds in %s\n", seeds.size(), folder.string().c_str());
        return 0;
    }

    int differences = 0;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        const std::string name = entry.path().filename().string();
        if (std::none_of(seeds.begin(), seeds.end(),
                         [&](const Seed& seed) { return seed.name == name; })) {
            std::printf("%s: not a seed\n", name.c_str());
            ++differences;
        }
    }
    for (const Seed& seed : seeds) {
        const std::optional<Bytes> held = readFile(folder / seed.name);
        if (!held) {
            std::printf("%s: missing\n", seed.name.c_str());
            ++differences;
        } else if (*held != seedBytes(seed)) {
            std::printf("%s: other bytes\n", seed.name.c_str());
            ++differences;
        }
    }
    if (differences != 0) {
        std::printf(
            "%d difference(s) between %s and the seeds; write them again with "
            "fuzz-seeds %s\n",
            differences, folder.string().c_str(), folder.string().c_str());
        return 1;
    }
    std::printf("%s holds the %zu seeds (%zu files)\n", folder.string().c_str(), seeds.size(),
                files);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "fuzz-seeds: %s\n", failure.what());
        return 1;
    }
}
