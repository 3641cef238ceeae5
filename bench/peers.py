#!/usr/bin/env python3
"""foldfir beside what a NumPy user would filter the same signal with, measured in one run.

The signal is 65536 samples of 8 channels (float64; per channel an in-band and an out-of-band
tone with the channel's own frequency and phase, and seeded uniform noise), the filters
Blackman-windowed sinc low-passes of N = 5, 31, 63, 255 and 1023 taps (the first half computed
and mirrored, so symmetric to the bit). Every method produces the 65536 x 8 outputs of the
filter; the time is given per output sample:

- foldfir, host call: the benchmark host/stream/... of foldfir_bench, which streams such a
  signal through the plug-in on the stand-in host in blocks of 1024 samples, all channels per
  call, each call's final state and tapIndex handed to the next; the whole call is timed (input
  checks, staging, the kernel on the fastest target, the output arrays);
- foldfir, kernel: the fastest kernel target alone on one block of 1024 x 8 (kernel/...);
- foldfir via Python: foldfir.StreamingFilter.process on the same blocks, which adds the
  package's copies of each block into the host and of its output back (none for a real one) to
  the host call;
- scipy.signal.lfilter(b, [1.0], block, axis=0, zi=zf) streaming the same blocks, carrying zf;
- numpy.convolve per channel and scipy.signal.fftconvolve over the whole array along axis 0,
  each in one shot over the whole signal: neither streams, and neither gives foldfir's bits.

The ratio beside each time is that time over foldfir's host call. The row CCC repeats N = 63
with complex coefficients and a complex signal, the row "RRR N=63 float32" with the signal and
the coefficients rounded to float32: foldfir filters them in single precision (the host call and
the kernel on single arrays, the Python package on float32 blocks), and the other methods are
given the same float32 arrays. Times are medians over repetitions. The machine,
the compiler and the flags the build used are printed first, the table after them, and the plot
(ns per output against N, log-log) is written to docs/peers.png.

A second table sets the Python package beside scipy.signal.lfilter call for call, on the sizes
where a NumPy user meets the cost of a call rather than of the arithmetic (time per call, ratio
lfilter / foldfir; N = 5 for the tiny call, N = 63 for the others):

- tiny: one sample of one channel, foldfir.filter_block and StreamingFilter.process against one
  lfilter call with its zi;
- 8 x 1024 streamed: the blocks of the first table, StreamingFilter.process against lfilter
  carrying zf; once more with both on the float32 blocks (foldfir in single precision);
- 2 x 64 streamed: two channels of the same signal in blocks of 64 samples;
- 8 x 480000 in one call: filter_block from a zero state against lfilter without zi.

Run it through tools/peers.sh, which builds what it needs first; options: --help.
"""

import argparse
import json
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import scipy
import scipy.signal

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "default"
sys.path.insert(0, str(BUILD / "python"))

import foldfir  # noqa: E402  (the package this build assembled, not an installed one)

TAPS = (5, 31, 63, 255, 1023)
COMPLEX_TAPS = 63
SINGLE_TAPS = 63
CHANNELS = 8
SAMPLES = 65536
BLOCK = 1024
RATE = 48000.0
CUTOFF = 4000.0
SEED = 20240601
TINY_TAPS = 5
CALL_TAPS = 63
LONG_SAMPLES = 480_000
SMALL_BLOCK = 64
SMALL_CHANNELS = 2
TINY_HOST_BENCH = f"host/tiny/RRR/N:{TINY_TAPS}/M:1/ch:1"

METHODS = (
    ("host", "foldfir host call (C++)"),
    ("kernel", "foldfir kernel only"),
    ("python", "foldfir via Python"),
    ("lfilter", "lfilter, streamed"),
    ("convolve", "np.convolve, one shot"),
    ("fftconvolve", "fftconvolve, one shot"),
)


# ---------------------------------------------------------------------------------------------
# The signal and the filters


def test_signal(complex_values=False):
    """SAMPLES x CHANNELS of tones and noise; complex: imaginary parts a quarter period on, with
    noise of their own."""
    rng = np.random.default_rng(SEED)
    t = np.arange(SAMPLES)[:, None] / RATE
    channel = np.arange(CHANNELS)[None, :]
    in_band = 1000.0 + 50.0 * channel
    out_of_band = 12000.0 + 250.0 * channel

    def part(phase):
        tones = 0.5 * np.sin(2 * np.pi * in_band * t + 0.3 * channel + phase) + 0.25 * np.sin(
            2 * np.pi * out_of_band * t + phase
        )
        return tones + rng.uniform(-0.1, 0.1, size=(SAMPLES, CHANNELS))

    x = part(0.0)
    if complex_values:
        x = x + 1j * part(np.pi / 2)
    return x


def low_pass(taps):
    """A Blackman-windowed sinc of the given length: the first half computed, then mirrored."""
    half = (taps + 1) // 2
    k = np.arange(half) - (taps - 1) / 2.0
    fc = CUTOFF / RATE
    sinc = 2 * fc * np.sinc(2 * fc * k)
    phase = 2 * np.pi * np.arange(half) / (taps - 1)
    window = 0.42 - 0.5 * np.cos(phase) + 0.08 * np.cos(2 * phase)
    first = sinc * window
    return np.concatenate([first, first[: taps // 2][::-1]])


def complex_band_pass(taps):
    """The low-pass moved up to a band around 2 kHz and given complex values, mirrored in the same
    way."""
    half = (taps + 1) // 2
    k = np.arange(half) - (taps - 1) / 2.0
    first = low_pass(taps)[:half] * np.cos(2 * np.pi * 2000.0 / RATE * k) * (1 + 0.25j)
    return np.concatenate([first, first[: taps // 2][::-1]])


# ---------------------------------------------------------------------------------------------
# The methods: each filters the whole signal and returns its SAMPLES x CHANNELS outputs


def blocks_of(x):
    return [x[start : start + BLOCK] for start in range(0, SAMPLES, BLOCK)]


# The streams return the list of their blocks' outputs, which the caller concatenates after the
# timing: the time is the filter's, not that of gathering outputs of one layout or another.


def foldfir_python(b, blocks):
    stream = foldfir.StreamingFilter(b, channels=blocks[0].shape[1:])
    return [stream.process(block) for block in blocks]


def lfilter_stream(b, blocks):
    zf = np.zeros((b.size - 1,) + blocks[0].shape[1:], dtype=np.result_type(b, blocks[0]))
    # A denominator of Python floats would make lfilter compute float32 blocks in float64.
    a = np.ones(1, np.float32) if zf.dtype == np.float32 else [1.0]
    out = []
    for block in blocks:
        y, zf = scipy.signal.lfilter(b, a, block, axis=0, zi=zf)
        out.append(y)
    return out


def convolve_each(b, x):
    return np.stack([np.convolve(x[:, c], b)[:SAMPLES] for c in range(CHANNELS)], axis=1)


def fft_convolve(b, x):
    return scipy.signal.fftconvolve(x, b[:, None], axes=0)[:SAMPLES]


# ---------------------------------------------------------------------------------------------
# Call for call: the Python package beside lfilter where the cost of a call shows

TINY_CALLS = 2000


def repeated(function, count):
    """A run of count calls of function, for a call too short to time alone; returns the last
    result."""

    def run():
        result = None
        for _ in range(count):
            result = function()
        return result

    return run


def call_cases(real_signal):
    """Each case: its name, the foldfir and the lfilter run (each returning its outputs), the
    number of calls one run makes and the least ratio lfilter / foldfir aimed at."""
    tiny_b, b = low_pass(TINY_TAPS), low_pass(CALL_TAPS)
    one_sample = real_signal[:1, 0].copy()
    samples = [real_signal[k : k + 1, 0].copy() for k in range(TINY_CALLS)]
    tiny_zi, tiny_lfilter_zi = np.zeros(TINY_TAPS), np.zeros(TINY_TAPS - 1)
    blocks = blocks_of(real_signal)
    b32 = b.astype(np.float32)
    blocks32 = blocks_of(real_signal.astype(np.float32))
    two = np.ascontiguousarray(real_signal[:, :SMALL_CHANNELS])
    small_blocks = [two[start : start + SMALL_BLOCK] for start in range(0, SAMPLES, SMALL_BLOCK)]
    long_signal = np.resize(real_signal, (LONG_SAMPLES, CHANNELS))
    zeros = np.zeros((CALL_TAPS, CHANNELS))

    def lfilter_tiny():
        return scipy.signal.lfilter(tiny_b, [1.0], one_sample, zi=tiny_lfilter_zi)[0]

    return [
        (f"tiny call, filter_block (N={TINY_TAPS}, 1 x 1)",
         repeated(lambda: foldfir.filter_block(tiny_b, one_sample, zi=tiny_zi, tap=0)[0], TINY_CALLS),
         repeated(lfilter_tiny, TINY_CALLS), TINY_CALLS, 3.0),
        (f"tiny blocks streamed, StreamingFilter.process (N={TINY_TAPS}, 1 x 1)",
         lambda: foldfir_python(tiny_b, samples), lambda: lfilter_stream(tiny_b, samples),
         TINY_CALLS, 3.0),
        (f"{CHANNELS} x {BLOCK} blocks streamed (N={CALL_TAPS})",
         lambda: foldfir_python(b, blocks), lambda: lfilter_stream(b, blocks), len(blocks), 10.0),
        (f"{CHANNELS} x {BLOCK} float32 blocks streamed (N={CALL_TAPS})",
         lambda: foldfir_python(b32, blocks32), lambda: lfilter_stream(b32, blocks32),
         len(blocks32), 10.0),
        (f"{SMALL_CHANNELS} x {SMALL_BLOCK} blocks streamed (N={CALL_TAPS})",
         lambda: foldfir_python(b, small_blocks), lambda: lfilter_stream(b, small_blocks),
         len(small_blocks), 2.0),
        (f"{CHANNELS} x {LONG_SAMPLES} in one call (N={CALL_TAPS})",
         lambda: foldfir.filter_block(b, long_signal, zi=zeros, tap=0)[0],
         lambda: scipy.signal.lfilter(b, [1.0], long_signal, axis=0), 1, 2.0),
    ]


RUNS_PER_TURN = 4


def timed_in_turn(first, second, repetitions):
    """Two functions timed in turns of RUNS_PER_TURN runs each (first, second, first, ...), so
    that both see the same load of a shared machine; the first run of each turn is a warm-up, as
    the other function has just had the caches and the allocator. Returns the median seconds of
    each, the median over the pairs of turns of the ratio of their medians (second / first), and
    the last results; at least `repetitions` pairs of turns, more until about two seconds have
    passed."""
    seconds = ([], [])
    ratios = []
    results = [None, None]
    started = time.perf_counter()
    while len(ratios) < repetitions or (
        time.perf_counter() - started < 2.0 and len(ratios) < 20
    ):
        turn = ([], [])
        for k, function in enumerate((first, second)):
            for run in range(RUNS_PER_TURN):
                t0 = time.perf_counter()
                results[k] = function()
                if run > 0:
                    turn[k].append(time.perf_counter() - t0)
            seconds[k].extend(turn[k])
        ratios.append(statistics.median(turn[1]) / statistics.median(turn[0]))
    return [statistics.median(s) for s in seconds], statistics.median(ratios), results


def measure_calls(real_signal, repetitions):
    """Per case: the microseconds per call of foldfir and of lfilter, the target ratio and the
    largest difference of their outputs relative to the largest output."""
    rows = []
    for name, foldfir_run, lfilter_run, calls, target in call_cases(real_signal):
        (foldfir_s, lfilter_s), ratio, (y_foldfir, y_lfilter) = timed_in_turn(
            foldfir_run, lfilter_run, repetitions)
        if isinstance(y_foldfir, list):
            y_foldfir, y_lfilter = np.concatenate(y_foldfir), np.concatenate(y_lfilter)
        deviation = np.max(np.abs(y_lfilter - y_foldfir)) / max(np.max(np.abs(y_foldfir)), 1e-300)
        rows.append({"name": name, "foldfir": foldfir_s / calls * 1e6,
                     "lfilter": lfilter_s / calls * 1e6, "ratio": ratio, "target": target,
                     "deviation": deviation})
    return rows


def format_call_table(rows):
    lines = [
        "| call | foldfir via Python | lfilter | lfilter / foldfir | aimed at |",
        "| --- | ---: | ---: | ---: | ---: |",
    ]
    for row in rows:
        ratio = row["ratio"]
        verdict = "met" if ratio >= row["target"] else "missed"
        lines.append(
            f"| {row['name']} | {row['foldfir']:.3g} us | {row['lfilter']:.3g} us | "
            f"{ratio:.3g}x | at least {row['target']:.3g}x ({verdict}) |"
        )
    return lines


def timed(function, *arguments, repetitions):
    """The median seconds of the repetitions and the last result; at least `repetitions` runs,
    more for fast methods, until about a fifth of a second has passed."""
    seconds = []
    result = None
    started = time.perf_counter()
    while len(seconds) < repetitions or (
        time.perf_counter() - started < 0.2 and len(seconds) < 50
    ):
        t0 = time.perf_counter()
        result = function(*arguments)
        seconds.append(time.perf_counter() - t0)
    return statistics.median(seconds), result


# ---------------------------------------------------------------------------------------------
# foldfir_bench


def bench_filter():
    taps = "|".join(str(n) for n in TAPS)
    return (
        f"^host/stream/(RRR/N:({taps})|CCC/N:{COMPLEX_TAPS}|single/RRR/N:{SINGLE_TAPS})"
        f"/M:{BLOCK}/ch:{CHANNELS}/"
        f"|^kernel/(RRR/[^/]+/N:({taps})|CCC/[^/]+/N:{COMPLEX_TAPS}"
        f"|single/RRR/[^/]+/N:{SINGLE_TAPS})/M:{BLOCK}/ch:{CHANNELS}/"
        f"|^{TINY_HOST_BENCH}/"
    )


def run_bench(executable, repetitions):
    """Runs the matching benchmarks; returns their JSON."""
    command = [
        str(executable),
        f"--benchmark_filter={bench_filter()}",
        "--benchmark_format=json",
        f"--benchmark_repetitions={repetitions}",
        "--benchmark_report_aggregates_only=true",
    ]
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def bench_results(report):
    """{(variant, N, precision): ns} of the host streams and {(variant, N, precision): {target:
    ns}} of the kernels, from the median aggregates, precision "double" or "single" (the
    benchmarks of single arrays have "single/" before the variant); the host's tiny call under
    the key "tiny"."""
    host, kernel = {}, {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") != "median" or entry.get("error_occurred"):
            continue
        parts = entry["run_name"].split("/")
        ns = entry["per_output"] * 1e9
        if entry["run_name"].startswith(TINY_HOST_BENCH + "/"):
            host["tiny"] = ns  # one output: the time of the call
            continue
        if parts[0] not in ("host", "kernel"):
            continue
        name = parts[2:] if parts[0] == "host" else parts[1:]
        precision = "double"
        if name[0] == "single":
            precision, name = "single", name[1:]
        if parts[0] == "host" and parts[1] == "stream":
            host[(name[0], int(name[1][2:]), precision)] = ns
        elif parts[0] == "kernel":
            kernel.setdefault((name[0], int(name[2][2:]), precision), {})[name[1]] = ns
    return host, kernel


# ---------------------------------------------------------------------------------------------
# The machine and the build


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def physical_cores():
    """Distinct (physical id, core id) pairs of /proc/cpuinfo, or None."""
    cores, physical = set(), "0"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                key, _, value = line.partition(":")
                key = key.strip()
                if key == "physical id":
                    physical = value.strip()
                elif key == "core id":
                    cores.add((physical, value.strip()))
    except OSError:
        return None
    return len(cores) or None


def cpu_flags():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


def build_flags():
    """The compiler, its version and the flags of the kernel units as the build compiled them."""
    commands = json.loads((BUILD / "compile_commands.json").read_text())
    by_file = {Path(c["file"]).name: c for c in commands}

    def flags_of(name):
        entry = by_file.get(name)
        if entry is None:
            return None, []
        words = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        keep = re.compile(
            r"^-(O\d|O[sg]|ffp-contract=.*|f(no-)?fast-math|m(no-)?(fma4?|avx2?|sse\S*))$"
        )
        return words[0], [w for w in words if keep.match(w)]

    compiler, general = flags_of("fastFoldedTapFilter.cpp")
    _, avx2 = flags_of("laneKernelsAvx2.cpp")
    version = "unknown"
    if compiler:
        try:
            version = subprocess.run(
                [compiler, "--version"], check=True, capture_output=True, text=True
            ).stdout.splitlines()[0]
        except (OSError, subprocess.CalledProcessError, IndexError):
            pass
    return version, general, [f for f in avx2 if f not in general]


def describe_machine(report, kernel):
    context = report.get("context", {})
    cores = physical_cores()
    targets = sorted({t for results in kernel.values() for t in results})
    version, general, avx2_only = build_flags()
    flags = cpu_flags()
    lines = [
        f"CPU: {cpu_model()}, {os.cpu_count()} logical cores"
        + (f" ({cores} physical)" if cores else "")
        + (f", {context['mhz_per_cpu']} MHz as reported" if "mhz_per_cpu" in context else ""),
        "CPU features: "
        + ", ".join(f"{f} {'yes' if f in flags else 'no'}" for f in ("sse2", "avx2", "fma")),
        f"compiler: {version}",
        f"kernel flags: {' '.join(general)}; the AVX2 unit adds {' '.join(avx2_only)}",
        f"kernel targets built and runnable here: {', '.join(targets)}; the plug-in runs the "
        "fastest, chosen at run time (SSE2 and AVX2 dispatch)",
        f"Python {platform.python_version()}, NumPy {np.__version__}, SciPy {scipy.__version__}",
        f"signal: {SAMPLES} x {CHANNELS} float64 (CCC: complex128; float32 for the row so "
        f"named), blocks of {BLOCK} samples",
    ]
    return lines


# ---------------------------------------------------------------------------------------------
# The report


def fastest(results):
    target = min(results, key=results.get)
    return target, results[target]


def measure(args):
    report = run_bench(args.bench, args.repetitions)
    host, kernel = bench_results(report)

    rows = []
    cases = ([("RRR", n, "double") for n in TAPS] + [("CCC", COMPLEX_TAPS, "double")]
             + [("RRR", SINGLE_TAPS, "single")])
    real_signal, complex_signal = test_signal(), test_signal(complex_values=True)
    for variant, taps, precision in cases:
        b = complex_band_pass(taps) if variant == "CCC" else low_pass(taps)
        x = complex_signal if variant == "CCC" else real_signal
        if precision == "single":
            b, x = b.astype(np.float32), x.astype(np.float32)
        blocks = blocks_of(x)
        outputs = SAMPLES * CHANNELS
        python_s, y_foldfir = timed(foldfir_python, b, blocks, repetitions=args.repetitions)
        lfilter_s, y_lfilter = timed(lfilter_stream, b, blocks, repetitions=args.repetitions)
        y_foldfir, y_lfilter = np.concatenate(y_foldfir), np.concatenate(y_lfilter)
        convolve_s, y_convolve = timed(convolve_each, b, x, repetitions=args.repetitions)
        fft_s, y_fft = timed(fft_convolve, b, x, repetitions=args.repetitions)
        target, kernel_ns = fastest(kernel[(variant, taps, precision)])
        scale = np.max(np.abs(y_foldfir))
        rows.append(
            {
                "variant": variant,
                "taps": taps,
                "precision": precision,
                "target": target,
                "ns": {
                    "host": host[(variant, taps, precision)],
                    "kernel": kernel_ns,
                    "python": python_s / outputs * 1e9,
                    "lfilter": lfilter_s / outputs * 1e9,
                    "convolve": convolve_s / outputs * 1e9,
                    "fftconvolve": fft_s / outputs * 1e9,
                },
                # The largest difference from foldfir's outputs, relative to their largest value.
                "deviation": {
                    "lfilter": np.max(np.abs(y_lfilter - y_foldfir)) / scale,
                    "convolve": np.max(np.abs(y_convolve - y_foldfir)) / scale,
                    "fftconvolve": np.max(np.abs(y_fft - y_foldfir)) / scale,
                },
            }
        )
    return report, kernel, rows


def row_name(row):
    """RRR N=63, and float32 after the name of a row in single precision."""
    name = f"{row['variant']} N={row['taps']}"
    return name + " float32" if row["precision"] == "single" else name


def format_table(rows):
    header = ["filter"] + [title for _, title in METHODS]
    lines = [
        "| " + " | ".join(header) + " |",
        "| " + " | ".join(["---"] + ["---:"] * len(METHODS)) + " |",
    ]
    for row in rows:
        reference = row["ns"]["host"]
        cells = [row_name(row)]
        for key, _ in METHODS:
            ns = row["ns"][key]
            cell = f"{ns:.3g} ns ({ns / reference:.3g}x)"
            if key == "kernel":
                cell += f" {row['target']}"
            cells.append(cell)
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def draw(rows, path, machine):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    styles = {
        "host": ("C0", "o", "-"),
        "kernel": ("C0", "s", ":"),
        "python": ("C0", "^", "--"),
        "lfilter": ("C1", "o", "-"),
        "convolve": ("C2", "o", "-"),
        "fftconvolve": ("C3", "o", "-"),
    }
    figure, axes = plt.subplots(figsize=(8, 5.5), dpi=120)
    real_rows = [r for r in rows if r["variant"] == "RRR" and r["precision"] == "double"]
    complex_rows = [r for r in rows if r["variant"] == "CCC"]
    single_rows = [r for r in rows if r["precision"] == "single"]
    for key, title in METHODS:
        colour, marker, line = styles[key]
        axes.plot(
            [r["taps"] for r in real_rows],
            [r["ns"][key] for r in real_rows],
            color=colour,
            marker=marker,
            linestyle=line,
            label=title,
        )
        for r in complex_rows:
            axes.plot(
                r["taps"],
                r["ns"][key],
                color=colour,
                marker=marker,
                markerfacecolor="none",
                markersize=10,
                linestyle="none",
            )
        for r in single_rows:
            axes.plot(r["taps"], r["ns"][key], color=colour, marker="x", markersize=9,
                      linestyle="none")
    axes.plot([], [], color="grey", marker="o", markerfacecolor="none", markersize=10,
              linestyle="none", label=f"hollow: complex (CCC), N={COMPLEX_TAPS}")
    axes.plot([], [], color="grey", marker="x", markersize=9, linestyle="none",
              label=f"x: float32 (RRR in single precision), N={SINGLE_TAPS}")
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xticks(TAPS)
    axes.set_xticklabels([str(n) for n in TAPS])
    axes.set_xlabel("filter length N (taps)")
    axes.set_ylabel("ns per output sample")
    axes.set_title(
        f"{SAMPLES} x {CHANNELS} float64, blocks of {BLOCK}; lower is faster\n{machine}",
        fontsize=9,
    )
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize=8)
    figure.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(path)
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--bench",
        type=Path,
        default=BUILD / "bench" / "foldfir_bench",
        help="the benchmark program (default: %(default)s)",
    )
    parser.add_argument(
        "--png",
        type=Path,
        default=ROOT / "docs" / "peers.png",
        help="where the plot goes (default: %(default)s)",
    )
    parser.add_argument(
        "--repetitions",
        type=int,
        default=3,
        help="repetitions of each measurement, whose median is shown (default: %(default)s)",
    )
    args = parser.parse_args()
    if not args.bench.is_file():
        parser.error(f"no benchmark program at {args.bench}: build it (tools/peers.sh does)")
    if args.repetitions < 1:
        parser.error("--repetitions must be at least 1")

    report, kernel, rows = measure(args)
    machine = describe_machine(report, kernel)
    print("\n".join(machine))
    print()
    print("ns per output sample (ratio to foldfir's host call); medians of "
          f"{args.repetitions} or more repetitions")
    print()
    print("\n".join(format_table(rows)))
    print()
    print("the Python package's own cost (foldfir via Python minus the host call):")
    for row in rows:
        extra = row["ns"]["python"] - row["ns"]["host"]
        print(
            f"  {row_name(row)}: {extra:.3g} ns per output, "
            f"{extra * BLOCK * CHANNELS / 1000:.3g} us per call of {BLOCK} x {CHANNELS}"
        )
    print()
    print("largest difference from foldfir's outputs, relative to their largest value:")
    for row in rows:
        deviations = ", ".join(f"{key} {value:.1e}" for key, value in row["deviation"].items())
        print(f"  {row_name(row)}: {deviations}")
    print()
    target_row = next(r for r in rows if r["variant"] == "RRR" and r["taps"] == 63
                      and r["precision"] == "double")
    ns = target_row["ns"]
    print(
        f"RRR N=63: lfilter streamed / foldfir host call = {ns['lfilter'] / ns['host']:.1f}x, "
        f"lfilter streamed / foldfir kernel ({target_row['target']}) = "
        f"{ns['lfilter'] / ns['kernel']:.1f}x (target: at least 13x)"
    )
    call_rows = measure_calls(test_signal(), args.repetitions)
    print()
    print("the Python package beside lfilter, call for call (us per call, medians of runs taken "
          "in turns):")
    print()
    print("\n".join(format_call_table(call_rows)))
    print()
    host, _ = bench_results(report)
    print(f"the same tiny call through the stand-in host from C++ ({TINY_HOST_BENCH}): "
          f"{host['tiny'] / 1000:.3g} us")
    print("largest difference from foldfir's outputs, relative to their largest value: "
          + ", ".join(f"{row['deviation']:.1e}" for row in call_rows))
    draw(rows, args.png, machine[0])
    print(f"plot: {args.png}")


if __name__ == "__main__":
    main()
