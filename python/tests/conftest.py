"""Shared pieces of the front end's tests: the seeded cases that the C++ tool reference_cases
writes (operands, the plug-in's outputs through the host's C++ API, the reference filter's), and
bit comparisons."""

import json
import os
import subprocess
import tempfile
from pathlib import Path

import numpy as np
import pytest

import foldfir
from foldfir import _host

CASES_TOOL = Path(
    os.environ.get("FOLDFIR_REFERENCE_CASES")
    or _host.DEFAULT_HOST_PATH.parent.parent / "tests" / "reference_cases"
)


def decode(record):
    """An array of the tool's JSON ({"dims", "re", "im"}, parts as bit patterns in hex) as a
    Fortran-ordered NumPy array with those dimensions."""
    def part(hexes):
        return np.array([int(h, 16) for h in hexes], dtype=np.uint64).view(np.float64)

    values = part(record["re"])
    if record["im"] is not None:
        complex_values = np.empty(values.size, dtype=np.complex128)
        complex_values.real = values
        complex_values.imag = part(record["im"])
        values = complex_values
    return values.reshape(record["dims"], order="F")


def _load_cases():
    if not CASES_TOOL.is_file():
        raise FileNotFoundError(
            f"{CASES_TOOL} is not built (cmake --build --preset default), or set "
            f"FOLDFIR_REFERENCE_CASES"
        )
    with tempfile.TemporaryDirectory() as directory:
        output = Path(directory) / "cases.json"
        subprocess.run([str(CASES_TOOL), str(output)], check=True)
        written = json.loads(output.read_text())
    cases = []
    for raw in written["cases"]:
        case = {key: decode(raw[key]) for key in ("b", "x", "zi")}
        case.update(name=raw["name"], variant=raw["variant"], tap=raw["tap"])
        for source in ("host", "reference"):
            case[source] = (decode(raw[source]["y"]), decode(raw[source]["zf"]),
                            raw[source]["tap"])
        cases.append(case)
    return cases


_cases = None


def seeded_cases():
    """The seeded cases, written by the tool once per session."""
    global _cases
    if _cases is None:
        _cases = _load_cases()
    return _cases


def pytest_generate_tests(metafunc):
    # Every test that takes "case" runs once per seeded case, named after it.
    if "case" in metafunc.fixturenames:
        cases = seeded_cases()
        metafunc.parametrize("case", cases, ids=[c["name"] for c in cases])


def bits(array):
    """The bit patterns of an array's parts, for exact comparison (-0.0 differs from +0.0)."""
    array = np.asarray(array)
    if array.dtype == np.complex128:
        return np.stack([array.real, array.imag]).view(np.uint64)
    return array.astype(np.float64, copy=False).view(np.uint64)


def assert_same_bits(actual, expected, what, nan_any=False):
    """actual has expected's shape, dtype and bit patterns; with nan_any a NaN matches any NaN
    (the reference filter's NaNs may have another sign or payload)."""
    actual, expected = np.asarray(actual), np.asarray(expected)
    assert actual.shape == expected.shape, f"{what}: shape {actual.shape} != {expected.shape}"
    assert actual.dtype == expected.dtype, f"{what}: dtype {actual.dtype} != {expected.dtype}"
    a, e = bits(actual), bits(expected)
    same = a == e
    if nan_any:
        parts = lambda v: np.stack([v.real, v.imag]) if v.dtype.kind == "c" else v  # noqa: E731
        same |= np.isnan(parts(actual)) & np.isnan(parts(expected))
    if not same.all():
        first = np.argwhere(~same)[0]
        raise AssertionError(
            f"{what}: {np.count_nonzero(~same)} of {same.size} parts differ, first at {tuple(first)}: "
            f"{a[tuple(first)]:016x} != {e[tuple(first)]:016x}"
        )


@pytest.fixture(scope="session")
def plugin():
    return foldfir.default_plugin()


@pytest.fixture(scope="session")
def library():
    return _host.host_library()
