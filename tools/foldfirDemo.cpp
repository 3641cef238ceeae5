// foldfir-demo: loads the foldfir plug-in into the stand-in host, shows one small call, then
// streams two multichannel test signals in blocks: a real one through a windowed-sinc low-pass and
// a complex baseband one through a complex band-pass. Each blocked stream is checked against one
// call over the whole signal bit for bit, and the throughput and the measured gains of the in-band
// and the out-of-band tones are reported.
//
// Exit codes: 0 when everything ran and matched, 1 when the plug-in could not be loaded, a call
// failed or the blocked stream differs from the single call, 2 for a bad command line.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "standinHost.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// Command line

struct Options {
    std::string pluginPath;  // empty: standin::defaultPluginPath()
    int blockLength = 1024;
    int numTaps = 63;
    int numChannels = 8;
    double seconds = 10.0;
};

struct CommandLine {
    Options options;
    bool showHelp = false;
    std::string error;  // empty when the command line is good
};

void printUsage(std::FILE* stream) {
    std::fprintf(
        stream,
        "usage: foldfir-demo [options]\n"
        "\n"
        "Loads the foldfir plug-in into the stand-in host and runs one small call, then\n"
        "streams a multichannel test signal (an in-band tone, an out-of-band tone and\n"
        "noise per channel, sampled at 48 kHz) through a windowed-sinc low-pass in blocks,\n"
        "checks the blocked stream against one call over the whole signal bit for bit and\n"
        "reports the throughput and the measured attenuation.\n"
        "\n"
        "options:\n"
        "  --plugin PATH   the plug-in to load (default: %s)\n"
        "  --block N       samples per block and channel (default 1024)\n"
        "  --taps N        filter length (default 63)\n"
        "  --channels N    number of channels (default 8)\n"
        "  --seconds S     signal duration in seconds (default 10)\n"
        "  --help          this text\n",
        standin::defaultPluginPath().c_str());
}

std::optional<int> parseCount(std::string_view text, int largest) {
    int value = 0;
    const auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (errc != std::errc{} || end != text.data() + text.size() || value < 1 || value > largest) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0.0;
    const auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (errc != std::errc{} || end != text.data() + text.size() || !(value > 0.0) ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Applies one option with its value; returns an error message, empty when the value is good.
std::string applyOption(std::string_view name, std::string_view value, Options& options) {
    const auto countOption = [&](int& target, int largest) -> std::string {
        const std::optional<int> count = parseCount(value, largest);
        if (!count) {
            return std::string(name) + " wants a whole number from 1 to " +
                   std::to_string(largest) + ", not '" + std::string(value) + "'";
        }
        target = *count;
        return {};
    };
    if (name == "--plugin") {
        if (value.empty()) {
            return "--plugin wants a path";
        }
        options.pluginPath = value;
        return {};
    }
    if (name == "--block") {
        return countOption(options.blockLength, 1 << 30);
    }
    if (name == "--taps") {
        return countOption(options.numTaps, 8191);
    }
    if (name == "--channels") {
        return countOption(options.numChannels, 1024);
    }
    if (name == "--seconds") {
        const std::optional<double> seconds = parseSeconds(value);
        if (!seconds) {
            return "--seconds wants a positive number, not '" + std::string(value) + "'";
        }
        options.seconds = *seconds;
        return {};
    }
    return "unknown option " + std::string(name);
}

CommandLine parseCommandLine(std::span<char* const> arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size() && result.error.empty(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            result.showHelp = true;
            return result;
        }
        if (!argument.starts_with("--")) {
            result.error = "unexpected argument '" + std::string(argument) + "'";
            break;
        }
        // Both "--name value" and "--name=value".
        const std::size_t equals = argument.find('=');
        if (equals != std::string_view::npos) {
            result.error = applyOption(argument.substr(0, equals), argument.substr(equals + 1),
                                       result.options);
        } else if (argument != "--plugin" && argument != "--block" && argument != "--taps" &&
                   argument != "--channels" && argument != "--seconds") {
            result.error = "unknown option " + std::string(argument);
        } else if (i + 1 == arguments.size()) {
            result.error = std::string(argument) + " wants a value";
        } else {
            ++i;
            result.error = applyOption(argument, arguments[i], result.options);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Column-major sample buffers and the host's arrays

// Samples in column-major order, one column per channel; im is empty for real data and has the
// size of re for complex data.
struct Columns {
    int numRows = 0;
    int numColumns = 0;
    std::vector<double> re;
    std::vector<double> im;

    bool isComplex() const { return !im.empty(); }
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>(column) * static_cast<std::size_t>(numRows) +
               static_cast<std::size_t>(row);
    }
};

Columns zeroColumns(int numRows, int numColumns, bool isComplex) {
    const std::size_t count =
        static_cast<std::size_t>(numRows) * static_cast<std::size_t>(numColumns);
    return Columns{numRows, numColumns, std::vector<double>(count),
                   isComplex ? std::vector<double>(count) : std::vector<double>{}};
}

standin::Array toArray(const Columns& columns) {
    std::vector<int> dims{columns.numRows, columns.numColumns};
    if (columns.isComplex()) {
        return standin::Array::complex(std::move(dims), columns.re, columns.im);
    }
    return standin::Array::real(std::move(dims), columns.re);
}

// A host array as columns: the first dimension gives the rows, all the others the columns.
Columns fromArray(const standin::Array& array) {
    const std::vector<int> dims = array.dims();
    const int numRows = dims.empty() ? 0 : dims.front();
    const std::size_t count = array.numElements();
    const int numColumns =
        numRows == 0 ? 0 : static_cast<int>(count / static_cast<std::size_t>(numRows));
    return Columns{numRows, numColumns, array.real(), array.imag()};
}

// Rows first .. first + count - 1 of every column.
Columns rowsOf(const Columns& source, int first, int count) {
    Columns block = zeroColumns(count, source.numColumns, source.isComplex());
    for (int column = 0; column < source.numColumns; ++column) {
        const auto from = static_cast<std::ptrdiff_t>(source.index(first, column));
        const auto to = static_cast<std::ptrdiff_t>(block.index(0, column));
        std::copy_n(source.re.begin() + from, count, block.re.begin() + to);
        if (source.isComplex()) {
            std::copy_n(source.im.begin() + from, count, block.im.begin() + to);
        }
    }
    return block;
}

// Writes block into rows first .. of target, which becomes complex when the block is.
void putRows(Columns& target, int first, const Columns& block) {
    if (block.isComplex() && !target.isComplex()) {
        target.im.assign(target.re.size(), 0.0);
    }
    for (int column = 0; column < block.numColumns; ++column) {
        const auto from = static_cast<std::ptrdiff_t>(block.index(0, column));
        const auto to = static_cast<std::ptrdiff_t>(target.index(first, column));
        std::copy_n(block.re.begin() + from, block.numRows, target.re.begin() + to);
        if (block.isComplex()) {
            std::copy_n(block.im.begin() + from, block.numRows, target.im.begin() + to);
        }
    }
}

std::string formatNumber(double value) {
    std::array<char, 32> text{};
    const auto [end, errc] = std::to_chars(text.data(), text.data() + text.size(), value);
    return errc == std::errc{} ? std::string(text.data(), end) : std::string("?");
}

std::string formatColumns(const Columns& columns) {
    std::string text;
    for (std::size_t i = 0; i < columns.re.size(); ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += formatNumber(columns.re[i]);
        if (columns.isComplex()) {
            text += std::signbit(columns.im[i]) ? "-" : "+";
            text += formatNumber(std::abs(columns.im[i]));
            text += 'i';
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Calling the plug-in

struct FilterOutputs {
    standin::Array y;
    standin::Array zf;
    standin::Array tapIndex;
};

class FilterCaller {
public:
    explicit FilterCaller(const standin::Plugin& plugin) : plugin_(plugin) {}

    FilterOutputs call(const standin::Array& coeffs, const standin::Array& block,
                       const standin::Array& state, const standin::Array& tapIndex) {
        const std::array<const standin::Array*, 4> inputs{&coeffs, &block, &state, &tapIndex};
        const auto start = std::chrono::steady_clock::now();
        standin::CallResult result = plugin_.call(3, inputs);
        callTime_ += std::chrono::steady_clock::now() - start;
        ++numCalls_;
        if (!result.ok()) {
            throw std::runtime_error("the plug-in call failed: " + result.error->identifier + ": " +
                                     result.error->message);
        }
        if (result.outputs.size() != 3) {
            throw std::runtime_error("the plug-in returned " +
                                     std::to_string(result.outputs.size()) + " outputs, not 3");
        }
        return {std::move(result.outputs[0]), std::move(result.outputs[1]),
                std::move(result.outputs[2])};
    }

    // Time spent inside the plug-in calls, the host's own work in the call included.
    std::chrono::duration<double> callTime() const { return callTime_; }
    std::size_t numCalls() const { return numCalls_; }

private:
    const standin::Plugin& plugin_;
    std::chrono::duration<double> callTime_{};
    std::size_t numCalls_ = 0;
};

double scalarOf(const standin::Array& array) {
    const std::vector<double> values = array.real();
    if (values.size() != 1) {
        throw std::runtime_error("expected a scalar, got " + std::to_string(values.size()) +
                                 " values");
    }
    return values.front();
}

// ---------------------------------------------------------------------------------------------
// The typical call

void runTypicalCall(const standin::Plugin& plugin) {
    const Columns coeffs{5, 1, {1, 2, 3, 2, 1}, {}};
    const Columns block{7, 1, {1, 0, 0, 0, 0, 0, 0}, {}};
    const Columns state = zeroColumns(5, 1, false);
    const double tapIndex = 0.0;

    FilterCaller caller(plugin);
    const FilterOutputs out =
        caller.call(toArray(coeffs), toArray(block), toArray(state),
                    standin::Array::real({1, 1}, std::span<const double>(&tapIndex, 1)));

    std::printf("typical call\n");
    std::printf("  b   = %s\n", formatColumns(coeffs).c_str());
    std::printf("  x   = %s\n", formatColumns(block).c_str());
    std::printf("  zi  = %s, tapIndex = %s\n", formatColumns(state).c_str(),
                formatNumber(tapIndex).c_str());
    std::printf("  y   = %s\n", formatColumns(fromArray(out.y)).c_str());
    std::printf("  zf  = %s\n", formatColumns(fromArray(out.zf)).c_str());
    std::printf("  tap = %s\n\n", formatNumber(scalarOf(out.tapIndex)).c_str());
}

// ---------------------------------------------------------------------------------------------
// Test signal and filter design

struct Tone {
    double frequency = 0.0;  // Hz, a whole number so that frequency * n is exact
    double amplitude = 0.0;
    double phase = 0.0;  // radians
};

struct ChannelPlan {
    Tone inBand;
    Tone outOfBand;
};

struct SignalPlan {
    bool isComplex = false;  // complex tones e^(i angle) in place of sines, complex noise
    double sampleRate = 48000.0;
    double cutoff = 4000.0;  // Hz, of the low-pass (for the band-pass: its half width)
    double centre = 0.0;     // Hz, where the band-pass is centred
    double noiseAmplitude = 0.05;
    std::uint64_t noiseSeed = 0x5eed'f01d'f1a7'0001ULL;
    int numSamples = 0;
    std::vector<ChannelPlan> channels;
};

// Every channel gets its own in-band and out-of-band frequency and phase, so that a channel mixed
// up with another one would show in the measured gains.
SignalPlan planSignal(int numChannels, double seconds) {
    SignalPlan plan;
    plan.numSamples = static_cast<int>(std::lround(seconds * plan.sampleRate));
    plan.channels.resize(static_cast<std::size_t>(numChannels));
    for (int c = 0; c < numChannels; ++c) {
        const int step = c % 8;
        plan.channels[static_cast<std::size_t>(c)] = ChannelPlan{
            Tone{1000.0 + 50.0 * step, 0.5, 0.7 * c},
            Tone{12000.0 + 250.0 * step, 0.5, 1.3 * c},
        };
    }
    return plan;
}

// The complex signal: in-band tones near +6 kHz and out-of-band tones near +15 kHz, for a
// band-pass of half width 2 kHz centred on 6 kHz.
SignalPlan planComplexSignal(int numChannels, double seconds) {
    SignalPlan plan = planSignal(numChannels, seconds);
    plan.isComplex = true;
    plan.cutoff = 2000.0;
    plan.centre = 6000.0;
    for (std::size_t c = 0; c < plan.channels.size(); ++c) {
        const double step = static_cast<double>(c % 8);
        plan.channels[c].inBand.frequency = 6000.0 + 50.0 * step;
        plan.channels[c].outOfBand.frequency = 15000.0 + 250.0 * step;
    }
    return plan;
}

// The tone's phase at sample n, reduced to one period before the sine is taken: frequency * n is
// an exact whole number, so the phase stays exact over long signals.
double toneAngle(const Tone& tone, double sampleRate, int n) {
    const double cycles = std::fmod(tone.frequency * n, sampleRate) / sampleRate;
    return 2.0 * std::numbers::pi * cycles + tone.phase;
}

// Uniform noise in [-amplitude, amplitude) from a 64-bit Mersenne Twister, whose output sequence
// is fixed by the standard, so the signal is the same everywhere.
void addNoise(std::span<double> samples, double amplitude, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    for (double& sample : samples) {
        const double unit = static_cast<double>(engine() >> 11U) * 0x1p-53;  // [0, 1)
        sample += amplitude * (2.0 * unit - 1.0);
    }
}

Columns makeTestSignal(const SignalPlan& plan) {
    const int numChannels = static_cast<int>(plan.channels.size());
    Columns signal = zeroColumns(plan.numSamples, numChannels, plan.isComplex);
    const auto samples = static_cast<std::size_t>(plan.numSamples);
    for (int c = 0; c < numChannels; ++c) {
        const ChannelPlan& channel = plan.channels[static_cast<std::size_t>(c)];
        const std::span<double> re(signal.re.data() + signal.index(0, c), samples);
        for (int n = 0; n < plan.numSamples; ++n) {
            const double inBand = toneAngle(channel.inBand, plan.sampleRate, n);
            const double outOfBand = toneAngle(channel.outOfBand, plan.sampleRate, n);
            if (plan.isComplex) {
                re[static_cast<std::size_t>(n)] = channel.inBand.amplitude * std::cos(inBand) +
                                                  channel.outOfBand.amplitude * std::cos(outOfBand);
                signal.im[signal.index(n, c)] = channel.inBand.amplitude * std::sin(inBand) +
                                                channel.outOfBand.amplitude * std::sin(outOfBand);
            } else {
                re[static_cast<std::size_t>(n)] = channel.inBand.amplitude * std::sin(inBand) +
                                                  channel.outOfBand.amplitude * std::sin(outOfBand);
            }
        }
        const std::uint64_t seed = plan.noiseSeed + static_cast<std::uint64_t>(c);
        addNoise(re, plan.noiseAmplitude, seed);
        if (plan.isComplex) {
            addNoise({signal.im.data() + signal.index(0, c), samples}, plan.noiseAmplitude, ~seed);
        }
    }
    return signal;
}

// The Blackman window without its zero end points: w(n) for n = 0 .. length - 1.
double blackman(int n, int length) {
    const double x = 2.0 * std::numbers::pi * (n + 1) / (length + 1);
    return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
}

// A windowed-sinc low-pass with unit gain at DC. Only the first half is computed and the second is
// its mirror image, so the coefficients are symmetric to the bit.
std::vector<double> designLowPass(int numTaps, double cutoff, double sampleRate) {
    const auto length = static_cast<std::size_t>(numTaps);
    const std::size_t half = (length + 1) / 2;
    const double center = (numTaps - 1) / 2.0;
    const double fc = cutoff / sampleRate;  // cycles per sample
    std::vector<double> h(length);
    double dcGain = 0.0;
    for (std::size_t n = 0; n < half; ++n) {
        const double t = static_cast<double>(n) - center;
        const double sinc =
            t == 0.0 ? 2.0 * fc
                     : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        h[n] = sinc * blackman(static_cast<int>(n), numTaps);
        dcGain += (n == length - 1 - n ? 1.0 : 2.0) * h[n];
    }
    for (std::size_t n = 0; n < half; ++n) {
        h[n] /= dcGain;
        h[length - 1 - n] = h[n];
    }
    return h;
}

// The low-pass moved to +-centre and turned by a complex gain: 2 h(n) cos(w (n - middle))
// e^(i phase). The cosine is even about the middle tap, so the coefficients stay symmetric, as the
// filter needs; it passes the band around +centre (and its mirror around -centre).
Columns designComplexBandPass(int numTaps, const SignalPlan& plan) {
    const std::vector<double> lowPass = designLowPass(numTaps, plan.cutoff, plan.sampleRate);
    const auto length = static_cast<std::size_t>(numTaps);
    const double middle = (numTaps - 1) / 2.0;
    const double omega = 2.0 * std::numbers::pi * plan.centre / plan.sampleRate;
    const std::complex<double> gain = std::polar(1.0, std::numbers::pi / 5.0);
    Columns coeffs = zeroColumns(numTaps, 1, true);
    for (std::size_t n = 0; n < (length + 1) / 2; ++n) {
        const double shifted =
            2.0 * lowPass[n] * std::cos(omega * (static_cast<double>(n) - middle));
        coeffs.re[n] = coeffs.re[length - 1 - n] = shifted * gain.real();
        coeffs.im[n] = coeffs.im[length - 1 - n] = shifted * gain.imag();
    }
    return coeffs;
}

std::complex<double> valueAt(const Columns& columns, int row, int column) {
    const std::size_t i = columns.index(row, column);
    return {columns.re[i], columns.isComplex() ? columns.im[i] : 0.0};
}

// |H| of the design at a frequency, from its coefficients directly.
double designGain(const Columns& coeffs, double frequency, double sampleRate) {
    std::complex<double> sum{};
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (int n = 0; n < coeffs.numRows; ++n) {
        sum += valueAt(coeffs, n, 0) * std::polar(1.0, -omega * n);
    }
    return std::abs(sum);
}

// ---------------------------------------------------------------------------------------------
// Streaming

// A progress line on stderr: on a terminal one line rewritten in place, otherwise a few plain
// lines.
class ProgressLine {
public:
    ProgressLine(std::string label, std::size_t total)
        : label_(std::move(label)), total_(total), isTerminal_(stderrIsTerminal()) {}

    void update(std::size_t done) {
        const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
        const int step = isTerminal_ ? 1 : 25;
        if (percent / step == shown_ / step) {
            return;
        }
        shown_ = percent;
        if (isTerminal_) {
            std::fprintf(stderr, "\r%s: %3d%% (%zu of %zu samples per channel)", label_.c_str(),
                         percent, done, total_);
            if (done == total_) {
                std::fputc('\n', stderr);
            }
        } else {
            std::fprintf(stderr, "%s: %d%%\n", label_.c_str(), percent / step * step);
        }
        std::fflush(stderr);
    }

private:
    static bool stderrIsTerminal() {
#if defined(_WIN32)
        return _isatty(_fileno(stderr)) != 0;
#else
        return isatty(STDERR_FILENO) != 0;
#endif
    }

    std::string label_;
    std::size_t total_;
    bool isTerminal_;
    int shown_ = -1;
};

struct StreamResult {
    Columns output;
    Columns finalState;
    double finalTapIndex = 0.0;
    std::chrono::duration<double> callTime{};
    std::size_t numCalls = 0;
};

// Runs signal through the filter in blocks of blockLength rows (the last one may be shorter), all
// channels in each call, starting from a zero state of stateLength rows and tap index 0 and
// feeding each call's final state and tap index to the next call. Real and complex coefficients
// and signals go the same way; the output is complex when the plug-in returns complex blocks.
StreamResult streamInBlocks(const standin::Plugin& plugin, const Columns& coeffs,
                            const Columns& signal, int stateLength, int blockLength,
                            ProgressLine* progress) {
    const standin::Array coeffArray = toArray(coeffs);
    standin::Array state = toArray(zeroColumns(stateLength, signal.numColumns, false));
    const double initialTap = 0.0;
    standin::Array tapIndex = standin::Array::real({1, 1}, std::span<const double>(&initialTap, 1));

    StreamResult result;
    result.output = zeroColumns(signal.numRows, signal.numColumns, false);
    FilterCaller caller(plugin);
    for (int first = 0; first < signal.numRows; first += blockLength) {
        const int count = std::min(blockLength, signal.numRows - first);
        FilterOutputs out =
            caller.call(coeffArray, toArray(rowsOf(signal, first, count)), state, tapIndex);
        putRows(result.output, first, fromArray(out.y));
        state = std::move(out.zf);
        tapIndex = std::move(out.tapIndex);
        if (progress != nullptr) {
            progress->update(static_cast<std::size_t>(first) + static_cast<std::size_t>(count));
        }
    }
    result.finalState = fromArray(state);
    result.finalTapIndex = scalarOf(tapIndex);
    result.callTime = caller.callTime();
    result.numCalls = caller.numCalls();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Bit-for-bit comparison

std::string describeValue(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%s (0x%016llx)", formatNumber(value).c_str(),
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text.data();
}

// Empty when both hold the same bits in the same shape, otherwise what differs first and how many
// values differ.
std::string firstDifference(std::string_view what, const Columns& expected, const Columns& actual) {
    if (expected.numRows != actual.numRows || expected.numColumns != actual.numColumns) {
        return std::string(what) + " has " + std::to_string(actual.numRows) + "x" +
               std::to_string(actual.numColumns) + " values, the single call gave " +
               std::to_string(expected.numRows) + "x" + std::to_string(expected.numColumns);
    }
    if (expected.isComplex() != actual.isComplex()) {
        return std::string(what) + " is " + (actual.isComplex() ? "complex" : "real") +
               ", the single call gave " + (expected.isComplex() ? "complex" : "real");
    }
    std::string first;
    std::size_t numDiffering = 0;
    const auto compare = [&](const std::vector<double>& want, const std::vector<double>& got,
                             const char* part) {
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (std::bit_cast<std::uint64_t>(want[i]) == std::bit_cast<std::uint64_t>(got[i])) {
                continue;
            }
            if (numDiffering++ == 0) {
                const auto rows = static_cast<std::size_t>(expected.numRows);
                first = std::string(what) + part + " differs at row " + std::to_string(i % rows) +
                        " of column " + std::to_string(i / rows) + ": " + describeValue(got[i]) +
                        " where the single call gave " + describeValue(want[i]);
            }
        }
    };
    compare(expected.re, actual.re, "");
    compare(expected.im, actual.im, " (imaginary part)");
    if (numDiffering == 0) {
        return {};
    }
    return first + "; " + std::to_string(numDiffering) + " values differ";
}

// Every difference between the blocked stream and the single call; empty when they are identical.
std::vector<std::string> compareStreams(const StreamResult& single, const StreamResult& blocked) {
    std::vector<std::string> differences;
    const auto add = [&differences](std::string difference) {
        if (!difference.empty()) {
            differences.push_back(std::move(difference));
        }
    };
    add(firstDifference("y", single.output, blocked.output));
    add(firstDifference("zf", single.finalState, blocked.finalState));
    if (std::bit_cast<std::uint64_t>(single.finalTapIndex) !=
        std::bit_cast<std::uint64_t>(blocked.finalTapIndex)) {
        differences.push_back("the final tap index is " + describeValue(blocked.finalTapIndex) +
                              ", the single call gave " + describeValue(single.finalTapIndex));
    }
    return differences;
}

// ---------------------------------------------------------------------------------------------
// Measurement and report

// The amplitude of a tone in one channel of the output over the rows from skip on: its projection
// on e^(-i angle), weighted by a Hann window so that the other tone and the noise leak next to
// nothing into it. A real sine splits its amplitude between +f and -f, hence the factor 2.
double measuredAmplitude(const Columns& output, int channel, const Tone& tone, double sampleRate,
                         int skip) {
    std::complex<double> projection{};
    double weightSum = 0.0;
    const Tone unit{tone.frequency, 1.0, 0.0};
    const int length = output.numRows - skip;
    for (int n = skip; n < output.numRows; ++n) {
        const double weight =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n - skip + 0.5) / length);
        projection +=
            weight * valueAt(output, n, channel) * std::polar(1.0, -toneAngle(unit, sampleRate, n));
        weightSum += weight;
    }
    return (output.isComplex() ? 1.0 : 2.0) * std::abs(projection) / weightSum;
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Rounded to 0.01, with +0 for anything that rounds to zero, so that "%.2f" never shows "-0.00".
double toHundredths(double value) {
    return std::round(value * 100.0) / 100.0 + 0.0;
}

void reportThroughput(const char* label, const StreamResult& run, int numChannels) {
    const double seconds = run.callTime.count();
    const double perChannel = static_cast<double>(run.output.numRows);
    const double total = perChannel * numChannels;
    std::printf(
        "  %-14s %6zu calls, %8.3f s: %10.4g samples/s total, %10.4g samples/s per "
        "channel, %7.3f ns per output\n",
        label, run.numCalls, seconds, total / seconds, perChannel / seconds, seconds * 1e9 / total);
}

// The gains of the two tones in every channel, measured after the filter's transient and set
// beside the design's own response at the same frequencies.
void reportGains(const SignalPlan& plan, const Columns& coeffs, const Columns& output) {
    const int skip = coeffs.numRows - 1;
    if (output.numRows - skip < static_cast<int>(plan.sampleRate / 100.0)) {
        std::printf(
            "gains: the signal is too short to measure them after the %d-sample "
            "transient\n",
            skip);
        return;
    }
    std::printf(
        "tone gains, measured after the %d-sample transient (design response in "
        "brackets)\n",
        skip);
    std::printf("  channel   in-band tone               out-of-band tone\n");
    double worstStopband = 0.0;
    double worstStopbandDesign = 0.0;
    double largestPassbandError = 0.0;
    const int numChannels = static_cast<int>(plan.channels.size());
    const bool showEveryChannel = numChannels <= 16;
    for (int c = 0; c < numChannels; ++c) {
        const ChannelPlan& channel = plan.channels[static_cast<std::size_t>(c)];
        const double inBand =
            decibels(measuredAmplitude(output, c, channel.inBand, plan.sampleRate, skip) /
                     channel.inBand.amplitude);
        const double outOfBand =
            decibels(measuredAmplitude(output, c, channel.outOfBand, plan.sampleRate, skip) /
                     channel.outOfBand.amplitude);
        const double inBandDesign =
            decibels(designGain(coeffs, channel.inBand.frequency, plan.sampleRate));
        const double outOfBandDesign =
            decibels(designGain(coeffs, channel.outOfBand.frequency, plan.sampleRate));
        if (showEveryChannel) {
            std::printf("  %7d   %5.0f Hz %+8.4f dB (%+8.4f)   %5.0f Hz %+8.2f dB (%+8.2f)\n", c,
                        channel.inBand.frequency, inBand, inBandDesign, channel.outOfBand.frequency,
                        outOfBand, outOfBandDesign);
        }
        if (c == 0 || outOfBand > worstStopband) {
            worstStopband = outOfBand;
            worstStopbandDesign = outOfBandDesign;
        }
        largestPassbandError = std::max(largestPassbandError, std::abs(inBand));
    }
    std::printf("out-of-band attenuation: %.2f dB at the least (design %.2f dB)\n",
                toHundredths(-worstStopband), toHundredths(-worstStopbandDesign));
    std::printf("in-band gain: within %.4f dB of 0 dB\n", largestPassbandError);
}

// ---------------------------------------------------------------------------------------------
// The streaming demo

// Streams the plan's signal through coeffs in blocks and in one call, compares the two bit for bit
// and reports the throughput and the gains.
int runStreamingDemo(const standin::Plugin& plugin, const Options& options, const SignalPlan& plan,
                     const Columns& coeffs, const std::string& filter) {
    const Columns signal = makeTestSignal(plan);
    const int stateLength = options.numTaps;

    std::printf(
        "test signal: %d %s channel(s) of %d samples (%s s at %s Hz): per channel an in-band "
        "tone, an out-of-band tone and noise\n",
        options.numChannels, plan.isComplex ? "complex" : "real", plan.numSamples,
        formatNumber(options.seconds).c_str(), formatNumber(plan.sampleRate).c_str());
    std::printf("filter: %d-tap %s\n", options.numTaps, filter.c_str());
    std::printf("streaming in blocks of %d sample(s), all channels per call, state carried\n",
                options.blockLength);
    std::fflush(stdout);
    ProgressLine progress("blocks", static_cast<std::size_t>(plan.numSamples));
    const StreamResult blocked =
        streamInBlocks(plugin, coeffs, signal, stateLength, options.blockLength, &progress);
    const StreamResult single =
        streamInBlocks(plugin, coeffs, signal, stateLength, plan.numSamples, nullptr);

    const std::vector<std::string> differences = compareStreams(single, blocked);
    if (!differences.empty()) {
        std::fprintf(stderr, "MISMATCH: the blocked stream differs from the single call\n");
        for (const std::string& difference : differences) {
            std::fprintf(stderr, "  %s\n", difference.c_str());
        }
        return 1;
    }
    std::printf(
        "bit-exact: %zu blocked calls give the bits of one call (y: %zu values, zf: %dx%d, "
        "final tap index %s)\n",
        blocked.numCalls, blocked.output.re.size(), blocked.finalState.numRows,
        blocked.finalState.numColumns, formatNumber(blocked.finalTapIndex).c_str());

    std::printf("throughput (time inside the plug-in calls)\n");
    reportThroughput("in blocks", blocked, options.numChannels);
    reportThroughput("one call", single, options.numChannels);
    reportGains(plan, coeffs, blocked.output);
    return 0;
}

int runBothStreams(const standin::Plugin& plugin, const Options& options) {
    const SignalPlan realPlan = planSignal(options.numChannels, options.seconds);
    const Columns lowPass{options.numTaps,
                          1,
                          designLowPass(options.numTaps, realPlan.cutoff, realPlan.sampleRate),
                          {}};
    const int realResult = runStreamingDemo(
        plugin, options, realPlan, lowPass,
        "low-pass, Blackman-windowed sinc, cutoff " + formatNumber(realPlan.cutoff) + " Hz");
    if (realResult != 0) {
        return realResult;
    }
    std::printf("\n");
    const SignalPlan complexPlan = planComplexSignal(options.numChannels, options.seconds);
    return runStreamingDemo(
        plugin, options, complexPlan, designComplexBandPass(options.numTaps, complexPlan),
        "complex band-pass: the low-pass moved to " + formatNumber(complexPlan.centre) +
            " Hz, half width " + formatNumber(complexPlan.cutoff) + " Hz, turned by e^(i pi/5)");
}

int run(std::span<char* const> arguments) {
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.showHelp) {
        printUsage(stdout);
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "foldfir-demo: %s\n(try --help)\n", commandLine.error.c_str());
        return 2;
    }
    const Options& options = commandLine.options;
    // The largest signal the demo builds, in samples over all channels: every copy of it then
    // stays within 512 MiB.
    constexpr std::size_t maxSignalElements = std::size_t{1} << 26;
    const double numSamples = std::round(options.seconds * SignalPlan{}.sampleRate);
    if (numSamples < 1.0 ||
        numSamples * options.numChannels > static_cast<double>(maxSignalElements)) {
        std::fprintf(stderr,
                     "foldfir-demo: %s s of %d channels is %.0f samples; the demo takes from 1 "
                     "to %zu samples over all channels\n",
                     formatNumber(options.seconds).c_str(), options.numChannels,
                     numSamples * options.numChannels, maxSignalElements);
        return 2;
    }

    const std::string path =
        options.pluginPath.empty() ? standin::defaultPluginPath() : options.pluginPath;
    if (path.empty()) {
        std::fprintf(stderr, "foldfir-demo: no plug-in path known; give one with --plugin\n");
        return 1;
    }
    const standin::Plugin plugin = standin::Plugin::load(path);
    std::printf("plug-in: %s\n\n", path.c_str());
    runTypicalCall(plugin);
    return runBothStreams(plugin, options);
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        const std::span<char* const> arguments(argv, static_cast<std::size_t>(std::max(argc, 1)));
        return run(arguments.subspan(1));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "foldfir-demo: %s\n", failure.what());
        return 1;
    }
}
