// The settings of the plug-in's threads that come from the environment, read by one rule wherever
// they are read (the plug-in when it loads, host programs that report what it will do).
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
// anything from the processor's count up mean every hardware thread. 1: no worker at all.
inline constexpr WholeSetting threadCapSetting{"FOLDFIR_THREADS", 65535, 0,
                                               "every hardware thread"};

// FOLDFIR_THREAD_START_NS: what handing a call's work to one more worker is taken to cost: waking
// it, its share of the hand-out and of the wait for the last task. 0 cuts every call as finely as
// it can be cut, which the tests use. The default was measured on the 15-core development
// machine with streamed blocks of 1,024 x 8 at N = 63, 255 and 1023, workers spinning as a
// streaming loop finds them: of 500, 1000 and 3000 ns, 1000 gave the shortest blocks overall
// (500 slowed N = 63, 3000 gave N = 255 too few threads).
inline constexpr WholeSetting workerCostSetting{"FOLDFIR_THREAD_START_NS", 10'000'000'000, 1000,
                                                "the measured cost"};

// FOLDFIR_THREAD_SPIN_US: how long a worker that has finished its share keeps watching for the
// next call before it parks, in microseconds. A spinning worker takes a call's work within a
// microsecond, a parked one within tens of them.
inline constexpr WholeSetting spinTimeSetting{"FOLDFIR_THREAD_SPIN_US", 1'000'000, 200,
                                              "200 microseconds"};

// FOLDFIR_THREAD_IDLE_MS: how long a parked worker waits for a call before it ends, in
// milliseconds; 0 ends every worker when the call that used it returns.
inline constexpr WholeSetting idleTimeSetting{"FOLDFIR_THREAD_IDLE_MS", 86'400'000, 1000,
                                              "one second"};

// The hardware threads this process may run on, at least 1.
unsigned hardwareThreads();

// The most threads a call uses under a FOLDFIR_THREADS value, given the hardware threads.
unsigned mostThreadsPerCall(std::uint64_t cap, unsigned hardware);

// The settings as the plug-in uses them.
struct ThreadSettings {
    unsigned mostThreads;  // per call, the calling thread counted
    double workerCostNs;
    std::uint64_t spinNs;
    std::uint64_t idleNs;
};

// The settings read from the environment, each complaint reported on the standard error stream.
ThreadSettings readThreadSettings();

// The settings as the plug-in read them when it loaded.
const ThreadSettings& loadedThreadSettings();

}  // namespace foldfir
