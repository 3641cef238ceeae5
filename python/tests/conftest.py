"""Shared pieces of the package's tests: the package the build assembled, the seeded cases that
the C++ tool reference_cases writes (operands, the plug-in's outputs through the host's C++ API,
the reference filter's), and bit comparisons."""

import gc
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parent.parent.parent
# The folder holding the assembled package foldfir/, put first on the path so that the sources in
# python/foldfir (without the extension) are never imported in its place.
PACKAGE_PARENT = Path(os.environ.get("FOLDFIR_PYTHON_PACKAGE")
                      or ROOT / "build" / "default" / "python").resolve()
if not (PACKAGE_PARENT / "foldfir" / "_version.py").is_file():
    raise FileNotFoundError(
        f"no assembled package in {PACKAGE_PARENT}: build it (cmake --build --preset default), "
        f"or name its folder in FOLDFIR_PYTHON_PACKAGE")
sys.path.insert(0, str(PACKAGE_PARENT))

import foldfir  # noqa: E402
from foldfir import _foldfir  # noqa: E402

assert Path(foldfir.__file__).parent == PACKAGE_PARENT / "foldfir", foldfir.__file__

CASES_TOOL = Path(os.environ.get("FOLDFIR_REFERENCE_CASES")
                  or PACKAGE_PARENT.parent / "tests" / "reference_cases")


def decode(record, single=False):
    """An array of the tool's JSON ({"dims", "re", "im"}, parts as bit patterns in hex: 16 digits
    for a double, 8 for a float with single) as a Fortran-ordered NumPy array with those
    dimensions: float64 or complex128, float32 or complex64 with single."""

    def part(hexes):
        if single:
            return np.array([int(h, 16) for h in hexes], dtype=np.uint32).view(np.float32)
        return np.array([int(h, 16) for h in hexes], dtype=np.uint64).view(np.float64)

    values = part(record["re"])
    if record["im"] is not None:
        complex_values = np.empty(values.size, dtype=np.complex64 if single else np.complex128)
        complex_values.real = values
        complex_values.imag = part(record["im"])
        values = complex_values
    return values.reshape(record["dims"], order="F")


def _load_cases():
    if not CASES_TOOL.is_file():
        raise FileNotFoundError(
            f"{CASES_TOOL} is not built (cmake --build --preset default), or set "
            f"FOLDFIR_REFERENCE_CASES")
    with tempfile.TemporaryDirectory() as directory:
        output = Path(directory) / "cases.json"
        subprocess.run([str(CASES_TOOL), str(output)], check=True)
        written = json.loads(output.read_text())
    cases = []
    for raw in written["cases"]:
        single = raw["precision"] == "single"
        case = {key: decode(raw[key], single) for key in ("b", "x", "zi")}
        case.update(name=raw["name"], variant=raw["variant"], tap=raw["tap"],
                    precision=raw["precision"])
        for source in ("host", "reference"):
            case[source] = (decode(raw[source]["y"], single), decode(raw[source]["zf"], single),
                            raw[source]["tap"])
        cases.append(case)
    return cases


_cases = None


def seeded_cases():
    """The seeded cases, written by the tool once per session. Their coefficients are random:
    the plug-in reads only the first half, so they are passed with symmetric="first-half"."""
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
    """The bit patterns of an array's parts, for exact comparison (-0.0 differs from +0.0): 64
    bits for float64 and complex128 parts, 32 for float32 and complex64 ones, read as they are
    (widening a float would quiet a signalling NaN); any other dtype is widened to float64."""
    array = np.asarray(array)
    if array.dtype.kind == "c" and array.dtype.itemsize in (8, 16):
        array = np.stack([array.real, array.imag])
    if array.dtype == np.float32:
        return array.view(np.uint32)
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
        digits = 2 * a.itemsize
        raise AssertionError(
            f"{what}: {np.count_nonzero(~same)} of {same.size} parts differ, first at "
            f"{tuple(first)}: {a[tuple(first)]:0{digits}x} != {e[tuple(first)]:0{digits}x}")


def symmetric(rng, num_coeffs, complex_values=False):
    """Random coefficients, mirrored to the bit."""
    half = rng.standard_normal((num_coeffs + 1) // 2)
    if complex_values:
        half = half + 1j * rng.standard_normal(half.size)
    return np.concatenate([half, half[: num_coeffs // 2][::-1]])


@pytest.fixture(scope="session")
def plugin():
    return foldfir.default_plugin()


@pytest.fixture
def no_array_left():
    """Every host array a test makes is destroyed by its end. Garbage that earlier tests left (a
    doctest's names, say) is collected first, so that it is not counted as this test's when it
    goes during it."""
    gc.collect()
    before = _foldfir.live_arrays()
    yield
    assert _foldfir.live_arrays() == before
