// The settings of a call's threads that come from the environment, read by one rule wherever they
// are read (the plug-in when it loads, host programs that report what it will do).
//
// A value is plain decimal digits, nothing else (no sign, space, fraction or prefix), within the
// setting's range. Unset or empty means the setting's default. Any other text is not understood:
// the default is used and the reading carries a line that names the variable, the text and what
// is used instead, for the reader to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foldfir {

struct WholeSetting {
    const char* name;             // the environment variable
    std::uint64_t highest;        // values from 0 to this are understood
    std::uint64_t fallback;       // used when unset, empty or not understood
    const char* fallbackMeaning;  // what the fallback means, for the report
};

struct SettingValue {
    std::uint64_t value = 0;
    bool set = false;       // the variable holds text, understood or not
    std::string complaint;  // empty unless the text was not understood
};

// text as a whole number from 0 to highest, or nothing when it is anything else.
std::optional<std::uint64_t> parseWholeNumber(std::string_view text, std::uint64_t highest);

// The setting as the environment has it now.
SettingValue readSetting(const WholeSetting& setting);

// FOLDFIR_THREADS: the most threads a call uses, the calling thread counted; 0, the default, and
// anything from the processor's count up mean every hardware thread.
inline constexpr WholeSetting threadCapSetting{"FOLDFIR_THREADS", 65535, 0,
                                               "every hardware thread"};

// The most threads a call uses under a FOLDFIR_THREADS value, given the hardware threads.
unsigned mostThreadsPerCall(std::uint64_t cap, unsigned hardware);

}  // namespace foldfir
