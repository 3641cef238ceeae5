/*
 * Turns environment text into the numbers the thread pool runs on. Each setting is looked up,
 * parsed strictly and, if not understood, replaced by its fallback with a complaint that goes to
 * stderr. The thread cap is then bounded by the processor count, which is computed once per
 * process, and times are scaled to nanoseconds.
 */
#include "threadSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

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
            // With highest 65535, "65536" stops here: at the last digit value is 6553 and (65535 -
            // 6) / 10 is 6552. "65535" passes, since 65530 / 10 is 6553.
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

SettingValue readSetting(const WholeSetting& setting) {
    const char* text = std::getenv(setting.name);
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

unsigned hardwareThreads() {
    static const unsigned count = [] {
#if defined(__linux__)
        // The processors this process may run on, which a container or taskset may make fewer
        // than the machine has.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        // If the call fails, as it can when the kernel's mask is larger than cpu_set_t, the count
        // below is used.
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
            return static_cast<unsigned>(CPU_COUNT(&allowed));
        }
#endif
        // hardware_concurrency may return 0; workerBudget subtracts one from this result and would
        // wrap.
        return std::max(1U, std::thread::hardware_concurrency());
    }();
    return count;
}

unsigned mostThreadsPerCall(std::uint64_t cap, unsigned hardware) {
    return cap >= 1 && cap < hardware ? static_cast<unsigned>(cap) : hardware;
}

namespace {

std::uint64_t reported(const WholeSetting& setting) {
    const SettingValue read = readSetting(setting);
    if (!read.complaint.empty()) {
        std::fprintf(stderr, "foldfir: %s\n", read.complaint.c_str());
    }
    return read.value;
}

}  // namespace

ThreadSettings readThreadSettings() {
    const unsigned most = mostThreadsPerCall(reported(threadCapSetting), hardwareThreads());
    const auto workerCost = static_cast<double>(reported(workerCostSetting));
    const std::uint64_t spinNs = reported(spinTimeSetting) * 1000;
    // The setting's highest, 86,400,000 ms, gives 8.64e13 ns, far inside 64 bits.
    const std::uint64_t idleNs = reported(idleTimeSetting) * 1'000'000;
    return {most, workerCost, spinNs, idleNs};
}

}  // namespace foldfir
