/*
 * Turns environment variables into whole-number settings and bounds the threads of a call.
 * readSetting passes the variable's text to parseWholeNumber and, when that yields nothing,
 * returns the fallback with a message saying so; mostThreadsPerCall reads no environment.
 */
#include "threadSettings.h"

#include <cstdlib>

namespace foldfir {

std::optional<std::uint64_t> parseWholeNumber(std::string_view text, std::uint64_t highest) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before it is added, so that no number of digits can wrap.
        if (value > (highest - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

SettingValue readSetting(const WholeSetting& setting) {
    const char* text = std::getenv(setting.name);
    // Unset and empty both count as not given: the fallback, with no message.
    if (text == nullptr || *text == '\0') {
        return {setting.fallback, false, {}};
    }
    if (const std::optional<std::uint64_t> value = parseWholeNumber(text, setting.highest)) {
        return {*value, true, {}};
    }
    return {setting.fallback, true,
            std::string(setting.name) + "=\"" + text + "\" is not a whole number from 0 to " +
                std::to_string(setting.highest) + " in plain decimal digits; using " +
                std::to_string(setting.fallback) + " (" + setting.fallbackMeaning + ") instead"};
}

// A cap of 0 means no cap: on 8 hardware threads, 3 gives 3, while 0 and 12 both give 8.
unsigned mostThreadsPerCall(std::uint64_t cap, unsigned hardware) {
    return cap >= 1 && cap < hardware ? static_cast<unsigned>(cap) : hardware;
}

}  // namespace foldfir
