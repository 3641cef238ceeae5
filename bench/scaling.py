#!/usr/bin/env python3
"""Large calls and streamed blocks of the plug-in on 1 to all of the machine's hardware threads,
measured in one run.

Runs foldfir_scaling_bench (bench/scalingBench.cpp): whole calls through the stand-in host with
FOLDFIR_THREADS from 1 to the hardware thread count (the plug-in loaded afresh for each count),
blocks streamed back to back with the state carried from call to call (the host loop writing each
block's samples into the array it passes and reading every output that comes back), and memcpy of
256 MiB on as many threads, the machine's copy bandwidth. Prints the machine, then per shape the
time per output sample (large calls) or per block (streamed) on one thread and the speed-up on
each thread count (medians of the repetitions, with their spread), then the calls whose work is
mostly moving memory set beside the time the copy bandwidth allows for the bytes they move, and
draws docs/scaling.png.

With --turns K it runs only the streamed blocks, on one thread and on all of them in K turns of
the two, for speed-ups that a shared machine's changing load moves less.

Run it through tools/scaling.sh, which builds what it needs first; options: --help.
"""

import argparse
import json
import os
import platform
import re
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAM = ROOT / "build" / "default" / "bench" / "foldfir_scaling_bench"

# Bytes a call reads and writes per output sample, over all its passes: real data is read in
# place by the kernel, which writes its outputs straight into the output array (8 + 8); complex
# data is staged first, so every pass moves two parts (16 per pass, six passes). The state, tiny
# beside the block, is left out, and so is the zeroing of fresh pages as they are first written.
BYTES_PER_OUTPUT = {"RRR": 16, "CCC": 96, "single/RRR": 8, "single/CCC": 48}


def machine():
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} hardware threads, {platform.system()} {platform.release()}"


def run_benchmark(extra):
    command = [str(PROGRAM), "--benchmark_format=json"] + extra
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return json.loads(result.stdout)


def aggregates(report, which):
    """{(name, threads): benchmark entry} of one aggregate (median, cv)."""
    out = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") != which:
            continue
        match = re.match(r"(.*)/(\d+)/(iterations|min_time)", entry["run_name"])
        if match:
            out[(match.group(1), int(match.group(2)))] = entry
    return out


def streamed_in_turns(turns):
    """The streamed blocks on one thread and on every hardware thread, in turns: each turn runs
    every block once on one thread, then once on all (the other way round every second turn), so
    that the two of a turn see about the same load of a shared machine. Prints per block the
    medians and the median of the turns' speed-ups, with its quartiles."""
    most = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    times = {}
    for turn in range(turns):
        for threads in ((1, most) if turn % 2 == 0 else (most, 1)):
            report = run_benchmark([f"--benchmark_filter=^streamed/.*/{threads}/min_time"])
            for (shape, _), entry in aggregates(report, "median").items():
                times.setdefault(shape.removeprefix("streamed/"), {}).setdefault(
                    threads, []).append(entry["real_time"])
    print(f"machine: {machine()}")
    print(f"\nstreamed blocks, {turns} turns of one thread and {most}: us per block (medians over "
          "the turns of each turn's median of five), and the median of the turns' speed-ups "
          "(quartiles):")
    print(f"| block | 1 thread | {most} threads | speed-up (quartiles) |")
    print("| --- | ---: | ---: | ---: |")
    for shape, by_count in times.items():
        ones, alls = by_count.get(1, []), by_count.get(most, [])
        ratios = [a / b for a, b in zip(ones, alls)]
        if len(ratios) < 2:
            continue
        low, _, high = statistics.quantiles(ratios, n=4)
        print(f"| {shape} | {statistics.median(ones):.1f} | {statistics.median(alls):.1f} | "
              f"{statistics.median(ratios):.2f}x ({low:.2f} to {high:.2f}) |")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--filter", default=".", help="benchmark filter (a regular expression)")
    parser.add_argument("--plot", default=str(ROOT / "docs" / "scaling.png"),
                        help="where to draw the plot ('' for none)")
    parser.add_argument("--turns", type=int, default=0,
                        help="instead: the streamed blocks on one thread and on all, in this many "
                             "turns of the two")
    args = parser.parse_args()
    if args.turns > 0:
        return streamed_in_turns(args.turns)

    print(f"machine: {machine()}")
    report = run_benchmark([f"--benchmark_filter={args.filter}"])
    results = aggregates(report, "median")
    spread = aggregates(report, "cv")
    counts = sorted({threads for _, threads in results})
    speedups = {}
    for kind, unit in (("scaling/", "ns per output"), ("streamed/", "us per block")):
        shapes = sorted({name for name, _ in results if name.startswith(kind)},
                        key=lambda n: list(results).index((n, 1)))
        if not shapes:
            continue
        print(f"\n{kind.rstrip('/')}: {unit} on one thread, and the speed-up on each thread count "
              "(largest coefficient of variation of the repetitions in brackets):")
        print("| call | 1 thread | " + " | ".join(f"{t}" for t in counts) + " | spread |")
        print("| --- | ---: | " + " | ".join("---:" for _ in counts) + " | ---: |")
        for shape in shapes:
            one = results[(shape, 1)]["real_time"]
            first = (results[(shape, 1)]["per_output"] * 1e9 if kind == "scaling/"
                     else one)
            row = [one / results[(shape, t)]["real_time"] for t in counts if (shape, t) in results]
            worst = max((spread[(shape, t)]["real_time"] for t in counts if (shape, t) in spread),
                        default=0.0)
            speedups[shape] = row
            print(f"| {shape.removeprefix(kind)} | {first:.2f} | "
                  + " | ".join(f"{s:.2f}x" for s in row) + f" | {worst:.0%} |")
    shapes = [shape for shape in speedups if shape.startswith("scaling/")]

    bandwidth = max(results[(name, t)]["bytes_per_second"]
                    for name, t in results if name == "memory/copy")
    single = results[("memory/copy", 1)]["bytes_per_second"]
    print(f"\nmemcpy: {single / 1e9:.1f} GB/s on one thread, {bandwidth / 1e9:.1f} GB/s at best "
          f"on {len(counts)} counts")
    print("\ncalls of few taps against the copy bandwidth (a copy of B bytes reads and writes B):")
    for shape in shapes:
        variant, taps = re.match(r"scaling/((?:single/)?\w+)/N:(\d+)", shape).groups()
        if int(taps) > 63 or "M:1024/" in shape:
            continue
        samples, channels = map(int, re.search(r"M:(\d+)/ch:(\d+)", shape).groups())
        moved = BYTES_PER_OUTPUT[variant] * samples * channels
        bound_ms = moved / 2 / bandwidth * 1e3
        best_t = min(counts, key=lambda t: results[(shape, t)]["real_time"])
        best_ms = results[(shape, best_t)]["real_time"]
        print(f"  {shape.removeprefix('scaling/')}: {best_ms:.1f} ms on {best_t} threads, "
              f"{moved / 1e6:.0f} MB moved, {bound_ms:.1f} ms at the best copy bandwidth "
              f"({bound_ms / best_ms:.0%} of it)")

    if args.plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        figure, axes = plt.subplots(figsize=(8, 5))
        axes.plot(counts, counts, color="lightgray", linestyle="--", label="ideal")
        for shape, row in speedups.items():
            streamed = shape.startswith("streamed/")
            axes.plot(counts[:len(row)], row, marker="o", linestyle="--" if streamed else "-",
                      label=("block " if streamed else "") + shape.split("/", 1)[1])
        axes.set_xlabel("FOLDFIR_THREADS")
        axes.set_ylabel("speed-up over one thread")
        axes.set_title("Large calls (solid) and streamed blocks (dashed) through the stand-in "
                       f"host\n{machine()}", fontsize=9)
        axes.grid(True, alpha=0.3)
        axes.legend(fontsize=6, ncol=2)
        figure.tight_layout()
        figure.savefig(args.plot, dpi=110)
        print(f"\nplot: {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
