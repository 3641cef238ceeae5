"""foldfir.dask: chunked dask arrays against one filter_block call over the whole array, bit for
bit (chunks of one sample, shorter than the filter, uneven, empty, chunked channels; every mix of
real and complex operands; single precision too; random states and taps), on the threaded
scheduler and on a cluster of two worker processes; the DataArray front; a zarr store filtered
into another in bounded memory; and the package without dask."""

import logging
import os
import subprocess
import sys
import textwrap
import zlib

import numpy as np
import pytest

import foldfir
from conftest import PACKAGE_PARENT, assert_same_bits, symmetric

da = pytest.importorskip("dask.array")
import dask  # noqa: E402
import foldfir.dask  # noqa: E402


def values(rng, shape, complex_values, dtype=np.float64):
    """Random values with signed zeros among them, float64 or float32 (complex128 or complex64
    for complex values)."""
    v = rng.standard_normal(shape)
    if complex_values:
        v = v + 1j * rng.standard_normal(shape)
    v.flat[rng.integers(0, v.size, v.size // 8 + 1)] = -0.0
    if np.dtype(dtype) == np.float32:
        return v.astype(np.complex64 if complex_values else np.float32)
    return v


# name: operand kinds (coefficients, block, state: R or C), N, state length L, samples axis,
# channel shape, how the channels are chunked, the block's precision (float32: single, its
# coefficients and state float64 all the same, rounded by the call).
CASES = {
    "RRR N=7": ("RRR", 7, 7, 0, (3,), 2, np.float64),
    "RRR N=32 shortest state": ("RRR", 32, 31, -1, (2,), 1, np.float64),
    "RRR N=2": ("RRR", 2, 1, 0, (2,), 2, np.float64),
    "CRR N=9 longer state": ("CRR", 9, 13, 0, (2,), 1, np.float64),
    "RCR N=6": ("RCR", 6, 6, -1, (3,), 3, np.float64),
    "RRC N=5 shortest state": ("RRC", 5, 3, 0, (2,), 2, np.float64),
    "CCC N=31 two channel axes": ("CCC", 31, 31, -1, (2, 3), 2, np.float64),
    "RCC N=12": ("RCC", 12, 15, 0, (2,), 1, np.float64),
    "RRR N=8 float32 block": ("RRR", 8, 8, 0, (2,), 2, np.float32),
    "RCR N=9 complex64 block": ("RCR", 9, 9, -1, (3,), 2, np.float32),
    "CRC N=6 float32 block shortest state": ("CRC", 6, 5, 0, (2,), 1, np.float32),
    "RRC N=1": ("RRC", 1, 4, 0, (2,), 1, np.float64),
    "CRR N=1": ("CRR", 1, 1, -1, (2,), 2, np.float64),
}


def chunkings(rng, num_samples, num_coeffs):
    """The chunks along the samples: one sample each, shorter than the filter, uneven with empty
    ones among them, one chunk."""
    uneven = [0]
    while sum(uneven) < num_samples:
        uneven.append(min(int(rng.integers(0, 2 * num_coeffs + 2)), num_samples - sum(uneven)))
    return {"one sample": 1, "shorter than N": max(1, num_coeffs // 2),
            "uneven": tuple(uneven), "one chunk": num_samples}


def problem(name, rng, num_samples=None):
    kinds, num_coeffs, length, axis, channels, channel_chunk, dtype = CASES[name]
    num_samples = num_samples or 3 * length + 11
    position = axis % (len(channels) + 1)
    shape = channels[:position] + (num_samples,) + channels[position:]
    state_shape = channels[:position] + (length,) + channels[position:]
    b = symmetric(rng, num_coeffs, kinds[0] == "C")
    x = values(rng, shape, kinds[1] == "C", dtype)
    zi = values(rng, state_shape, kinds[2] == "C")
    tap = int(rng.integers(0, length))
    return b, x, zi, tap, axis, channel_chunk


def chunked(x, axis, along, channel_chunk):
    chunks = [channel_chunk] * x.ndim
    chunks[axis] = along
    return da.from_array(x, chunks=tuple(chunks))


def lazy_results(b, x, zi, tap, axis, chunks):
    """filter_array over each chunking of x, not computed yet: {name: (x chunks, (y, zf, tap))}."""
    results = {}
    for name, along in chunks.items():
        xd = chunked(x, axis, along[0], along[1])
        results[name] = (xd.chunks, foldfir.dask.filter_array(b, xd, zi=zi, tap=tap, axis=axis,
                                                              zi_is_state=True,
                                                              final_state=True))
    return results


def check_results(b, x, zi, tap, axis, results, computed):
    want_y, want_zf, want_tap = foldfir.filter_block(b, x, zi=zi, tap=tap, axis=axis,
                                                     zi_is_state=True)
    for (name, (chunks, (y, _, final_tap))), (got_y, got_zf) in zip(results.items(), computed):
        assert y.chunks == chunks, name
        assert_same_bits(got_y, want_y, f"{name}: y")
        assert_same_bits(got_zf, want_zf, f"{name}: zf")
        assert final_tap == want_tap, name


def compute_all(results, **scheduler):
    pairs = [(y, zf) for _, (y, zf, _) in results.values()]
    return dask.compute(*pairs, **scheduler)


@pytest.mark.parametrize("name", CASES)
def test_every_chunking_gives_the_bits_of_one_call(name):
    rng = np.random.default_rng(zlib.crc32(name.encode()))
    b, x, zi, tap, axis, channel_chunk = problem(name, rng)
    chunks = {f"{along_name}": (along, channel_chunk)
              for along_name, along in chunkings(rng, x.shape[axis], b.size).items()}
    chunks["one sample, channels whole"] = (1, -1)
    results = lazy_results(b, x, zi, tap, axis, chunks)
    check_results(b, x, zi, tap, axis, results, compute_all(results, scheduler="threads"))


# dtype chooses the precision of every chunk as it does the one call's; a complex one makes the
# outputs complex from the start.
@pytest.mark.parametrize("name, dtype", [("RRR N=7", np.float32), ("RRR N=8 float32 block",
                                                                   np.float64),
                                         ("RRC N=5 shortest state", "complex64"),
                                         ("RRR N=2", np.complex128), ("CRR N=1", np.float32)])
def test_dtype_gives_the_bits_of_one_call_in_that_precision(name, dtype):
    rng = np.random.default_rng(zlib.crc32(name.encode()) + 1)
    b, x, zi, tap, axis, channel_chunk = problem(name, rng)
    want_y, want_zf, want_tap = foldfir.filter_block(b, x, zi=zi, tap=tap, axis=axis,
                                                     zi_is_state=True, dtype=dtype)
    for along in (1, 3, (5, 0, 2, x.shape[axis] - 7)):
        xd = chunked(x, axis, along, channel_chunk)
        y, zf, final_tap = foldfir.dask.filter_array(b, xd, zi=zi, tap=tap, axis=axis,
                                                     zi_is_state=True, dtype=dtype,
                                                     final_state=True)
        assert y.dtype == want_y.dtype and zf.dtype == want_zf.dtype
        got_y, got_zf = dask.compute(y, zf, scheduler="threads")
        assert_same_bits(got_y, want_y, f"{along}: y")
        assert_same_bits(got_zf, want_zf, f"{along}: zf")
        assert final_tap == want_tap


@pytest.mark.parametrize("special", [np.inf, -np.inf, np.nan])
def test_infinities_and_nans_flow_through_the_chunks_as_through_one_call(special):
    rng = np.random.default_rng(7)
    b, x, zi, tap, axis, _ = problem("CRR N=9 longer state", rng)
    x[20, 0] = special
    zi[3, 1] = special
    results = lazy_results(b, x, zi, tap, axis, {"shorter than N": (4, 1), "uneven": (
        (3, 17, 1, 30, x.shape[0] - 51), 2)})
    check_results(b, x, zi, tap, axis, results, compute_all(results, scheduler="threads"))


@pytest.mark.parametrize("num_samples, channels", [(0, 3), (5, 0)])
def test_empty_arrays_keep_the_state_as_one_call_does(num_samples, channels):
    b = [1.0, 2.0, 1.0]
    x = np.zeros((num_samples, channels))
    zi = np.arange(3.0 * channels).reshape(3, channels)
    y, zf, tap = foldfir.dask.filter_array(b, da.from_array(x, chunks=2), zi=zi, tap=1,
                                           final_state=True)
    want_y, want_zf, want_tap = foldfir.filter_block(b, x, zi=zi, tap=1)
    assert_same_bits(y.compute(), want_y, "y")
    assert_same_bits(zf.compute(), want_zf, "zf")
    assert tap == want_tap


@pytest.mark.parametrize("kwargs, error, words", [
    ({"tap": 7}, foldfir.ArgumentError, "foldfir:tapIndexRange"),
    ({"zi": np.zeros((4, 2))}, foldfir.ArgumentError, "laid out as x"),
    ({"zi": np.zeros((2, 3))}, foldfir.ArgumentError, "foldfir:stateTooShort"),
    ({"zi": np.zeros((4, 3))}, foldfir.ArgumentError, "lfilter"),
    ({"b": [1.0, 2.0, 3.0, 4.0, 5.0]}, foldfir.ArgumentError, "not symmetric"),
    ({"axis": 2}, np.AxisError if hasattr(np, "AxisError") else IndexError, "axis 2"),
    ({"dtype": np.int32}, TypeError, "dtype must be"),
])
def test_calls_the_plug_in_would_refuse_raise_before_anything_is_computed(kwargs, error, words):
    arguments = {"b": [1.0, 2.0, 3.0, 2.0, 1.0], "zi": np.zeros((5, 3)), "tap": 0, "axis": 0}
    arguments.update(kwargs)
    b = arguments.pop("b")
    x = da.from_array(np.ones((10, 3)), chunks=3)
    with pytest.raises(error, match=words):
        foldfir.dask.filter_array(b, x, **arguments)


def test_dataarray_keeps_dims_coordinates_and_attributes():
    xarray = pytest.importorskip("xarray")
    rng = np.random.default_rng(3)
    data = values(rng, (3, 40), True)
    array = xarray.DataArray(data, dims=("channel", "time"), name="voltage",
                             coords={"channel": ["a", "b", "c"], "time": np.arange(40) * 0.5,
                                     "gain": ("channel", [1.0, 2.0, 3.0])},
                             attrs={"units": "V"}).chunk({"time": 7, "channel": 2})
    b = symmetric(rng, 9)
    zi = xarray.DataArray(values(rng, (9, 3), False), dims=("time", "channel"))
    y, zf, tap = foldfir.dask.filter_dataarray(b, array, "time", zi=zi, tap=4, final_state=True)
    want_y, want_zf, want_tap = foldfir.filter_block(b, data, zi=zi.values.T, tap=4, axis=1)
    assert y.dims == array.dims and y.name == "voltage" and y.attrs == {"units": "V"}
    assert y.chunks == array.chunks
    for coord in array.coords:
        assert y.coords[coord].identical(array.coords[coord]), coord
    assert zf.dims == array.dims and list(zf.coords["channel"].values) == ["a", "b", "c"]
    assert_same_bits(y.values, want_y, "y")
    assert_same_bits(zf.values, want_zf, "zf")
    assert tap == want_tap


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with foldfir.dask.local_cluster(2, threads_per_worker=2, host="127.0.0.1",
                                    dashboard_address="127.0.0.1:0", memory_limit=0,
                                    silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster, timeout="60s") as connected:
            yield connected


def test_a_cluster_of_two_worker_processes_gives_the_bits_of_one_call(client):
    rng = np.random.default_rng(11)
    for name in ("RRR N=32 shortest state", "CCC N=31 two channel axes", "RRC N=5 shortest state"):
        b, x, zi, tap, axis, channel_chunk = problem(name, rng, num_samples=300)
        chunks = {"uneven": ((1, 40, 3, 99, 7, 150), channel_chunk), "shorter than N": (4, -1)}
        results = lazy_results(b, x, zi, tap, axis, chunks)
        check_results(b, x, zi, tap, axis, results, compute_all(results))


def _plugin_mappings():
    with open("/proc/self/maps", encoding="ascii", errors="replace") as maps:
        paths = {line.split()[-1] for line in maps if line.rstrip().endswith("/foldfir.so")}
    return os.getpid(), sorted(paths), os.environ.get("FOLDFIR_THREADS")


def test_each_worker_process_loads_the_plug_in_once_within_its_share_of_cores(client):
    # Enough chunks that both workers filter some.
    x = da.from_array(np.ones((2000, 4)), chunks=(10, 4))
    y = foldfir.dask.filter_array(np.ones(15), x).compute()
    assert_same_bits(y, foldfir.filter_block(np.ones(15), np.ones((2000, 4)))[0], "y")
    seen = client.run(_plugin_mappings)
    pids = {pid for pid, _, _ in seen.values()}
    assert len(pids) == 2 and os.getpid() not in pids
    for worker, (_, paths, _) in seen.items():
        assert paths == [str(PACKAGE_PARENT / "foldfir" / "foldfir.so")], (worker, paths)
    threads = client.nthreads()
    cores = len(os.sched_getaffinity(0))
    in_use = sum(threads[worker] * int(plugin_threads) for worker, (_, _, plugin_threads)
                 in seen.items())
    assert in_use <= max(cores, len(seen)), (threads, seen)


MEMORY_RUN = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    import dask, dask.array as da, numpy as np, foldfir, foldfir.dask
    folder, samples, chunk, mode = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    if mode == "write":
        x = da.random.RandomState(5).standard_normal((4, samples), chunks=(4, chunk))
        x.to_zarr(folder + "/in.zarr", compressor=None)
    else:
        b = np.concatenate([np.arange(1.0, 33.0), np.arange(32.0, 0.0, -1.0)])
        x = da.from_zarr(folder + "/in.zarr")
        with dask.config.set(scheduler="threads", num_workers=2):
            foldfir.dask.filter_array(b, x, axis=-1).to_zarr(folder + "/out.zarr",
                                                             compressor=None)
        # VmHWM is this program's own peak; ru_maxrss would carry over the parent's.
        print(next(line.split()[1] for line in open("/proc/self/status")
                   if line.startswith("VmHWM:")))
        if mode == "check":
            want = foldfir.filter_block(b, x.compute(), axis=-1)[0]
            got = da.from_zarr(folder + "/out.zarr").compute()
            print(np.array_equal(want.view(np.uint64), got.view(np.uint64)))
""")


def test_a_zarr_store_is_filtered_into_another_in_memory_of_a_few_chunks(tmp_path):
    pytest.importorskip("zarr")
    chunk = 1 << 16  # 4 channels: 2 MiB a chunk

    def run(samples, mode):
        folder = tmp_path / str(samples)
        folder.mkdir(exist_ok=True)
        command = [sys.executable, "-c", MEMORY_RUN, str(PACKAGE_PARENT), str(folder),
                   str(samples), str(chunk), mode]
        return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True,
                              timeout=120).stdout.split()

    short, long = 8 * chunk, 128 * chunk  # 16 MiB and 256 MiB of float64
    run(short, "write")
    run(long, "write")
    short_peak, same = run(short, "check")
    assert same == "True"
    (long_peak,) = run(long, "filter")
    # Holding the long array's input or output would add 240 MiB and more; a few chunks per
    # thread of the two are 2 MiB each.
    grew = (int(long_peak) - int(short_peak)) / 2**10
    assert grew < 48, f"the peak grew by {grew:.0f} MiB from 16 MiB of samples to 256 MiB"


def test_without_dask_the_package_imports_and_says_what_to_install():
    blocked = textwrap.dedent("""
        import sys
        class NoDask:
            def find_spec(self, name, path=None, target=None):
                if name == "dask" or name.startswith("dask."):
                    raise ImportError(f"No module named {name!r}")
        sys.meta_path.insert(0, NoDask())
        sys.path.insert(0, sys.argv[1])
        import numpy as np
        import foldfir
        print(foldfir.filter_block([1.0, 1.0], np.ones(2))[0])
        try:
            foldfir.dask
        except ImportError as error:
            print(error)
    """)
    shown = subprocess.run([sys.executable, "-c", blocked, str(PACKAGE_PARENT)], check=True,
                           stdout=subprocess.PIPE, text=True, timeout=60).stdout
    assert shown.splitlines()[0] == "[1. 2.]"
    assert "python3-dask" in shown and "pip install 'dask[array]'" in shown


def test_module_examples_run_as_shown():
    import doctest
    results = doctest.testmod(foldfir.dask, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert results.attempted >= 2 and results.failed == 0
