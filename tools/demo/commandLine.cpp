/*
 * Turns the demo's arguments into an Options record and prints the usage text. parseCommandLine
 * finds out whether an option's value is attached with an equals sign or is the next argument, and
 * hands name and value to applyOption, which checks the value and stores it. Errors travel as
 * strings, where empty means success, so the first message ends the loop. An option given twice
 * keeps the later value, because a good value simply overwrites its field.
 */
#include "commandLine.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

#include "standinHost.h"

namespace demo {
namespace {

// The whole text has to be the number. from_chars skips no blanks and takes no plus sign, "12x"
// leaves end short of the text's end, and a value too large for int comes back as an error code;
// these and an empty text all give nullopt.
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
    // from_chars also reads "inf" and "nan". Written as !(value > 0.0), the test refuses NaN along
    // with zero and negatives, and isfinite refuses infinity.
    if (errc != std::errc{} || end != text.data() + text.size() || !(value > 0.0) ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Applies one option with its value; returns an error message, empty when the value is good.
std::string applyOption(std::string_view name, std::string_view value, Options& options) {
    // Shared by the three count options. The target is written only after the value has passed, so
    // a refused value leaves the default or the earlier setting in place.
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
        // An empty pluginPath stands for the default plug-in, so "--plugin=" is refused here
        // instead of quietly selecting that default.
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

}  // namespace

// The default path is filled in at run time, but the other defaults are typed into the text and
// have to be kept equal to the initialisers in Options.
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

CommandLine parseCommandLine(std::span<char* const> arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size() && result.error.empty(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            // Help ends the parse at once: later arguments are not looked at, while a bad argument
            // before it has already ended the loop with an error.
            result.showHelp = true;
            return result;
        }
        if (!argument.starts_with("--")) {
            result.error = "unexpected argument '" + std::string(argument) + "'";
            break;
        }
        // Both "--name value" and "--name=value".
        const std::size_t equals = argument.find('=');
        // The split is at the first equals sign, so a value may contain more of them:
        // "--plugin=a=b" gives the path "a=b".
        if (equals != std::string_view::npos) {
            result.error = applyOption(argument.substr(0, equals), argument.substr(equals + 1),
                                       result.options);
        } else if (argument != "--plugin" && argument != "--block" && argument != "--taps" &&
                   argument != "--channels" && argument != "--seconds") {
            // The name is checked before a value is looked for, so an unknown option in last place
            // is reported as unknown and not as lacking a value. A new option has to be added to
            // this list as well as to applyOption, or its two-argument form is refused.
            result.error = "unknown option " + std::string(argument);
        } else if (i + 1 == arguments.size()) {
            result.error = std::string(argument) + " wants a value";
        } else {
            // The next argument is taken as the value whatever it looks like: "--block --taps"
            // fails because "--taps" is not a whole number. The increment keeps the loop from
            // reading the value again as an option.
            ++i;
            result.error = applyOption(argument, arguments[i], result.options);
        }
    }
    return result;
}

}  // namespace demo
