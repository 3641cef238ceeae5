#!/usr/bin/env python3
"""A zarr store on local disk filtered into another through foldfir.dask: on one process (dask's
threaded scheduler) and on LocalClusters of several worker processes, against filter_block on an
in-memory array of the same channels.

Writes the input once (seeded noise, float64, channels x samples, chunked along the samples,
uncompressed), then for each configuration filters it into a fresh output store with
foldfir.dask.filter_array along the samples and prints the time, the samples per second and the
peak resident memory of every process that did the work (the one process; each worker of a
cluster). The in-memory call (the median of three) runs in a process of its own on as many
samples per channel as --memory-samples says (the whole length needs the input, its copy in the
host and the output in memory at once). Every run's output is checked at the last chunk boundary
against filter_block over the samples around it, bit for bit.

Needs the package the default build assembles (build/default/python, or FOLDFIR_PYTHON_PACKAGE)
and Debian's python3-dask, python3-distributed and python3-zarr (tools/setup.sh); options: --help.
"""

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PACKAGE_PARENT = Path(os.environ.get("FOLDFIR_PYTHON_PACKAGE")
                      or ROOT / "build" / "default" / "python").resolve()
sys.path.insert(0, str(PACKAGE_PARENT))

import numpy as np  # noqa: E402

import foldfir  # noqa: E402


def peak_rss_bytes():
    """This process's peak resident memory: VmHWM, which starts afresh in a new program, where
    getrusage's ru_maxrss carries the parent's peak over."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def coefficients(num_taps):
    """A Blackman-windowed sinc low-pass, symmetric to the bit."""
    n = np.arange(num_taps) - (num_taps - 1) / 2
    half = (np.sinc(0.25 * n) * np.blackman(num_taps))[: (num_taps + 1) // 2]
    return np.concatenate([half, half[: num_taps // 2][::-1]])


def write_input(path, channels, samples, chunk):
    import dask.array as da

    x = da.random.RandomState(1).standard_normal((channels, samples), chunks=(channels, chunk))
    x.to_zarr(str(path), overwrite=True, compressor=None)


def filter_store(source, target, num_taps):
    """source filtered into target along the samples, on the scheduler in use (a Client's, else
    the threaded one); returns the seconds it took."""
    import dask.array as da

    shutil.rmtree(target, ignore_errors=True)
    x = da.from_zarr(str(source))
    start = time.perf_counter()
    y = foldfir.dask.filter_array(coefficients(num_taps), x, axis=-1)
    y.to_zarr(str(target), compressor=None, compute=True)
    return time.perf_counter() - start


def spot_check(source, target, num_taps):
    """The output around the last chunk boundary against filter_block over the samples before it
    (the outputs past the first L - 1 samples no longer depend on the zero state it starts from)."""
    import zarr

    x, y = zarr.open(str(source), mode="r"), zarr.open(str(target), mode="r")
    boundary = (x.shape[1] - 1) // x.chunks[1] * x.chunks[1]
    first, stop = max(0, boundary - 2 * num_taps), min(x.shape[1], boundary + 2 * num_taps)
    want = foldfir.filter_block(coefficients(num_taps), x[:, first:stop], axis=-1)[0]
    got = y[:, first:stop]
    keep = slice(0 if first == 0 else num_taps - 1, None)
    return np.array_equal(np.ascontiguousarray(got[:, keep]).view(np.uint64),
                          np.ascontiguousarray(want[:, keep]).view(np.uint64))


def one_process(args):
    seconds = filter_store(args.source, args.target, args.taps)
    print(json.dumps({"seconds": seconds, "peaks": [peak_rss_bytes()]}))


def in_memory(args):
    rng = np.random.default_rng(1)
    x = rng.standard_normal((args.channels, args.memory_samples))
    times = []
    for _ in range(3):
        start = time.perf_counter()
        foldfir.filter_block(coefficients(args.taps), x, axis=-1)
        times.append(time.perf_counter() - start)
    print(json.dumps({"seconds": sorted(times)[1], "peaks": [peak_rss_bytes()]}))


def in_subprocess(mode, args):
    command = [sys.executable, __file__, "--mode", mode, "--source", str(args.source),
               "--target", str(args.target), "--taps", str(args.taps),
               "--channels", str(args.channels), "--memory-samples", str(args.memory_samples)]
    return json.loads(subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout)


def on_cluster(args, workers):
    from dask.distributed import Client

    with foldfir.dask.local_cluster(workers, host="127.0.0.1",
                                    dashboard_address="127.0.0.1:0",
                                    memory_limit=0) as cluster, Client(cluster) as client:
        seconds = filter_store(args.source, args.target, args.taps)
        peaks = sorted(client.run(peak_rss_bytes).values())
        threads = sorted(set(client.run(lambda: os.environ.get("FOLDFIR_THREADS")).values()))
        nthreads = sorted(set(client.nthreads().values()))
    return {"seconds": seconds, "peaks": peaks, "threads": nthreads, "plugin_threads": threads}


def machine():
    cpu = "unknown processor"
    with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    import dask
    import distributed
    import zarr
    return (f"{cpu}, {len(os.sched_getaffinity(0))} cores; Python {platform.python_version()}, "
            f"NumPy {np.__version__}, dask {dask.__version__}, distributed "
            f"{distributed.__version__}, zarr {zarr.__version__}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", type=Path, default=Path("/tmp/foldfir-dask-bench"),
                        help="where the two stores go (default: %(default)s)")
    parser.add_argument("--channels", type=int, default=8)
    parser.add_argument("--log2-samples", type=int, default=28,
                        help="log2 of the samples per channel (default: %(default)s)")
    parser.add_argument("--log2-chunk", type=int, default=19,
                        help="log2 of the samples per chunk (default: %(default)s)")
    parser.add_argument("--taps", type=int, default=255)
    parser.add_argument("--workers", type=int, nargs="*", default=[2, 4, 8])
    parser.add_argument("--memory-samples", type=int, default=1 << 25,
                        help="samples per channel of the in-memory call "
                             "(default: %(default)s)")
    parser.add_argument("--keep", action="store_true", help="keep the stores at the end")
    parser.add_argument("--mode", choices=["one-process", "in-memory"], help=argparse.SUPPRESS)
    parser.add_argument("--source", type=Path, help=argparse.SUPPRESS)
    parser.add_argument("--target", type=Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.mode:
        {"one-process": one_process, "in-memory": in_memory}[args.mode](args)
        return

    samples, chunk = 1 << args.log2_samples, 1 << args.log2_chunk
    args.folder.mkdir(parents=True, exist_ok=True)
    args.source, args.target = args.folder / "input.zarr", args.folder / "output.zarr"
    gib = args.channels * samples * 8 / 2**30
    print(machine())
    print(f"{args.channels} channels x 2^{args.log2_samples} samples ({gib:g} GiB of float64), "
          f"chunks of 2^{args.log2_chunk} samples ({args.channels * chunk * 8 / 2**20:g} MiB), "
          f"N = {args.taps}, in {args.folder}", flush=True)
    start = time.perf_counter()
    write_input(args.source, args.channels, samples, chunk)
    print(f"input written in {time.perf_counter() - start:.1f} s", flush=True)

    rows = []
    memory = in_subprocess("in-memory", args)
    rows.append((f"filter_block, in memory ({args.channels} x {args.memory_samples})",
                 args.channels * args.memory_samples, memory, None))
    result = in_subprocess("one-process", args)
    rows.append(("one process, threaded scheduler", args.channels * samples, result,
                 spot_check(args.source, args.target, args.taps)))
    for workers in args.workers:
        result = on_cluster(args, workers)
        label = (f"LocalCluster, {workers} workers x {result['threads'][0]} threads, "
                 f"FOLDFIR_THREADS={result['plugin_threads'][0]}")
        rows.append((label, args.channels * samples, result,
                     spot_check(args.source, args.target, args.taps)))
        print(f"{label}: {result['seconds']:.1f} s", flush=True)

    print("| run | time | samples/s | peak memory per process | bits at a chunk boundary |")
    print("| --- | ---: | ---: | --- | --- |")
    for label, count, result, same in rows:
        peaks = ", ".join(f"{peak / 2**20:.0f}" for peak in result["peaks"])
        print(f"| {label} | {result['seconds']:.1f} s | {count / result['seconds'] / 1e6:.0f} M | "
              f"{peaks} MiB | {'-' if same is None else 'identical' if same else 'DIFFER'} |")
    if not args.keep:
        shutil.rmtree(args.folder)


if __name__ == "__main__":
    main()
