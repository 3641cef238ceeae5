"""The stand-in host's C interface as ctypes sees it, how the package finds and loads the host and
the plug-in, and calls from several threads."""

import ctypes
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import foldfir
from foldfir import _host
from conftest import assert_same_bits, seeded_cases

PYTHON_DIR = Path(__file__).resolve().parent.parent


def error_of(library):
    return library.standinErrorIdentifier().decode(), library.standinErrorMessage().decode()


SPECIALS = np.array([-0.0, 0.0, 5e-324, -np.inf, np.inf, 1.5, -2.25e300]
                    + [np.uint64(0x7FF4000000000123).view(np.float64)])  # a signalling NaN


@pytest.mark.parametrize(
    "shape, host_dims",
    [((), (1, 1)), ((0,), (0, 1)), ((8,), (8, 1)), ((2, 4), (2, 4)), ((2, 2, 2), (2, 2, 2)),
     ((0, 3, 0), (0, 3, 0))], ids=str)
@pytest.mark.parametrize("complex_values", [False, True], ids=["real", "complex"])
def test_arrays_keep_dims_and_bits(shape, host_dims, complex_values, library):
    count = int(np.prod(shape))
    values = np.resize(SPECIALS, count).reshape(shape)
    if complex_values:
        values = values.astype(np.complex128)
        values.imag = np.resize(SPECIALS[::-1], count).reshape(shape)
    handle = _host.to_host(library, values)
    try:
        back = _host.from_host(library, handle)
    finally:
        library.standinDestroyArray(handle)
    assert back.shape == host_dims
    assert_same_bits(back, values.reshape(host_dims, order="F"), "read back")


def test_no_extents_make_an_empty_array(library):
    handle = library.standinCreateDoubleArray(0, None, None, None)
    assert handle
    try:
        assert _host.from_host(library, handle).shape == (0, 0)
    finally:
        library.standinDestroyArray(handle)


def int_array(*values):
    return (ctypes.c_int * len(values))(*values)


@pytest.mark.parametrize(
    "attempt",
    [lambda lib: lib.standinCreateDoubleArray(2, int_array(2, -1), None, None),
     lambda lib: lib.standinCreateDoubleArray(1, int_array(3), None, None),
     lambda lib: lib.standinCreateDoubleArray(-1, None, None, None),
     lambda lib: lib.standinCallPlugin(None, 0, None, 0, None),
     lambda lib: lib.standinArrayDims(None, None, 0),
     lambda lib: lib.standinArrayIsComplex(None),
     lambda lib: lib.standinArrayCopyData(None, None, None)],
    ids=["negativeExtent", "noDataForElements", "negativeCount", "nullPlugin", "dimsOfNull",
         "complexityOfNull", "copyOfNull"])
def test_bad_arguments_fail_by_value(attempt, library):
    result = attempt(library)
    assert result in (None, -1)
    identifier, message = error_of(library)
    assert identifier == "standin:badArgument" and message


def test_a_null_input_fails_the_call_by_value(library, plugin):
    inputs = (ctypes.c_void_p * 1)(None)
    outputs = (ctypes.c_void_p * 1)()
    status = library.standinCallPlugin(plugin._handle._handle, 1, outputs, 1, inputs)
    assert status == -1 and outputs[0] is None
    assert error_of(library)[0] == "standin:badArgument"


def test_the_last_error_is_per_thread(library):
    library.standinArrayIsComplex(None)
    seen = []
    worker = threading.Thread(target=lambda: seen.append(error_of(library)))
    worker.start()
    worker.join()
    assert seen == [("", "")]
    assert error_of(library)[0] == "standin:badArgument"


@pytest.mark.parametrize("what", ["textFile", "libraryWithoutEntryPoint"])
def test_a_library_that_is_no_plug_in_fails_to_load(what, tmp_path):
    if what == "textFile":
        path = tmp_path / "notAPlugin.so"
        path.write_text("not a shared library\n")
    else:
        path = _host.host_path()
    with pytest.raises(foldfir.HostError) as raised:
        foldfir.Plugin(path)
    assert raised.value.identifier == "standin:loadFailed"
    assert str(path) in raised.value.message


def test_a_missing_plug_in_names_its_path_and_variable(tmp_path):
    missing = tmp_path / "missing.so"
    with pytest.raises(FileNotFoundError, match="FOLDFIR_PLUGIN") as raised:
        foldfir.Plugin(missing)
    assert str(missing) in str(raised.value)


def test_a_process_has_one_host(tmp_path):
    copy = tmp_path / "libovhost.so"
    shutil.copy(_host.host_path(), copy)
    _host.host_library()
    with pytest.raises(RuntimeError, match="already loaded"):
        foldfir.Plugin(host=copy)


def run_python(code, env_changes):
    env = {key: value for key, value in os.environ.items()
           if key not in (_host.HOST_ENV, _host.PLUGIN_ENV)}
    env.update(env_changes)
    return subprocess.run([sys.executable, "-c", code], cwd=PYTHON_DIR, env=env,
                          capture_output=True, text=True)


LOAD_AND_CALL = """
import foldfir
from foldfir import _host
y, zf, tap = foldfir.filter_block([1, 2, 1], [1, 0, 0, 0], [0, 0, 0], 0)
print(_host._library_path)
print(foldfir.default_plugin().path)
print(y.tolist(), tap)
"""


def test_environment_variables_choose_the_libraries(tmp_path):
    host = tmp_path / "host" / "libovhost.so"
    plug_in = tmp_path / "plugin" / "foldfir.so"
    for source, target in ((_host.host_path(), host), (_host.plugin_path(), plug_in)):
        target.parent.mkdir()
        shutil.copy(source, target)
    done = run_python(LOAD_AND_CALL, {_host.HOST_ENV: str(host), _host.PLUGIN_ENV: str(plug_in)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [str(host), str(plug_in), "[1.0, 2.0, 1.0, 0.0] 2"]


@pytest.mark.parametrize("variable", [_host.HOST_ENV, _host.PLUGIN_ENV])
def test_a_missing_library_named_by_the_environment_is_reported(variable, tmp_path):
    # The other library comes from wherever this test session found it.
    other = _host.PLUGIN_ENV if variable == _host.HOST_ENV else _host.HOST_ENV
    other_path = _host.plugin_path() if other == _host.PLUGIN_ENV else _host.host_path()
    missing = tmp_path / "missing.so"
    done = run_python(LOAD_AND_CALL, {variable: str(missing), other: str(other_path)})
    assert done.returncode != 0
    assert "FileNotFoundError" in done.stderr and str(missing) in done.stderr
    assert variable in done.stderr


def test_threads_call_the_plug_in_at_once(plugin):
    cases = [case for case in seeded_cases() if case["x"].shape[0] >= 40]
    assert cases
    results = {}

    def work(worker):
        for repeat in range(20):
            case = cases[(worker + repeat) % len(cases)]
            y, zf, tap = foldfir.filter_block(case["b"], case["x"], case["zi"], case["tap"],
                                              plugin=plugin)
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
