// foldfir_idle_cpu: what the plug-in's workers cost the process once its host stops calling.
//
// Streams blocks through the stand-in host on every thread, stops, and reads the processor time of
// the process's other threads, the plug-in's workers, when the last call has returned and 1, 5
// and 50 ms after it: what they use is their watch for a next call (FOLDFIR_THREAD_SPIN_US) and
// their parking. It measures processor time, not wall time: a loaded machine delays the readings
// but adds nothing to them. Linux only (the threads' clocks and /proc).
//
// Prints, over the repetitions, the median and the largest processor time used in each window,
// and the threads of the process before the first stream and once the idle time
// (FOLDFIR_THREAD_IDLE_MS) has passed.
//
//   foldfir_idle_cpu [repetitions]    (20 by default)
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostCalls.h"
#include "pluginStream.h"
#include "standinHost.h"
#include "threadSettings.h"

namespace {

// The scheduler clocks of every thread of the process but the calling one, as
// pthread_getcpuclockid makes them from thread ids. A thread's own clock counts the time it has
// run up to now, also while it runs on another processor; the process's clock and getrusage add a
// running thread's time only at its next scheduler tick, up to milliseconds late.
std::vector<clockid_t> otherThreadClocks() {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    std::vector<clockid_t> clocks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (tid != self) {
            clocks.push_back(static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3U) | 6U));
        }
    }
    return clocks;
}

// The processor time of those threads so far, in microseconds.
double cpuUs(const std::vector<clockid_t>& clocks) {
    double total = 0;
    for (const clockid_t clock : clocks) {
        timespec t{};
        if (clock_gettime(clock, &t) == 0) {
            total += static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
        }
    }
    return total;
}

// The process's threads, from /proc/self/status (0 where it cannot be read).
int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int threads = 0;
            status >> threads;
            return threads;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// Sleeps until ms milliseconds after start.
void sleepUntil(const timespec& start, long ms) {
    timespec until = start;
    until.tv_nsec += (ms % 1000) * 1000000L;
    until.tv_sec += ms / 1000 + until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

double msSince(const timespec& start) {
    const timespec t = now();
    return static_cast<double>(t.tv_sec - start.tv_sec) * 1e3 +
           static_cast<double>(t.tv_nsec - start.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int threadsBefore = processThreads();
    // As the plug-in reads them when it loads, with the same complaints.
    const foldfir::ThreadSettings settings = foldfir::readThreadSettings();
    const standin::Plugin plugin = standin::Plugin::load(standin::defaultPluginPath());
    // Blocks of 1,024 x 8 at N = 1023: every hardware thread repays its hand-out.
    constexpr int numCoeffs = 1023;
    constexpr int blockLength = 1024;
    constexpr int numChannels = 8;
    constexpr int blocks = 200;
    const bench_support::StreamedSignal signal = bench_support::streamedSignal(
        false, numCoeffs, blockLength, numChannels, blockLength * 16, foldfir::Precision::Double);
    // The windows after the last call, in milliseconds from it.
    constexpr std::array<long, 4> marks{0, 1, 5, 50};
    std::array<std::vector<double>, marks.size() - 1> used;
    std::array<double, marks.size() - 1> late{};  // how late the window's last reading came
    int threadsStreaming = 0;
    for (int r = 0; r < repetitions; ++r) {
        testing_support::PluginStream stream(plugin, signal.coeffs,
                                             bench_support::zeroStateOf(signal),
                                             testing_support::makeScalar(0.0));
        std::vector<clockid_t> workers;
        for (int b = 0; b < blocks; ++b) {
            if (b + 1 == blocks) {
                // Before the last call: the threads that ran the calls, none of which ends for
                // the idle time, and nothing slow to read between the last call and the first
                // reading.
                workers = otherThreadClocks();
            }
            stream.call(signal.blocks[static_cast<std::size_t>(b) % signal.blocks.size()]);
        }
        std::array<double, marks.size()> cpu{};
        std::array<double, marks.size()> at{};
        const timespec stopped = now();
        cpu[0] = cpuUs(workers);
        for (std::size_t m = 1; m < marks.size(); ++m) {
            sleepUntil(stopped, marks[m]);
            cpu[m] = cpuUs(workers);
            at[m] = msSince(stopped);
        }
        threadsStreaming = std::max(threadsStreaming, static_cast<int>(workers.size()) + 1);
        for (std::size_t m = 0; m + 1 < marks.size(); ++m) {
            used[m].push_back(cpu[m + 1] - cpu[m]);
            late[m] = std::max(late[m], at[m + 1] - static_cast<double>(marks[m + 1]));
        }
    }
    std::printf(
        "streamed %d blocks of %d x %d at N = %d, %d times: up to %u threads a call, "
        "spin %.0f us, idle %.0f ms; %d threads in the process while streaming, %d "
        "before\n",
        blocks, blockLength, numChannels, numCoeffs, repetitions, settings.mostThreads,
        static_cast<double>(settings.spinNs) / 1e3, static_cast<double>(settings.idleNs) / 1e6,
        threadsStreaming, threadsBefore);
    std::printf("processor time of the workers after the last call, summed over them:\n");
    for (std::size_t m = 0; m + 1 < marks.size(); ++m) {
        std::printf(
            "  %2ld to %2ld ms: median %8.1f us, largest %8.1f us (read up to %.2f ms late)\n",
            marks[m], marks[m + 1], median(used[m]),
            *std::max_element(used[m].begin(), used[m].end()), late[m]);
    }
    // The idle time, and a little more for the workers to leave.
    const long idleMs = static_cast<long>(settings.idleNs / 1000000) + 200;
    sleepUntil(now(), idleMs);
    std::printf("threads %ld ms after the last reading: %d\n", idleMs, processThreads());
    return 0;
}
