// Large whole calls and streamed blocks through the stand-in host on 1 to all of the machine's
// hardware threads, and the machine's memory copy bandwidth beside them. The plug-in reads
// FOLDFIR_THREADS when it loads, so each thread count loads it afresh. Counters: per_output
// (seconds per output sample), threads (the cap the plug-in ran with), bytes_per_second for the
// copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostCalls.h"
#include "hostOperands.h"
#include "ovArray.h"
#include "pluginStream.h"
#include "standinHost.h"
#include "threadSettings.h"

namespace {

// The plug-in loaded with FOLDFIR_THREADS = threads, and, when forced, FOLDFIR_THREAD_START_NS=0
// so that it cuts every call among them; loaded again when either changes.
const standin::Plugin& pluginWith(unsigned threads, bool forced = false) {
    static std::unique_ptr<standin::Plugin> loaded;
    static unsigned loadedWith = 0;
    static bool loadedForced = false;
    if (!loaded || loadedWith != threads || loadedForced != forced) {
        loaded.reset();
        setenv("FOLDFIR_THREADS", std::to_string(threads).c_str(), 1);
        if (forced) {
            setenv("FOLDFIR_THREAD_START_NS", "0", 1);
        } else {
            unsetenv("FOLDFIR_THREAD_START_NS");
        }
        loaded =
            std::make_unique<standin::Plugin>(standin::Plugin::load(standin::defaultPluginPath()));
        loadedWith = threads;
        loadedForced = forced;
    }
    return *loaded;
}

void largeCall(benchmark::State& state, const bench_support::CallShape& shape) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const standin::Plugin& plugin = pluginWith(threads);
    bench_support::timeCalls(state, plugin, shape);
    state.counters["threads"] = threads;
}

// What a streaming host does with a block that came back: it reads every output, here into a
// fold of their bits. Integer operations, which the compiler vectorizes, so that the read costs
// what fetching the lines costs (a sum of doubles would wait on every add).
std::uint64_t foldOfBits(const double* part, std::size_t bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(part);
    std::uint64_t fold = 0;
    std::size_t i = 0;
    for (; i + sizeof fold <= bytes; i += sizeof fold) {
        std::uint64_t word = 0;
        std::memcpy(&word, at + i, sizeof word);
        fold ^= word;
    }
    for (; i < bytes; ++i) {
        fold ^= at[i];
    }
    return fold;
}

// How the loop writes a block's samples: in vector moves of 32 bytes, not through memcpy, whose
// string move runs many times slower on some processors when the destination lies a few bytes
// past the source modulo a page (on this project's AMD machine, 24 us instead of 1.6 for 64 KiB
// 8 to 24 bytes apart): which the blocks' places in memory would decide, not the plug-in.
void writeSamples(const double* from, std::size_t bytes, double* to) {
    const auto* source = reinterpret_cast<const unsigned char*>(from);
    auto* target = reinterpret_cast<unsigned char*>(to);
    constexpr std::size_t chunk = 32;
    std::size_t i = 0;
    for (; i + chunk <= bytes; i += chunk) {
        unsigned char moved[chunk];
        std::memcpy(moved, source + i, chunk);
        std::memcpy(target + i, moved, chunk);
    }
    for (; i < bytes; ++i) {
        target[i] = source[i];
    }
}

std::uint64_t readOutputs(const standin::Array& y) {
    const std::size_t bytes = y.numElements() * y.elementSize();
    const std::uint64_t fold = foldOfBits(y.get()->realData, bytes);
    return ovIsComplex(y.get()) ? fold ^ foldOfBits(y.get()->imagData, bytes) : fold;
}

// A host loop streaming blocks: each iteration is one call on the next block of a signal, the
// state and tapIndex carried from the call before, as a streaming host makes them back to back.
// Like such a host, the loop writes each block's samples into the array it hands over (from the
// signal, kept apart) and reads every output that comes back: the threads' share of the work then
// pays for the lines that the calling thread and the workers hand each other.
void streamedBlock(benchmark::State& state, bool complex, int numCoeffs, int blockLength,
                   int numChannels, foldfir::Precision precision) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const standin::Plugin& plugin = pluginWith(threads);
    constexpr int blocksInSignal = 16;
    const bench_support::StreamedSignal signal = bench_support::streamedSignal(
        complex, numCoeffs, blockLength, numChannels, blockLength * blocksInSignal, precision);
    testing_support::PluginStream stream(plugin, signal.coeffs, bench_support::zeroStateOf(signal),
                                         testing_support::makeScalar(0.0));
    const standin::Array incoming =
        standin::Array::ofClass(static_cast<standin::ArrayClass>(signal.blocks[0].classId()),
                                signal.blocks[0].dims(), complex);
    const std::size_t bytes = incoming.numElements() * incoming.elementSize();
    std::size_t next = 0;
    for (auto _ : state) {
        const ovArray* source = signal.blocks[next].get();
        writeSamples(source->realData, bytes, incoming.get()->realData);
        if (complex) {
            writeSamples(source->imagData, bytes, incoming.get()->imagData);
        }
        benchmark::DoNotOptimize(readOutputs(stream.call(incoming).outputs[0]));
        next = (next + 1) % signal.blocks.size();
    }
    bench_support::countPerOutput(state, static_cast<double>(blockLength) * numChannels);
    state.counters["threads"] = threads;
}

// Calls of numSamples samples cut among exactly range(1) threads, whatever their size: where
// threads begin to pay.
void forcedCall(benchmark::State& state, int numCoeffs, int numChannels) {
    const auto numSamples = static_cast<int>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    const standin::Plugin& plugin = pluginWith(threads, true);
    bench_support::timeCalls(state, plugin, {"", false, numCoeffs, numSamples, numChannels});
    state.counters["threads"] = threads;
}

// memcpy of a buffer far larger than the caches, cut into one slice per thread.
void memoryCopy(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    constexpr std::size_t bytes = std::size_t{256} << 20;
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes, 0);
    const std::size_t slice = bytes / threads;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < threads; ++t) {
            workers.emplace_back(
                [&, t] { std::memcpy(to.data() + t * slice, from.data() + t * slice, slice); });
        }
        std::memcpy(to.data(), from.data(), slice);
        for (std::thread& worker : workers) {
            worker.join();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    state.counters["threads"] = threads;
}

const bool registered = [] {
    struct Shape {
        bench_support::CallShape call;
        int iterations;
    };
    const Shape shapes[] = {
        {{"RRR/N:63/M:480000/ch:8", false, 63, 480000, 8}, 4},
        {{"CCC/N:63/M:480000/ch:8", true, 63, 480000, 8}, 2},
        {{"RRR/N:1023/M:480000/ch:8", false, 1023, 480000, 8}, 1},
        {{"CCC/N:1023/M:480000/ch:8", true, 1023, 480000, 8}, 1},
        {{"RRR/N:255/M:4000000/ch:1", false, 255, 4000000, 1}, 2},
        {{"RRR/N:63/M:1024/ch:8", false, 63, 1024, 8}, 2000},
        {{"single/RRR/N:63/M:480000/ch:8", false, 63, 480000, 8, foldfir::Precision::Single}, 4},
    };
    const auto most = static_cast<int>(foldfir::hardwareThreads());
    for (const Shape& s : shapes) {
        benchmark::RegisterBenchmark((std::string("scaling/") + s.call.name).c_str(), largeCall,
                                     s.call)
            ->DenseRange(1, most)
            ->Iterations(s.iterations)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    // Streamed blocks, from the smallest that a streaming host makes to the largest.
    struct Streamed {
        const char* name;
        bool complex;
        int numCoeffs, blockLength, numChannels;
        foldfir::Precision precision = foldfir::Precision::Double;
    };
    const Streamed streamed[] = {
        {"RRR/N:63/M:1024/ch:8", false, 63, 1024, 8},
        {"CCC/N:63/M:1024/ch:8", true, 63, 1024, 8},
        {"RRR/N:255/M:1024/ch:8", false, 255, 1024, 8},
        {"RRR/N:1023/M:1024/ch:8", false, 1023, 1024, 8},
        {"CCC/N:1023/M:1024/ch:8", true, 1023, 1024, 8},
        {"RRR/N:2047/M:1024/ch:16", false, 2047, 1024, 16},
        {"RRR/N:1023/M:1024/ch:64", false, 1023, 1024, 64},
        {"RRR/N:63/M:256/ch:1", false, 63, 256, 1},
        {"RRR/N:255/M:256/ch:8", false, 255, 256, 8},
        {"RRR/N:63/M:8192/ch:2", false, 63, 8192, 2},
        {"single/RRR/N:63/M:1024/ch:8", false, 63, 1024, 8, foldfir::Precision::Single},
        {"single/RRR/N:1023/M:1024/ch:8", false, 1023, 1024, 8, foldfir::Precision::Single},
    };
    for (const Streamed& s : streamed) {
        benchmark::RegisterBenchmark((std::string("streamed/") + s.name).c_str(), streamedBlock,
                                     s.complex, s.numCoeffs, s.blockLength, s.numChannels,
                                     s.precision)
            ->DenseRange(1, most)
            ->MinTime(0.2)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    // Where threads begin to pay: N = 63 on 8 channels, from the streaming block of 1024 samples
    // up, on one thread and cut among 2 and 4.
    for (const int threads : {1, 2, 4}) {
        for (const int samples : {1024, 2048, 4096, 8192, 16384, 32768}) {
            benchmark::RegisterBenchmark("crossover/RRR/N:63/ch:8", forcedCall, 63, 8)
                ->Args({samples, threads})
                ->MinTime(0.1)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("memory/copy", memoryCopy)
        ->DenseRange(1, most)
        ->Iterations(4)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
