// Large calls shared among the plug-in's pool of workers, watched from outside: the workers stay
// parked between calls and none is left once the plug-in is unloaded, at any moment between
// calls, or when the idle time is 0 once a call has returned; the process ends with workers
// parked; a child of fork starts with an empty pool and the whole budget; FOLDFIR_THREADS is read
// when the plug-in loads and caps a call's threads, and calls made at once from many threads
// together stay within one worker per hardware thread.
//
// The plug-in is loaded here and nowhere else in the program, so unloading it does unload it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pluginCalls.h"
#include "referenceFilter.h"
#include "seededProblems.h"
#include "standinHost.h"
#include "startGate.h"
#include "threadSettings.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif
#if defined(_WIN32)
#include <windows.h>
// windows.h before tlhelp32.h
#include <tlhelp32.h>
#endif

namespace {

using testing_support::FilterProblem;
using testing_support::FilterResult;
using testing_support::OperandMix;
using testing_support::operandMixes;
using testing_support::Variant;

// The threads of this process, as the system counts them, less those already on their way out:
// a thread that has been joined may go on being listed for a moment while the system finishes
// it, running none of the program's code.
std::size_t processThreads() {
#if defined(_WIN32)
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::size_t count = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
#else
    // The kernel's flag of a task that has begun to exit (PF_EXITING), in the ninth field of its
    // stat line, counted from the state that follows the command name.
    constexpr unsigned long exiting = 0x4;
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;  // gone since the listing
        }
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        long parent = 0, group = 0, session = 0, terminal = 0, foreground = 0;
        unsigned long flags = 0;
        fields >> state >> parent >> group >> session >> terminal >> foreground >> flags;
        count += (fields && (flags & exiting) == 0) ? 1 : 0;
    }
    return count;
#endif
}

// Sets an environment variable for the plug-in loaded next (unsets it when value is empty).
void putEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

// The threads of this process at rest, once it has run a thread of its own (a sanitizer's
// runtime starts one beside the first thread a program starts). A thread that has been joined
// may still be counted for a moment while the system finishes it (under an emulator for longer):
// the fewest seen over a short while.
std::size_t threadsAtRest() {
    std::thread([] {}).join();
    std::size_t fewest = processThreads();
    for (int sample = 0; sample < 50; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fewest = std::min(fewest, processThreads());
    }
    return fewest;
}

// The threads of this process once those that have ended are gone: waits up to two seconds for
// the count to fall to atMost, which a thread still running or waiting never lets it do.
std::size_t threadsOnceEnded(std::size_t atMost) {
    std::size_t count = processThreads();
    for (int wait = 0; wait < 2000 && count > atMost; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = processThreads();
    }
    return count;
}

// The plug-in loaded with these settings; FOLDFIR_THREAD_START_NS=0 makes it cut every call. The
// idle time is 0 unless given: the workers end with each call, and in the Windows DLL, which each
// worker holds, the next load is a load afresh that reads the settings again.
standin::Plugin loadWith(const std::string& threads, const std::string& threadStartNs,
                         const std::string& idleMs = "0") {
    putEnvironment("FOLDFIR_THREADS", threads);
    putEnvironment("FOLDFIR_THREAD_START_NS", threadStartNs);
    putEnvironment("FOLDFIR_THREAD_IDLE_MS", idleMs);
    return standin::Plugin::load(standin::defaultPluginPath());
}

// Whether the plug-in's file is mapped into this process.
bool pluginIsLoaded() {
    const std::string name =
        std::filesystem::path(standin::defaultPluginPath()).filename().string();
#if defined(_WIN32)
    return GetModuleHandleA(name.c_str()) != nullptr;
#else
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= name.size() + 1 &&
            line.compare(line.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
            return true;
        }
    }
    return false;
#endif
}

// Waits up to two seconds for the plug-in to be gone: in the Windows DLL the last worker to leave
// drops the last reference.
bool pluginGoneWithin2s() {
    for (int wait = 0; wait < 2000 && pluginIsLoaded(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !pluginIsLoaded();
}

FilterProblem largeProblem(std::uint32_t numChannels, std::uint32_t numSamples) {
    testing_support::SeededBits bits(numChannels * 7 + numSamples);
    return testing_support::randomProblem(bits, Variant::CCC, 63, 70, numSamples, numChannels, 5,
                                          {true});
}

FilterResult callOnce(const standin::Plugin& plugin, const FilterProblem& problem,
                      const OperandMix& mix) {
    const testing_support::Operands o = testing_support::operandsOf(problem, mix);
    const standin::Array* inputs[] = {&o.coeffs, &o.block, &o.states, &o.tap};
    const standin::CallResult r = plugin.call(3, inputs);
    if (!r.ok()) {
        throw std::runtime_error(r.error->identifier + ": " + r.error->message);
    }
    return testing_support::resultOf(r);
}

// The most threads the process ran while work() ran, sampled from another thread.
template <class Work>
std::size_t mostThreadsDuring(Work work) {
    std::atomic<bool> done{false};
    std::atomic<std::size_t> most{0};
    std::thread watcher([&] {
        while (!done.load()) {
            most = std::max(most.load(), processThreads());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    work();
    done = true;
    watcher.join();
    return most;
}

// With an idle time of 0 no worker is left once a call has returned; with the default the workers
// stay, parked, for the next call. Either way none is left once the plug-in has been unloaded.
TEST(WorkerThreads, WorkersStayBetweenCallsOnlyWithAnIdleTime) {
    const FilterProblem problem = largeProblem(3, 60000);
    for (const OperandMix& mix : {operandMixes[0], operandMixes[3], operandMixes[7]}) {
        const FilterResult want =
            testing_support::expectedThroughGateway(mix.variant, problem, mix.states);
        for (const char* idleMs : {"0", ""}) {
            const std::size_t before = threadsAtRest();
            {
                const standin::Plugin plugin = loadWith("", "0", idleMs);
                for (int call = 0; call < 2; ++call) {
                    EXPECT_EQ(testing_support::compareResults(mix.variant, want,
                                                              callOnce(plugin, problem, mix)),
                              "")
                        << testing_support::mixName(mix) << " call " << call;
                }
                if (*idleMs == '0') {
                    EXPECT_EQ(threadsOnceEnded(before), before)
                        << "workers left after the call returned";
                } else if (foldfir::hardwareThreads() > 1) {
                    EXPECT_GT(processThreads(), before) << "no worker stayed for the next call";
                }
            }
            EXPECT_EQ(threadsOnceEnded(before), before)
                << "threads left after the plug-in was unloaded, FOLDFIR_THREAD_IDLE_MS=" << idleMs;
            EXPECT_TRUE(pluginGoneWithin2s());
        }
    }
}

// Unloaded while its workers still spin for the next call, and once they have parked, again and
// again: each load computes the same bits, and after each unload the plug-in is gone with all its
// threads. In the Windows DLL the workers hold the DLL until they have left, after the idle time.
TEST(WorkerThreads, ThePlugInUnloadsAtAnyMomentBetweenCalls) {
    const FilterProblem problem = largeProblem(4, 20000);
    const FilterResult want = testing_support::expectedThroughGateway(Variant::CCC, problem, true);
    const std::size_t before = threadsAtRest();
    for (int round = 0; round < 6; ++round) {
        const bool parked = round % 2 == 1;
        {
            const standin::Plugin plugin = loadWith("", "0", "50");
            EXPECT_EQ(testing_support::compareResults(Variant::CCC, want,
                                                      callOnce(plugin, problem, operandMixes[7])),
                      "")
                << "round " << round;
            if (parked) {
                // Past the spin time (200 us by default): the workers are asleep.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        EXPECT_TRUE(pluginGoneWithin2s())
            << "round " << round << (parked ? " parked" : " spinning");
        EXPECT_EQ(threadsOnceEnded(before), before) << "round " << round;
    }
}

// The process ends with workers parked: no hang, and the exit status is the program's.
TEST(WorkerThreadsDeathTest, TheProcessEndsWithWorkersParked) {
#if !defined(_WIN32)
    // fork alone, without running the program again (under an emulator a new program would need
    // the emulator too).
    GTEST_FLAG_SET(death_test_style, "fast");
#endif
    const FilterProblem problem = largeProblem(2, 20000);
    EXPECT_EXIT(
        {
            const standin::Plugin plugin = loadWith("", "0", "");
            callOnce(plugin, problem, operandMixes[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(WorkerThreads, TheThreadCapIsReadWhenThePlugInLoads) {
    const FilterProblem problem = largeProblem(2, 200000);
    const std::size_t before = threadsAtRest();
    for (const unsigned cap : {1U, 3U}) {
        const standin::Plugin plugin = loadWith(std::to_string(cap), "0");
        // Changed after loading: the plug-in keeps the value it read.
        putEnvironment("FOLDFIR_THREADS", "64");
        const std::size_t most =
            mostThreadsDuring([&] { callOnce(plugin, problem, operandMixes[7]); });
        // This thread and the watcher are counted besides the workers.
        EXPECT_LE(most, before + 1 + (cap - 1)) << "FOLDFIR_THREADS=" << cap;
    }
}

// A setting the plug-in does not understand is reported once, when the plug-in loads, on the
// standard error stream, and its default is used; a setting it understands says nothing.
TEST(WorkerThreads, SettingsNotUnderstoodAreReportedOnceWhenThePlugInLoads) {
    const FilterProblem problem = largeProblem(2, 20000);
    const FilterResult want = testing_support::expectedThroughGateway(Variant::RRR, problem, false);
    struct Case {
        const char* threads;
        const char* threadStartNs;
        const char* report;  // the start of the line expected, or empty
    };
    const Case cases[] = {
        {"abc", "", "foldfir: FOLDFIR_THREADS=\"abc\" is not a whole number"},
        {"-1", "", "foldfir: FOLDFIR_THREADS=\"-1\" is not a whole number"},
        {"inf", "", "foldfir: FOLDFIR_THREADS=\"inf\" is not a whole number"},
        {"3 ", "", "foldfir: FOLDFIR_THREADS=\"3 \" is not a whole number"},
        {"0x4", "", "foldfir: FOLDFIR_THREADS=\"0x4\" is not a whole number"},
        {"", "1.5", "foldfir: FOLDFIR_THREAD_START_NS=\"1.5\" is not a whole number"},
        {"3", "0", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        {
            const standin::Plugin plugin = loadWith(c.threads, c.threadStartNs);
            for (int call = 0; call < 2; ++call) {
                EXPECT_EQ(testing_support::compareResults(
                              Variant::RRR, want, callOnce(plugin, problem, operandMixes[0])),
                          "");
            }
        }
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string what = std::string("FOLDFIR_THREADS=\"") + c.threads +
                                 "\" FOLDFIR_THREAD_START_NS=\"" + c.threadStartNs + '"';
        if (*c.report == '\0') {
            EXPECT_EQ(said, "") << what;
            continue;
        }
        const std::size_t first = said.find(c.report);
        EXPECT_EQ(first, 0U) << what << " said: " << said;
        EXPECT_EQ(said.find(c.report, first + 1), std::string::npos)
            << what << " reported more than once: " << said;
        EXPECT_NE(said.find(") instead\n"), std::string::npos) << what << " said: " << said;
    }
}

TEST(WorkerThreads, CallsOnManyThreadsShareOneBudgetOfWorkers) {
    constexpr std::size_t hostThreads = 8;
    const FilterProblem problem = largeProblem(2, 100000);
    const FilterResult want = testing_support::expectedThroughGateway(Variant::RRR, problem, false);
    const standin::Plugin plugin = loadWith("", "0");
    const std::size_t before = threadsAtRest();
    std::vector<std::string> errors(hostThreads);
    const std::size_t most = mostThreadsDuring([&] {
        testing_support::StartGate start(hostThreads);
        std::vector<std::thread> callers;
        for (std::size_t t = 0; t < hostThreads; ++t) {
            callers.emplace_back([&, t] {
                start.arriveAndWait();
                for (int call = 0; call < 3; ++call) {
                    errors[t] += testing_support::compareResults(
                        Variant::RRR, want, callOnce(plugin, problem, operandMixes[0]));
                }
            });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
    });
    for (const std::string& error : errors) {
        EXPECT_EQ(error, "");
    }
    const std::size_t budget = foldfir::hardwareThreads() - 1;
    // The watcher, the callers and at most the budget's workers.
    EXPECT_LE(most, before + 1 + hostThreads + budget);
    EXPECT_EQ(threadsOnceEnded(before), before);
}

#if defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(FOLDFIR_EMULATED_TESTS)
// A child forked while another thread is inside threaded calls, at moments spread over them:
// the child has none of the parent's workers and none of its budget held, so its own calls start
// workers of their own and give the same bits. (ThreadSanitizer ends a child of a process with
// threads that starts threads itself, and qemu's user-mode emulator fails an assertion of its own
// when such a child starts a thread.)
TEST(WorkerThreads, AChildOfForkStartsWithAnEmptyPoolAndTheWholeBudget) {
    if (foldfir::hardwareThreads() < 2) {
        GTEST_SKIP() << "one hardware thread: no worker to watch";
    }
    const FilterProblem problem = largeProblem(3, 30000);
    const FilterResult want = testing_support::expectedThroughGateway(Variant::RRR, problem, false);
    const standin::Plugin plugin = loadWith("", "0", "");
    std::atomic<bool> stop{false};
    std::string callerError;
    std::thread caller([&] {
        while (!stop.load()) {
            callerError += testing_support::compareResults(
                Variant::RRR, want, callOnce(plugin, problem, operandMixes[0]));
        }
    });
    for (int child = 0; child < 12; ++child) {
        std::this_thread::sleep_for(std::chrono::microseconds(700 * child));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only this thread exists here; exit codes say what went wrong.
            const std::size_t alone = processThreads();
            const bool same =
                testing_support::compareResults(Variant::RRR, want,
                                                callOnce(plugin, problem, operandMixes[0])) == "";
            const bool workersStayed = processThreads() > alone;
            _exit(!same ? 1 : !workersStayed ? 2 : alone != 1 ? 3 : 0);
        }
        int status = 0;
        pid_t waited = 0;
        for (int wait = 0; wait < 20000 && waited == 0; ++wait) {
            waited = waitpid(pid, &status, WNOHANG);
            if (waited == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (waited == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "child " << child << " hangs";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "child " << child;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "child " << child << ": 1 other bits, 2 no worker, 3 threads it should not have";
    }
    stop = true;
    caller.join();
    EXPECT_EQ(callerError, "");
}
#endif

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(FOLDFIR_EMULATED_TESTS)
// The process's address space is limited to a little more than it uses, too little for a thread's
// stack: the call still gives the bits of one thread, its workers' shares done by the others.
// Only in a process that has started no thread yet (ctest runs each test in one of its own): a
// thread that has ended leaves its stack behind for the next.
TEST(WorkerThreads, ACallGoesOnWhenNoWorkerCanStart) {
    const FilterProblem problem = largeProblem(4, 3000);
    const FilterResult want = testing_support::expectedThroughGateway(Variant::CCC, problem, true);
    const standin::Plugin plugin = loadWith("", "0");
    const testing_support::Operands o = testing_support::operandsOf(problem, operandMixes[7]);
    const standin::Array* inputs[] = {&o.coeffs, &o.block, &o.states, &o.tap};
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    std::size_t pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    const int read = std::fscanf(statm, "%zu", &pages);
    std::fclose(statm);
    ASSERT_EQ(read, 1);
    rlimit tight = before;
    tight.rlim_cur =
        pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (std::size_t{2} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    bool threadStarted = false;
    try {
        std::thread([] {}).join();
        threadStarted = true;
    } catch (const std::system_error&) {
    }
    std::optional<standin::CallResult> result;
    if (!threadStarted) {
        result = plugin.call(3, inputs);
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    if (threadStarted) {
        GTEST_SKIP() << "threads still start under the limit in this process";
    }
    ASSERT_TRUE(result->ok()) << result->error->identifier << ": " << result->error->message;
    EXPECT_EQ(
        testing_support::compareResults(Variant::CCC, want, testing_support::resultOf(*result)),
        "");
}
#endif

}  // namespace
