// foldfir-digest: runs one fixed, seeded set of plug-in calls through the stand-in host and prints
// a 64-bit FNV-1a digest of every bit they return: for each call, the dimensions, the class, the
// complexity and every real and imaginary part of y, the final state and tapIndex, in that order,
// or the error identifier of a call the plug-in refuses. Two builds of the plug-in (Linux and
// Windows, say) that compute the same bits print the same digest.
//
// The calls are the test suites' seeded problems and streams (testkit/), whose values are made from
// integer bits alone and so are the same on every build. They cover double and single precision,
// every mix of real and complex coefficients, input block and state, filter lengths from 1 to 301,
// state lengths at the shortest the filter accepts and longer, every write position of the short
// states, blocks from 0 samples to several state lengths, 0 to 6 channels, 3-D blocks and states,
// streams of calls that carry the state and tapIndex on, fewer than three outputs, refused calls,
// and values among which are -0.0, subnormals, infinities and NaN. A NaN is digested as one
// canonical pattern of its precision: where the arithmetic makes a NaN from two NaN operands, which
// operand's payload survives is the processor's choice, not the plug-in's.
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errorIdentifiers.h"
#include "hostOperands.h"
#include "pluginStream.h"
#include "seededProblems.h"
#include "standinHost.h"

namespace {

using standin::Array;
using testing_support::FilterProblem;
using testing_support::OperandMix;
using testing_support::operandMixes;
using testing_support::Operands;
using testing_support::SeededBits;
using testing_support::ValueMix;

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
    void add(float value) {
        add(std::uint64_t{std::isnan(value) ? canonicalSingleNaN
                                            : std::bit_cast<std::uint32_t>(value)});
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
    static constexpr std::uint32_t canonicalSingleNaN = 0x7FC00000U;
    std::uint64_t state_ = 0xCBF29CE484222325ULL;
    std::uint64_t values_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The calls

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

// "6x1r 10x2c 6x2r 1x1r tap 0.750000": each input's dimensions and kind ("rs", "cs" for single
// arrays; the class, when it holds neither doubles nor floats), and a double tapIndex's value.
std::string describeCall(std::span<const Array* const> inputs) {
    constexpr int doubleClass = static_cast<int>(standin::ArrayClass::doubleClass);
    std::string text;
    for (const Array* input : inputs) {
        if (!text.empty()) {
            text += ' ';
        }
        text += describe(input->dims());
        if (input->classId() != doubleClass && input->classId() != ovSingleClass) {
            text += " class " + std::to_string(input->classId());
        } else {
            text += input->isComplex() ? "c" : "r";
            text += input->classId() == ovSingleClass ? "s" : "";
        }
    }
    if (inputs.size() >= 4 && inputs[3]->classId() == doubleClass && inputs[3]->numElements() > 0) {
        text += " tap " + std::to_string(inputs[3]->real().front());
    }
    return text;
}

class Run {
public:
    Run(const standin::Plugin& plugin, bool list) : plugin_(plugin), list_(list) {}

    const standin::Plugin& plugin() const { return plugin_; }

    // Calls plgFunction(numOutputs, inputs) and digests what it returns. expectError is the
    // identifier the call must be refused with, or empty when it must succeed.
    void call(std::span<const Array* const> inputs, int numOutputs,
              std::string_view expectError = {}) {
        const standin::CallResult result = plugin_.call(numOutputs, inputs);
        ++calls_;
        if (result.ok() != expectError.empty() ||
            (!result.ok() && result.error->identifier != expectError)) {
            std::fprintf(
                stderr, "foldfir-digest: call %zu (%s): %s\n", calls_, describeCall(inputs).c_str(),
                result.ok() ? "returned where a refusal was planned"
                            : (result.error->identifier + ": " + result.error->message).c_str());
            failed_ = true;
            return;
        }
        if (!result.ok()) {
            ++refusals_;
            digest_.add(std::string_view(result.error->identifier));
        } else {
            addOutputs(result, numOutputs);
        }
        listed(describeCall(inputs));
    }
    void call(const Operands& o, int numOutputs) {
        const std::array<const Array*, 4> inputs{&o.coeffs, &o.block, &o.states, &o.tap};
        call(inputs, numOutputs);
    }

    // Digests a stream's call, which the stream has made.
    void streamed(const standin::CallResult& result, const std::string& what) {
        ++calls_;
        addOutputs(result, 3);
        listed(what);
    }

    bool failed() const { return failed_; }
    std::size_t calls() const { return calls_; }
    std::size_t refusals() const { return refusals_; }
    const Digest& digest() const { return digest_; }

private:
    void addOutputs(const standin::CallResult& result, int numOutputs) {
        digest_.add(static_cast<std::uint64_t>(numOutputs));
        for (const Array& output : result.outputs) {
            const std::vector<int> dims = output.dims();
            digest_.add(static_cast<std::uint64_t>(dims.size()));
            for (const int extent : dims) {
                digest_.add(static_cast<std::uint64_t>(extent));
            }
            digest_.add(static_cast<std::uint64_t>(output.classId()));
            digest_.add(static_cast<std::uint64_t>(output.isComplex() ? 1 : 0));
            if (output.classId() == ovSingleClass) {
                addAll(output.realFloats());
                addAll(output.imagFloats());
            } else {
                addAll(output.real());
                addAll(output.imag());
            }
        }
    }

    template <class Real>
    void addAll(const std::vector<Real>& values) {
        for (const Real v : values) {
            digest_.add(v);
        }
    }

    void listed(const std::string& what) const {
        if (list_) {
            std::printf("%6zu %-60s %016llx\n", calls_, what.c_str(),
                        static_cast<unsigned long long>(digest_.value()));
        }
    }

    const standin::Plugin& plugin_;
    bool list_;
    bool failed_ = false;
    std::size_t calls_ = 0;
    std::size_t refusals_ = 0;
    Digest digest_;
};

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

// Every filter length, operand mix and state length, with the write positions, block lengths,
// channel counts and layouts drawn in turn, in one precision.
void filterCalls(Run& run, SeededBits& bits, foldfir::Precision precision) {
    const int filterLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12, 13,
                                 16, 17, 31, 32, 33, 63, 64, 65, 127, 200, 256, 301};
    const int channelCounts[] = {1, 2, 3, 0, 4, 6, 5};
    std::uint32_t turn = 0;
    for (const int numCoeffs : filterLengths) {
        // A single coefficient reads no state: its state may be empty.
        const int shortest =
            numCoeffs == 1
                ? 0
                : testing_support::minimumStateLength(static_cast<std::uint32_t>(numCoeffs));
        std::vector<int> stateLengths{shortest, shortest + 1, numCoeffs + 2};
        if (numCoeffs > 64) {
            stateLengths = {shortest, numCoeffs + 2};
        }
        for (const OperandMix& mix : operandMixes) {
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
                    // Special values in the block and the state, in a quarter of the calls in the
                    // coefficients too: more would leave the long filters little but NaN.
                    const ValueMix values{.specials = true,
                                          .specialCoeffs = turn % 4 == 0,
                                          .specialOneIn = 16,
                                          .precision = precision};
                    const FilterProblem problem = testing_support::randomProblem(
                        bits, mix.variant, static_cast<std::uint32_t>(numCoeffs), stateLength,
                        static_cast<std::uint32_t>(numSamples),
                        static_cast<std::uint32_t>(numChannels), tap, values);
                    Operands o = testing_support::operandsOf(
                        problem, mix, shapeFor(numSamples, numChannels, threeD),
                        shapeFor(stateLength, numChannels, threeD && turn % 2 == 0));
                    // Now and then a fractional position, which truncates toward zero.
                    if (turn % 11 == 0) {
                        o.tap = testing_support::makeScalar(tap == 0 ? -0.5 : tap + 0.75);
                    }
                    run.call(o, turn % 13 == 0 ? static_cast<int>(turn % 3) : 3);
                }
            }
        }
    }
}

// Streams: each call takes the previous call's final state and tapIndex, in one precision.
void streamCalls(Run& run, SeededBits& bits, foldfir::Precision precision) {
    const std::uint32_t filterLengths[] = {2, 3, 5, 8, 15, 24, 49};
    for (const std::uint32_t numCoeffs : filterLengths) {
        for (std::size_t m = 0; m < std::size(operandMixes); ++m) {
            const OperandMix& mix = operandMixes[m];
            const auto numChannels = static_cast<std::uint32_t>(1 + m % 3);
            const std::uint32_t blockLengths[] = {numCoeffs + 1, 1, 0,
                                                  2 * numCoeffs, 3, numCoeffs - 1};
            std::uint32_t total = 0;
            for (const std::uint32_t length : blockLengths) {
                total += length;
            }
            const FilterProblem whole = testing_support::randomProblem(
                bits, mix.variant, numCoeffs, static_cast<std::int32_t>(numCoeffs), total,
                numChannels, 0,
                ValueMix{.specials = true, .specialOneIn = 32, .precision = precision});
            const std::string what = "stream " + testing_support::mixName(mix) + " in " +
                                     foldfir::precisionName(precision) +
                                     " N=" + std::to_string(numCoeffs) + ", block ";
            testing_support::streamThroughPlugin(
                run.plugin(), whole, mix, blockLengths, [&](const standin::CallResult& result) {
                    run.streamed(result, what + describe(result.outputs[0].dims()));
                });
        }
    }
}

// Calls the plug-in must refuse: the identifier is digested.
void refusedCalls(Run& run, SeededBits& bits) {
    const FilterProblem p =
        testing_support::randomProblem(bits, testing_support::Variant::RRR, 6, 6, 10, 2, 0, {});
    const Operands o = testing_support::operandsOf(p, operandMixes[0]);
    const Array shortState = testing_support::makeArray(
        {4, 2}, testing_support::randomValues(bits, 8, false, {}), false);
    const Array wideState = testing_support::makeArray(
        {6, 3}, testing_support::randomValues(bits, 18, false, {}), false);
    const Array noCoeffs = Array::real({0, 0}, {});
    const Array singleBlock =
        testing_support::makeArray({10, 2}, testing_support::randomValues(bits, 20, false, {}),
                                   false, foldfir::Precision::Single);
    const Array int8Block = Array::ofClass(standin::ArrayClass::int8, {10, 2});
    const Array singleTap =
        testing_support::makeArray({1, 1}, {{0.0, 0.0}}, false, foldfir::Precision::Single);
    const Array pastEnd = testing_support::makeScalar(6);
    const Array negative = testing_support::makeScalar(-1);
    const Array nan = testing_support::makeScalar(std::numeric_limits<double>::quiet_NaN());
    const Array beyond32Bits = testing_support::makeScalar(4294967296.0);
    struct Refusal {
        std::vector<const Array*> inputs;
        int numOutputs;
        const char* identifier;
    };
    const Refusal refusals[] = {
        {{&o.coeffs, &o.block, &shortState, &o.tap}, 3, foldfir::errors::stateTooShort},
        {{&o.coeffs, &o.block, &o.states, &pastEnd}, 3, foldfir::errors::tapIndexRange},
        {{&o.coeffs, &o.block, &o.states, &negative}, 3, foldfir::errors::tapIndexRange},
        {{&o.coeffs, &o.block, &o.states, &nan}, 3, foldfir::errors::tapIndexValue},
        {{&o.coeffs, &o.block, &o.states, &beyond32Bits}, 3, foldfir::errors::tapIndexValue},
        {{&o.coeffs, &o.block, &wideState, &o.tap}, 3, foldfir::errors::stateSize},
        {{&noCoeffs, &o.block, &o.states, &o.tap}, 3, foldfir::errors::noCoefficients},
        {{&o.coeffs, &o.block, &o.states, &o.tap}, 4, foldfir::errors::numOutputs},
        {{&o.coeffs, &o.block, &o.states}, 3, foldfir::errors::numInputs},
        {{&o.coeffs, &int8Block, &o.states, &o.tap}, 3, foldfir::errors::notDouble},
        {{&o.coeffs, &o.block, &o.states, &singleTap}, 3, foldfir::errors::notDouble},
        {{&o.coeffs, &singleBlock, &o.states, &o.tap}, 3, foldfir::errors::mixedPrecision},
    };
    for (const Refusal& refusal : refusals) {
        run.call(refusal.inputs, refusal.numOutputs, refusal.identifier);
    }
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
        SeededBits bits(0x5EEDF01DF1F0ULL);
        for (const foldfir::Precision precision : foldfir::allPrecisions) {
            if (!run.failed()) {
                filterCalls(run, bits, precision);
            }
            if (!run.failed()) {
                streamCalls(run, bits, precision);
            }
        }
        if (!run.failed()) {
            refusedCalls(run, bits);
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
