"""How the package meets the stand-in host: arrays into host arrays and back with their bits and
dimensions, the plug-in found beside the package and other plug-ins refused, a closed plug-in, and
calls from several threads, on one stream too."""

import json
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import foldfir
from conftest import PACKAGE_PARENT, assert_same_bits, bits, seeded_cases, symmetric

SPECIALS = np.array([-0.0, 0.0, 5e-324, -np.inf, np.inf, 1.5, -2.25e300]
                    + [np.uint64(0x7FF4000000000123).view(np.float64)])  # a signalling NaN
SPECIALS32 = np.array([-0.0, 0.0, 1e-45, -np.inf, np.inf, 1.5, -3.25e38]
                      + [np.uint32(0x7FA00123).view(np.float32)], dtype=np.float32)


def special_values(shape, complex_values, dtype=np.float64):
    """Special values of float64 or float32 (complex128 or complex64 when complex)."""
    specials = SPECIALS32 if dtype is np.float32 else SPECIALS
    count = int(np.prod(shape))
    values = np.resize(specials, count).reshape(shape)
    if complex_values:
        values = values.astype(np.complex64 if dtype is np.float32 else np.complex128)
        values.imag = np.resize(specials[::-1], count).reshape(shape)
    return values


def empty_block_for(state):
    """A block of no samples with the channels of a state whose positions run along axis 0, of
    its precision."""
    return np.zeros((0,) + state.shape[1:], np.zeros(0, state.dtype).real.dtype)


STATE_SHAPES = [((), (1, 1)), ((0,), (0, 1)), ((8,), (8, 1)), ((2, 4), (2, 4)),
                ((2, 2, 2), (2, 2, 2)), ((0, 3, 0), (0, 3, 0))]


@pytest.mark.parametrize("shape, host_dims", STATE_SHAPES, ids=str)
@pytest.mark.parametrize("complex_values", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("dtype", [np.float64, np.float32], ids=["double", "single"])
def test_a_state_comes_back_with_its_bits_and_dimensions(shape, host_dims, complex_values, order,
                                                         dtype, plugin, no_array_left):
    # One coefficient leaves the state as it was: it goes into a host array of the block's
    # precision and comes back.
    values = np.asarray(special_values(shape, complex_values, dtype), order=order)
    block = np.zeros((0, 1), dtype) if values.ndim == 0 else empty_block_for(values)
    _, zf, _ = foldfir.filter_block([1.0], block, zi=values, tap=0, plugin=plugin)
    assert_same_bits(zf, values, "zf")
    _, zf_raw, _ = plugin.call([np.ones(1, dtype), block, values, 0])
    assert_same_bits(zf_raw, values.reshape(host_dims, order="F"), "zf of the raw call")


def test_outputs_own_their_memory(plugin):
    y, zf, _ = foldfir.filter_block([1.0, 1.0], np.ones((3, 2)), plugin=plugin)
    assert y.flags.writeable and zf.flags.writeable
    y[...] = 7.0  # the outputs are the caller's: writing one changes nothing else
    _, zf_again, _ = foldfir.filter_block([1.0, 1.0], np.ones((3, 2)), plugin=plugin)
    assert_same_bits(zf_again, zf, "zf")


@pytest.mark.parametrize("what", ["textFile", "libraryWithoutEntryPoint"])
def test_a_library_that_is_no_plug_in_fails_to_load(what, tmp_path):
    if what == "textFile":
        path = tmp_path / "notAPlugin.so"
        path.write_text("not a shared library\n")
    else:
        path = foldfir.PLUGIN_PATH.with_name("libovhost.so")
    with pytest.raises(foldfir.HostError) as raised:
        foldfir.Plugin(path)
    assert raised.value.identifier == "standin:loadFailed"
    assert str(path) in raised.value.message


def test_a_missing_plug_in_names_its_path(tmp_path):
    missing = tmp_path / "missing.so"
    with pytest.raises(FileNotFoundError) as raised:
        foldfir.Plugin(missing)
    assert str(missing) in str(raised.value)


def test_a_closed_plug_in_refuses_calls_and_its_streams_go_on():
    b = [1.0, 2.0, 1.0]
    with foldfir.Plugin() as plugin:
        stream = foldfir.StreamingFilter(b, plugin=plugin)
        first = stream.process(np.ones(4))
    assert plugin.closed
    with pytest.raises(ValueError, match="closed"):
        foldfir.filter_block(b, np.ones(4), plugin=plugin)
    with pytest.raises(ValueError, match="closed"):
        foldfir.StreamingFilter(b, plugin=plugin)
    assert_same_bits(np.concatenate([first, stream.process(np.ones(4))]),
                     foldfir.filter_block(b, np.ones(8))[0], "stream after close")


LOADED_FROM = """
import json
import foldfir
print(foldfir.__file__)
print(foldfir.default_plugin().path)
y, zf, tap = foldfir.filter_block([1, 2, 1], [1, 0, 0, 0])
print(y.tolist(), tap)
with open("/proc/self/maps") as maps:
    paths = {line.split()[-1] for line in maps if line.rstrip().endswith(".so")}
print(json.dumps(sorted(path for path in paths if "foldfir" in path or "ovhost" in path)))
"""


def test_a_copy_of_the_package_finds_its_own_libraries(tmp_path):
    copy = tmp_path / "elsewhere"
    shutil.copytree(PACKAGE_PARENT / "foldfir", copy / "foldfir",
                    ignore=shutil.ignore_patterns("__pycache__"))
    cwd = tmp_path / "work"
    cwd.mkdir()
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PYTHONPATH"] = str(copy)
    done = subprocess.run([sys.executable, "-c", LOADED_FROM], cwd=cwd, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    package = copy / "foldfir"
    lines = done.stdout.splitlines()
    assert lines[:3] == [str(package / "__init__.py"), str(package / "foldfir.so"),
                         "[1.0, 2.0, 1.0, 0.0] 2"]
    # The extension, the stand-in host and the plug-in, all three from the copy.
    assert json.loads(lines[3]) == sorted(
        str(package / name) for name in (Path(foldfir._foldfir.__file__).name, "libovhost.so",
                                         "foldfir.so"))


def test_threads_call_the_plug_in_at_once(plugin):
    cases = [case for case in seeded_cases() if case["x"].shape[0] >= 40]
    assert cases
    results = {}

    def work(worker):
        # Every case from every thread, whatever the number of cases.
        for repeat in range(max(20, len(cases))):
            case = cases[(worker + repeat) % len(cases)]
            y, zf, tap = foldfir.filter_block(case["b"], case["x"], zi=case["zi"],
                                              tap=case["tap"], symmetric="first-half",
                                              zi_is_state=True, plugin=plugin)
            results.setdefault(case["name"], []).append((y, zf, tap))

    workers = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert len(results) == len(cases)
    for case in cases:
        host_y, host_zf, host_tap = case["host"]
        for y, zf, tap in results[case["name"]]:
            assert_same_bits(y, host_y, case["name"])
            assert_same_bits(zf, host_zf, case["name"])
            assert tap == host_tap


def test_threads_share_a_stream_one_block_at_a_time(plugin):
    # Every thread feeds the same block: whatever order the calls take, the k-th call to finish
    # gives the k-th output of a stream that takes them one by one, and the state ends the same.
    rng = np.random.default_rng(3)
    b = symmetric(rng, 31)
    block = rng.standard_normal((50, 4))
    calls, threads = 40, 8
    alone = foldfir.StreamingFilter(b, channels=4, plugin=plugin)
    expected = [alone.process(block) for _ in range(calls * threads)]
    shared = foldfir.StreamingFilter(b, channels=4, plugin=plugin)
    outputs = []

    def work():
        for _ in range(calls):
            outputs.append(shared.process(block))

    workers = [threading.Thread(target=work) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert sorted(bits(y).tobytes() for y in outputs) == sorted(
        bits(y).tobytes() for y in expected)
    assert_same_bits(shared.state, alone.state, "final state")
    assert shared.tap == alone.tap
