// foldfir-digest: runs one fixed, seeded set of plug-in calls through the stand-in host and prints
// a 64-bit FNV-1a digest of every bit they return: for each call, the dimensions, the complexity
// and every real and imaginary part of y, the final state and tapIndex, in that order, or the error
// identifier of a call the plug-in refuses. Two builds of the plug-in (Linux and Windows, say) that
// compute the same bits print the same digest.
//
// The calls cover every mix of real and complex coefficients, input block and state, filter lengths
// from 1 to 301, state lengths at the shortest the filter accepts and longer, every write position
// of the short states, blocks from 0 samples to several state lengths, 0 to 6 channels, 3-D blocks
// and states, streams of calls that carry the state and tapIndex on, fewer than three outputs, and
// values among which are -0.0, subnormals, infinities and NaN. A NaN is digested as one canonical
// pattern: where the arithmetic makes a NaN from two NaN operands, which operand's payload survives
// is the processor's choice, not the plug-in's.
//
//   foldfir-digest [--plugin PATH] [--list]
//
// --list prints, before the digest, one line per call with its shape and the digest so far, so two
// builds that differ can be compared line by line. Exit status: 0 when every call returned or was
// refused as planned, 1 when the plug-in cannot be loaded or a call went otherwise, 2 for a bad
// command line.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standinHost.h"

namespace {

// ---------------------------------------------------------------------------------------------
// FNV-1a over 64-bit words, byte by byte, low byte first whatever the machine's byte order.

class Digest {
public:
    void add(std::uint64_t word) {
        for (int byte = 0; byte < 8; ++byte) {
            state_ ^= (word >> (8 * byte)) & 0xFFU;
            state_ *= 0x100000001B3ULL;
        }
    }
    void add(double value) {
        add(std::isnan(value) ? canonicalNaN : std::bit_cast<std::uint64_t>(value));
        ++values_;
    }
    void add(std::string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        for (const char c : text) {
            add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
        }
    }
    std::uint64_t value() const { return state_; }
    std::uint64_t values() const { return values_; }

private:
    static constexpr std::uint64_t canonicalNaN = 0x7FF8000000000000ULL;
    std::uint64_t state_ = 0xCBF29CE484222325ULL;
    std::uint64_t values_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Seeded values, built from integer bits only, so every build makes the same operands.

class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        // SplitMix64.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0..bound-1.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

    // A value of mixed magnitude; one in specialOdds is a special value instead.
    double value(std::uint32_t specialOdds) {
        if (specialOdds != 0 && below(specialOdds) == 0) {
            return special();
        }
        if (below(8) == 0) {
            // Small whole numbers make exact sums, and cancellations to +0.0 and -0.0.
            return static_cast<double>(static_cast<int>(below(7)) - 3);
        }
        const double unit = static_cast<double>(next() >> 11) * 0x1.0p-53;  // exact, in [0, 1)
        const double magnitude = std::ldexp(unit, static_cast<int>(below(17)) - 8);
        return (next() & 1U) != 0 ? -magnitude : magnitude;
    }

private:
    double special() {
        using limits = std::numeric_limits<double>;
        switch (below(9)) {
            case 0:
                return -0.0;
            case 1:
                return 0.0;
            case 2:
                return limits::denorm_min() * static_cast<double>(1 + below(1000));
            case 3:
                return -limits::min() / 8.0;
            case 4:
                return limits::max() / static_cast<double>(1 + below(4));
            case 5:
                return limits::infinity();
            case 6:
                return -limits::infinity();
            case 7:
                return limits::quiet_NaN();
            default:
                // A NaN with a payload of its own.
                return std::bit_cast<double>(0x7FF8000000000000ULL | (next() >> 14));
        }
    }

    std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------------
// One call's operands

struct Operand {
    std::vector<int> dims;
    std::vector<double> re;
    std::vector<double> im;  // empty when real
};

std::size_t countOf(const std::vector<int>& dims) {
    return standin::extentProduct(dims).value();
}

Operand randomOperand(Generator& gen, std::vector<int> dims, bool complex,
                      std::uint32_t specialOdds) {
    Operand operand{std::move(dims), {}, {}};
    const std::size_t count = countOf(operand.dims);
    for (std::size_t e = 0; e < count; ++e) {
        operand.re.push_back(gen.value(specialOdds));
        if (complex) {
            operand.im.push_back(gen.value(specialOdds));
        }
    }
    return operand;
}

// Symmetric coefficients: the first half drawn, the rest mirrored.
Operand randomCoeffs(Generator& gen, int numCoeffs, bool complex) {
    Operand coeffs = randomOperand(gen, {1, numCoeffs}, complex, 64);
    for (int k = (numCoeffs + 1) / 2; k < numCoeffs; ++k) {
        const auto from = static_cast<std::size_t>(numCoeffs - 1 - k);
        coeffs.re[static_cast<std::size_t>(k)] = coeffs.re[from];
        if (complex) {
            coeffs.im[static_cast<std::size_t>(k)] = coeffs.im[from];
        }
    }
    return coeffs;
}

standin::Array toArray(const Operand& operand) {
    return operand.im.empty() ? standin::Array::real(operand.dims, operand.re)
                              : standin::Array::complex(operand.dims, operand.re, operand.im);
}

Operand fromArray(const standin::Array& array) {
    return {array.dims(), array.real(), array.imag()};
}

// The block's and the state's dimensions for numChannels channels: columns, or two trailing
// dimensions when the channels factor and threeD is asked.
std::vector<int> shapeFor(int rows, int numChannels, bool threeD) {
    if (threeD && numChannels >= 4 && numChannels % 2 == 0) {
        return {rows, 2, numChannels / 2};
    }
    if (threeD) {
        return {rows, numChannels, 1};
    }
    return {rows, numChannels};
}

std::string describe(const std::vector<int>& dims) {
    std::string text;
    for (const int extent : dims) {
        if (!text.empty()) {
            text += 'x';
        }
        text += std::to_string(extent);
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The calls

class Run {
public:
    Run(const standin::Plugin& plugin, bool list) : plugin_(plugin), list_(list) {}

    // Calls plgFunction(numOutputs, {b, x, zi, tap}) and digests what it returns. expectError is
    // the identifier the call must be refused with, or empty when it must succeed.
    std::optional<standin::CallResult> call(const Operand& coeffs, const Operand& block,
                                            const Operand& state, double tap, int numOutputs,
                                            std::string_view expectError = {}) {
        const standin::Array b = toArray(coeffs);
        const standin::Array x = toArray(block);
        const standin::Array zi = toArray(state);
        const standin::Array tapIndex = standin::Array::real({1, 1}, {&tap, 1});
        const std::array<const standin::Array*, 4> inputs{&b, &x, &zi, &tapIndex};
        return finish(plugin_.call(numOutputs, inputs), numOutputs, expectError,
                      describe(coeffs.dims) + (coeffs.im.empty() ? "r " : "c ") +
                          describe(block.dims) + (block.im.empty() ? "r " : "c ") +
                          describe(state.dims) + (state.im.empty() ? "r" : "c") + " tap " +
                          std::to_string(tap));
    }

    // A call with raw inputs, for the refusals that need inputs no Operand makes.
    void callRaw(std::span<const standin::Array* const> inputs, int numOutputs,
                 std::string_view expectError, const std::string& what) {
        finish(plugin_.call(numOutputs, inputs), numOutputs, expectError, what);
    }

    bool failed() const { return failed_; }
    std::size_t calls() const { return calls_; }
    std::size_t refusals() const { return refusals_; }
    const Digest& digest() const { return digest_; }

private:
    std::optional<standin::CallResult> finish(standin::CallResult result, int numOutputs,
                                              std::string_view expectError,
                                              const std::string& what) {
        ++calls_;
        if (result.ok() != expectError.empty() ||
            (!result.ok() && result.error->identifier != expectError)) {
            std::fprintf(stderr, "foldfir-digest: call %zu (%s): %s\n", calls_, what.c_str(),
                         result.ok()
                             ? "returned where a refusal was planned"
                             : (result.error->identifier + ": " + result.error->message).c_str());
            failed_ = true;
            return std::nullopt;
        }
        if (!result.ok()) {
            ++refusals_;
            digest_.add(std::string_view(result.error->identifier));
        } else {
            digest_.add(static_cast<std::uint64_t>(numOutputs));
            for (const standin::Array& output : result.outputs) {
                const std::vector<int> dims = output.dims();
                digest_.add(static_cast<std::uint64_t>(dims.size()));
                for (const int extent : dims) {
                    digest_.add(static_cast<std::uint64_t>(extent));
                }
                digest_.add(static_cast<std::uint64_t>(output.isComplex() ? 1 : 0));
                for (const double v : output.real()) {
                    digest_.add(v);
                }
                for (const double v : output.imag()) {
                    digest_.add(v);
                }
            }
        }
        if (list_) {
            std::printf("%6zu %-60s %016llx\n", calls_, what.c_str(),
                        static_cast<unsigned long long>(digest_.value()));
        }
        return result;
    }

    const standin::Plugin& plugin_;
    bool list_;
    bool failed_ = false;
    std::size_t calls_ = 0;
    std::size_t refusals_ = 0;
    Digest digest_;
};

int shortestState(int numCoeffs) {
    return numCoeffs >= 2 ? 2 * (numCoeffs / 2) - 1 : 0;
}

// Every filter length, operand mix and state length, with the write positions, block lengths,
// channel counts and layouts drawn in turn.
void filterCalls(Run& run, Generator& gen) {
    const int filterLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12, 13,
                                 16, 17, 31, 32, 33, 63, 64, 65, 127, 200, 256, 301};
    const int channelCounts[] = {1, 2, 3, 0, 4, 6, 5};
    std::uint32_t turn = 0;
    for (const int numCoeffs : filterLengths) {
        const int shortest = shortestState(numCoeffs);
        std::vector<int> stateLengths{shortest, shortest + 1, numCoeffs + 2};
        if (numCoeffs > 64) {
            stateLengths = {shortest, numCoeffs + 2};
        }
        for (int mix = 0; mix < 8; ++mix) {
            const bool coeffsComplex = (mix & 1) != 0;
            const bool blockComplex = (mix & 2) != 0;
            const bool stateComplex = (mix & 4) != 0;
            const Operand coeffs = randomCoeffs(gen, numCoeffs, coeffsComplex);
            for (const int stateLength : stateLengths) {
                // Every write position of a short state, a spread of them in a long one.
                std::vector<int> taps;
                if (stateLength <= 9) {
                    for (int t = 0; t < std::max(stateLength, 1); ++t) {
                        taps.push_back(t);
                    }
                } else {
                    taps = {0, 1, stateLength / 2, stateLength - 2, stateLength - 1};
                }
                for (const int tap : taps) {
                    ++turn;
                    const int blockLengths[] = {0,
                                                1,
                                                2,
                                                std::max(stateLength - 1, 0),
                                                stateLength,
                                                stateLength + 1,
                                                2 * stateLength + 3,
                                                3 * stateLength,
                                                4 * stateLength + 7};
                    const int numSamples = blockLengths[turn % std::size(blockLengths)];
                    const int numChannels = numCoeffs > 64
                                                ? 1 + static_cast<int>(turn % 2)
                                                : channelCounts[turn % std::size(channelCounts)];
                    const bool threeD = turn % 5 == 0;
                    const Operand block = randomOperand(
                        gen, shapeFor(numSamples, numChannels, threeD), blockComplex, 16);
                    const Operand state = randomOperand(
                        gen, shapeFor(stateLength, numChannels, threeD && turn % 2 == 0),
                        stateComplex, 16);
                    // Now and then a fractional position, which truncates toward zero.
                    double tapValue = tap;
                    if (turn % 11 == 0) {
                        tapValue = tap == 0 ? -0.5 : tap + 0.75;
                    }
                    const int numOutputs = turn % 13 == 0 ? static_cast<int>(turn % 3) : 3;
                    run.call(coeffs, block, state, tapValue, numOutputs);
                }
            }
        }
    }
}

// Streams: each call takes the previous call's final state and tapIndex.
void streamCalls(Run& run, Generator& gen) {
    const int filterLengths[] = {2, 3, 5, 8, 15, 24, 49};
    for (const int numCoeffs : filterLengths) {
        for (int mix = 0; mix < 8; ++mix) {
            const bool blockComplex = (mix & 2) != 0;
            const int numChannels = 1 + mix % 3;
            const Operand coeffs = randomCoeffs(gen, numCoeffs, (mix & 1) != 0);
            Operand state = randomOperand(gen, {numCoeffs, numChannels}, (mix & 4) != 0, 0);
            double tap = 0;
            const int blockLengths[] = {numCoeffs + 1, 1, 0, 2 * numCoeffs, 3, numCoeffs - 1};
            for (const int numSamples : blockLengths) {
                const Operand block =
                    randomOperand(gen, {numSamples, numChannels}, blockComplex, 32);
                std::optional<standin::CallResult> result = run.call(coeffs, block, state, tap, 3);
                if (!result) {
                    return;
                }
                state = fromArray(result->outputs[1]);
                tap = result->outputs[2].real().front();
            }
        }
    }
}

// Calls the plug-in must refuse: the identifier is digested.
void refusedCalls(Run& run, Generator& gen) {
    const Operand coeffs = randomCoeffs(gen, 6, false);
    const Operand block = randomOperand(gen, {10, 2}, false, 0);
    const Operand state = randomOperand(gen, {6, 2}, false, 0);
    run.call(coeffs, block, randomOperand(gen, {4, 2}, false, 0), 0, 3, "foldfir:stateTooShort");
    run.call(coeffs, block, state, 6, 3, "foldfir:tapIndexRange");
    run.call(coeffs, block, state, -1, 3, "foldfir:tapIndexRange");
    run.call(coeffs, block, state, std::numeric_limits<double>::quiet_NaN(), 3,
             "foldfir:tapIndexValue");
    run.call(coeffs, block, state, 4294967296.0, 3, "foldfir:tapIndexValue");
    run.call(coeffs, block, randomOperand(gen, {6, 3}, false, 0), 0, 3, "foldfir:stateSize");
    run.call(randomOperand(gen, {0, 0}, false, 0), block, state, 0, 3, "foldfir:noCoefficients");
    run.call(coeffs, block, state, 0, 4, "foldfir:numOutputs");

    const standin::Array b = toArray(coeffs);
    const standin::Array x = toArray(block);
    const standin::Array zi = toArray(state);
    const double zero = 0;
    const standin::Array tap = standin::Array::real({1, 1}, {&zero, 1});
    const standin::Array singles =
        standin::Array::ofClass(standin::ArrayClass::singleClass, {10, 2});
    const std::array<const standin::Array*, 3> three{&b, &x, &zi};
    run.callRaw(three, 3, "foldfir:numInputs", "three inputs");
    const std::array<const standin::Array*, 4> notDouble{&b, &singles, &zi, &tap};
    run.callRaw(notDouble, 3, "foldfir:notDouble", "a single-precision block");
}

void printUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "usage: foldfir-digest [--plugin PATH] [--list]\n"
                 "Runs a fixed, seeded set of calls through the plug-in and prints the digest of\n"
                 "every bit they return. --list also prints the digest after each call.\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string pluginPath;
    bool list = false;
    const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--plugin" && i + 1 < arguments.size()) {
            pluginPath = arguments[++i];
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--help") {
            printUsage(stdout);
            return 0;
        } else {
            printUsage(stderr);
            return 2;
        }
    }
    try {
        if (pluginPath.empty()) {
            pluginPath = standin::defaultPluginPath();
        }
        const standin::Plugin plugin = standin::Plugin::load(pluginPath);
        Run run(plugin, list);
        Generator gen(0x5EEDF01DF1F0ULL);
        filterCalls(run, gen);
        if (!run.failed()) {
            streamCalls(run, gen);
        }
        if (!run.failed()) {
            refusedCalls(run, gen);
        }
        if (run.failed()) {
            return 1;
        }
        std::printf("digest %016llx: %zu calls (%zu refused), %llu values\n",
                    static_cast<unsigned long long>(run.digest().value()), run.calls(),
                    run.refusals(), static_cast<unsigned long long>(run.digest().values()));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "foldfir-digest: %s\n", error.what());
        return 1;
    }
}
