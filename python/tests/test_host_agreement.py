"""The package hands the plug-in the operands the C++ host program hands it, and reads back the
same bits: every seeded case of reference_cases (each shape for all eight mixes of real and
complex coefficients, block and state, so all five variants, in double and in single precision),
in several memory layouts, with the samples along any axis, in one call and streamed in
blocks."""

import numpy as np
import pytest

import foldfir
from conftest import assert_same_bits, seeded_cases


def relayout(array, layout):
    """The same values in another memory layout."""
    if layout == "fortran":
        return np.asfortranarray(array)
    if layout == "c":
        return np.ascontiguousarray(array)
    if layout == "strided":
        # Every other element of a larger array along every axis.
        big = np.zeros(tuple(2 * extent for extent in array.shape), dtype=array.dtype)
        view = big[(slice(None, None, 2),) * array.ndim]
        view[...] = array
        return view
    if layout == "reversed":
        # Negative strides on every axis.
        return np.flip(np.flip(array).copy())
    raise ValueError(layout)


LAYOUTS = ["fortran", "c", "strided", "reversed"]


def check_against_case(case, y, zf, tap, operands=None):
    """y, zf and tap are the host's and the reference's results for the case, shaped like the
    operands given (the case's own by default)."""
    operands = operands or case
    y_shape, zf_shape = operands["x"].shape, operands["zi"].shape
    for source, nan_any in (("host", False), ("reference", True)):
        expected_y, expected_zf, expected_tap = case[source]
        assert_same_bits(y, expected_y.reshape(y_shape), f"y against the {source}", nan_any)
        assert_same_bits(zf, expected_zf.reshape(zf_shape), f"zf against the {source}", nan_any)
        assert tap == expected_tap and type(tap) is int


def filter_case(operands, tap, plugin, **options):
    # The cases' states are the plug-in's own, the shortest (N - 1 rows for an even N) among them.
    return foldfir.filter_block(operands["b"], operands["x"], zi=operands["zi"], tap=tap,
                                symmetric="first-half", zi_is_state=True, plugin=plugin,
                                **options)


@pytest.mark.parametrize("layout", LAYOUTS)
def test_one_call_gives_the_host_bits(case, layout, plugin):
    operands = {key: relayout(case[key], layout) for key in ("b", "x", "zi")}
    check_against_case(case, *filter_case(operands, case["tap"], plugin))


@pytest.mark.parametrize("layout", ["c", "reversed"])
def test_samples_along_any_axis_give_the_host_bits(case, layout, plugin):
    # The case's operands with their samples (state positions) moved from the first axis to each
    # other one, named by a positive and by a negative axis; a state of other dimensions than the
    # block keeps its positions first.
    ndim = case["x"].ndim
    for position in range(1, ndim):
        moved = {"b": case["b"], "x": np.moveaxis(case["x"], 0, position), "zi": case["zi"]}
        if case["zi"].ndim == ndim:
            moved["zi"] = np.moveaxis(case["zi"], 0, position)
        moved = {key: relayout(value, layout) for key, value in moved.items()}
        for axis in (position, position - ndim):
            y, zf, tap = filter_case(moved, case["tap"], plugin, axis=axis)
            back = {"x": np.moveaxis(y, position, 0), "zi": zf}
            if case["zi"].ndim == ndim:
                back["zi"] = np.moveaxis(zf, position, 0)
            check_against_case(case, back["x"], back["zi"], tap)


def test_cases_cover_every_variant_and_mix():
    cases = seeded_cases()
    assert {c["variant"] for c in cases} == {"RRR", "CCC", "CRC", "RCC", "RRC"}
    assert {c["name"].split("/")[1] for c in cases} == {
        a + b + c for a in "RC" for b in "RC" for c in "RC"}
    assert any(c["x"].ndim == 3 for c in cases)
    for precision, dtypes in (("double", {np.float64, np.complex128}),
                              ("single", {np.float32, np.complex64})):
        in_precision = [c for c in cases if c["precision"] == precision]
        assert {c["name"].split("/")[1] for c in in_precision} == {
            a + b + c for a in "RC" for b in "RC" for c in "RC"}
        assert {c[key].dtype.type for c in in_precision for key in ("b", "x", "zi")} == dtypes


@pytest.mark.parametrize("vectors", [("b",), ("x",), ("zi",), ("b", "x", "zi")])
def test_one_dimensional_operands_are_columns(vectors, plugin):
    single_channel = [c for c in seeded_cases() if c["x"].shape[1:] == (1,)]
    assert single_channel
    for case in single_channel:
        operands = {key: case[key] for key in ("b", "x", "zi")}
        for key in vectors:
            operands[key] = operands[key].reshape(-1)
        check_against_case(case, *filter_case(operands, case["tap"], plugin), operands)


def block_cuts(num_samples, seed):
    """Cut points of an uneven split, with empty and one-sample blocks among them."""
    rng = np.random.default_rng(seed)
    cuts = [0, 0, 1]
    while cuts[-1] < num_samples:
        cuts.append(min(num_samples, cuts[-1] + int(rng.integers(0, 17))))
    return cuts


def test_streamed_blocks_give_the_host_bits_of_one_call(case, plugin):
    x = case["x"]
    zi, tap = case["zi"], case["tap"]
    cuts = block_cuts(x.shape[0], seed=len(case["name"]))
    pieces = []
    for start, stop in zip(cuts[:-1], cuts[1:]):
        y, zi, tap = filter_case({"b": case["b"], "x": x[start:stop], "zi": zi}, tap, plugin)
        pieces.append(y)
    y = np.concatenate(pieces)
    # Every bit but a NaN's sign and payload, which the plug-in's fast path does not keep from one
    # split of a stream to another.
    host_y, host_zf, host_tap = case["host"]
    assert_same_bits(y, host_y, "streamed y", nan_any=True)
    assert_same_bits(zi, host_zf, "final state", nan_any=True)
    assert tap == host_tap
