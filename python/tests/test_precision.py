"""Which precision a call computes in and what it converts: the block's precision without dtype=
(b and zi converted to it), dtype= in its spellings and the dtypes it refuses, a complex dtype's
complex outputs, integer and float16 blocks in double, a stream's own precision and the blocks of
the other, the raw call's inputs each in its own precision, the symmetry check in the coarser of
the precisions, and values that single precision would make infinities."""

import numpy as np
import pytest

import foldfir
from conftest import assert_same_bits, symmetric

F64, F32, C128, C64 = np.float64, np.float32, np.complex128, np.complex64
B = np.array([0.25, -1.5, 3.0, -1.5, 0.25])


def operand(rng, shape, dtype):
    """Random values of dtype: complex ones with imaginary parts, integers small."""
    dtype = np.dtype(dtype)
    if dtype.kind in "iu":
        return rng.integers(0, 50, shape).astype(dtype)
    values = rng.standard_normal(shape)
    if dtype.kind == "c":
        values = values + 1j * rng.standard_normal(shape)
    return values.astype(dtype)


def in_precision(values, dtype, make_complex=False):
    """values converted to the precision of dtype (float32 or float64), keeping whether they are
    complex, or made complex."""
    real = np.dtype(dtype)
    if values.dtype.kind == "c" or make_complex:
        return values.astype(C64 if real == F32 else C128)
    return values.astype(real)


# Each: the dtypes of b, x and zi (None: zi=None), dtype=, and the dtype of y and zf.
PRECISION_RULES = [
    (F64, F32, None, None, F32),
    (F64, F32, F64, None, F32),
    (F32, F64, F32, None, F64),
    (F32, F32, F32, None, F32),
    (C128, F32, None, None, C64),
    (F64, C64, F64, None, C64),
    (F64, F32, C128, None, C64),
    (F32, C128, C64, None, C128),
    (np.int32, np.int16, None, None, F64),
    (F64, np.float16, F32, None, F64),
    (F64, np.dtype(">f4"), None, None, F32),
    (F64, np.int32, F64, F32, F32),
    (F32, F32, F32, F64, F64),
    (F64, F64, None, C64, C64),
    (F64, F64, F64, C128, C128),
    (F32, C64, F32, F64, C128),
    (C64, F64, None, F32, C64),
]


@pytest.mark.parametrize("b_dtype, x_dtype, zi_dtype, dtype, out_dtype", PRECISION_RULES,
                         ids=lambda v: getattr(v, "__name__", str(v)))
def test_the_block_or_dtype_chooses_the_precision(b_dtype, x_dtype, zi_dtype, dtype, out_dtype,
                                                  plugin, no_array_left):
    # The outputs are those of the same call with every operand converted to the precision
    # beforehand (the state made complex for a complex dtype), which the plug-in gets as it is.
    rng = np.random.default_rng(5)
    b = (B * (1 + 0.5j) if np.dtype(b_dtype).kind == "c" else B).astype(b_dtype)
    x = operand(rng, (9, 2), x_dtype)
    zi = None if zi_dtype is None else operand(rng, (5, 2), zi_dtype)
    y, zf, tap = foldfir.filter_block(b, x, zi=zi, tap=0 if zi is None else 3, dtype=dtype,
                                      plugin=plugin)
    assert y.dtype == out_dtype and zf.dtype == out_dtype
    real = np.zeros(0, out_dtype).real.dtype
    make_complex = dtype is not None and np.dtype(dtype).kind == "c"
    state = np.zeros((5, 2)) if zi is None else zi
    want_y, want_zf, want_tap = foldfir.filter_block(
        in_precision(b, real), in_precision(x, real), zi=in_precision(state, real, make_complex), tap=0 if zi is None else 3, plugin=plugin)
    assert_same_bits(y, want_y, "y")
    assert_same_bits(zf, want_zf, "zf")
    assert tap == want_tap


@pytest.mark.parametrize("spellings, dtype", [
    (["float32", "f4", np.single, np.dtype(">f4"), np.dtype(np.float32)], F32),
    (["float64", "f8", float, np.double, np.dtype("<f8")], F64),
    (["complex64", "c8", np.csingle], C64),
    (["complex128", "c16", complex, np.cdouble], C128),
], ids=["float32", "float64", "complex64", "complex128"])
def test_every_spelling_of_a_dtype_chooses_it(spellings, dtype, plugin):
    x = operand(np.random.default_rng(1), (6, 2), F64)
    want = foldfir.filter_block(B, x, dtype=dtype, plugin=plugin)
    for spelling in spellings:
        got = foldfir.filter_block(B, x, dtype=spelling, plugin=plugin)
        for output, wanted in zip(got[:2], want[:2]):
            assert output.dtype == dtype, spelling
            assert_same_bits(output, wanted, repr(spelling))
        f = foldfir.StreamingFilter(B, channels=2, dtype=spelling, plugin=plugin)
        assert_same_bits(f.process(x), want[0], f"stream, {spelling!r}")


REFUSED_DTYPES = [np.int32, np.float16, "f2", np.longdouble, np.clongdouble, object, bool, "U3",
                  "datetime64[s]", "not a dtype", [("a", F32)]]


@pytest.mark.parametrize("dtype", REFUSED_DTYPES, ids=str)
@pytest.mark.parametrize("call", ["filter_block", "stream", "raw"])
def test_other_dtypes_are_refused(call, dtype, plugin, no_array_left):
    if dtype in (np.longdouble, np.clongdouble) and np.finfo(np.longdouble).nmant <= 52:
        pytest.skip("long double is double on this platform")
    with pytest.raises(TypeError, match="^dtype must be float32 or complex64 .*, not "):
        if call == "filter_block":
            foldfir.filter_block(B, np.ones(3), dtype=dtype, plugin=plugin)
        elif call == "stream":
            foldfir.StreamingFilter(B, dtype=dtype, plugin=plugin)
        else:
            plugin.call([B, np.ones(3), np.zeros(5), 0], dtype=dtype)


def test_a_stream_keeps_its_precision_and_converts_blocks_to_it(plugin, no_array_left):
    # A single stream rounds float64 blocks (and complex128 ones) to its precision, a double one
    # widens float32 blocks: each gives the bits of the blocks converted beforehand.
    rng = np.random.default_rng(8)
    b = symmetric(rng, 9)
    blocks = [operand(rng, (7, 3), F64), operand(rng, (5, 3), F32), operand(rng, (4, 3), C128),
              operand(rng, (6, 3), F64)]
    for dtype, real in ((F32, F32), (None, F64)):
        given = foldfir.StreamingFilter(b, channels=3, dtype=dtype, plugin=plugin)
        converted = foldfir.StreamingFilter(b, channels=3, dtype=dtype, plugin=plugin)
        for k, block in enumerate(blocks):
            y = given.process(block)
            assert_same_bits(y, converted.process(in_precision(block, real)), f"block {k}")
            assert y.dtype == (in_precision(np.zeros(0, C128), real).dtype if k >= 2 else real)
        assert given.state.dtype == y.dtype and given.coefficients.dtype == real
        given.reset()
        assert given.state.dtype == real and not given.state.any()


def test_float32_coefficients_make_a_single_stream(plugin):
    f = foldfir.StreamingFilter(B.astype(F32), channels=2, initial=[1.0, 2.0], plugin=plugin)
    assert f.state.dtype == F32 and f.coefficients.dtype == F32
    assert "dtype=float32" in repr(f)
    assert f.process(np.ones((3, 2))).dtype == F32
    # Coefficients of any other kind make a double one, as before.
    for b in (B, B.tolist(), np.array([1, 2, 1], np.int32), B.astype(np.float16)):
        assert foldfir.StreamingFilter(b, plugin=plugin).state.dtype == F64


def test_a_complex_dtype_makes_the_stream_complex_from_the_start(plugin):
    rng = np.random.default_rng(4)
    x = operand(rng, (12, 2), F64)
    f = foldfir.StreamingFilter(B, channels=2, dtype=C64, initial=[0.5, -1.0], plugin=plugin)
    assert f.state.dtype == C64 and "dtype=complex64" in repr(f)
    y = f.process(x)
    start = np.broadcast_to(np.array([0.5, -1.0]), (5, 2))
    want_y, want_zf, want_tap = foldfir.filter_block(B, x.astype(F32), zi=start.astype(C64),
                                                     plugin=plugin)
    assert_same_bits(y, want_y, "y")
    assert_same_bits(f.state, want_zf, "state")
    assert f.tap == want_tap


# The raw call hands each input over in its own precision, or all in dtype's but Python numbers.
def test_the_raw_call_keeps_each_inputs_precision(plugin, no_array_left):
    rng = np.random.default_rng(2)
    b, x, zi = B.astype(F32), operand(rng, (6, 2), F32), operand(rng, (5, 2), F32)
    y, zf, tap = plugin.call([b, x, zi, 2])
    want_y, want_zf, want_tap = foldfir.filter_block(b, x, zi=zi, tap=2, plugin=plugin)
    assert_same_bits(y, want_y, "y")
    assert_same_bits(zf, want_zf, "zf")
    assert tap.dtype == F64 and int(tap[0, 0]) == want_tap
    # 1 x 1 single outputs are arrays too, never floats.
    y1, zf1, _ = plugin.call([np.ones(1, F32), np.ones(1, F32), np.zeros(1, F32), 0])
    assert y1.dtype == zf1.dtype == F32 and y1.shape == (1, 1)
    with pytest.raises(foldfir.ArgumentError) as raised:
        plugin.call([B, x, zi, 2])
    assert raised.value.identifier == "foldfir:mixedPrecision"
    del y, zf, y1, zf1, raised  # the outputs' host arrays, which the traceback's frame holds


@pytest.mark.parametrize("dtype, tap, identifier", [
    (F32, 2, None), (F32, 2.0, None), (C64, 2, None), (F64, 2, None),
    (F32, np.array(2.0), "foldfir:notDouble"),
], ids=["float32IntTap", "float32FloatTap", "complex64", "float64", "float32ArrayTap"])
def test_the_raw_calls_dtype_converts_all_but_python_numbers(dtype, tap, identifier, plugin,
                                                             no_array_left):
    rng = np.random.default_rng(3)
    x, zi = operand(rng, (6, 2), F64), operand(rng, (5, 2), F64)
    if identifier is not None:
        with pytest.raises(foldfir.ArgumentError) as raised:
            plugin.call([B, x, zi, tap], dtype=dtype)
        assert raised.value.identifier == identifier
        return
    y, zf, _ = plugin.call([B, x, zi, tap], dtype=dtype)
    real = np.zeros(0, dtype).real.dtype
    make_complex = np.dtype(dtype).kind == "c"
    want = plugin.call([in_precision(B, real, make_complex), in_precision(x, real, make_complex),
                        in_precision(zi, real, make_complex), tap])
    assert y.dtype == zf.dtype == np.dtype(dtype)
    assert_same_bits(y, want[0], "y")
    assert_same_bits(zf, want[1], "zf")


def nudged(values, index, ulps):
    """values with the entry at index moved ulps units in the last place of its dtype."""
    values = values.copy()
    for _ in range(ulps):
        values[index] = np.nextafter(values[index], values.dtype.type(np.inf))
    return values


# Coefficients a few ulps from mirrored pass the check in the coarser of the precision computed
# in and their own; more than that is refused in either. Each: b, the block's dtype, refused.
SYMMETRY = [
    ("float64OffBy1e-7InDouble", np.array([1.0, 2.0, 1.0 + 1e-7]), F64, True),
    ("float64OffBy1e-7InSingle", np.array([1.0, 2.0, 1.0 + 1e-7]), F32, False),
    ("float64OffBy1e-5InSingle", np.array([1.0, 2.0, 1.0 + 1e-5]), F32, True),
    ("float32OffBy1UlpInDouble", nudged(np.array([1.0, 2.0, 1.0], F32), 2, 1), F64, False),
    ("float32OffBy1UlpInSingle", nudged(np.array([1.0, 2.0, 1.0], F32), 2, 1), F32, False),
    ("float32OffBy20UlpsInDouble", nudged(np.array([1.0, 2.0, 1.0], F32), 2, 20), F64, True),
    ("complex64OffBy1UlpInDouble",
     np.array([1 + 1j, 2, nudged(np.array([1.0], F32), 0, 1)[0] + 1j], C64), F64, False),
]


@pytest.mark.parametrize("b, x_dtype, refused", [case[1:] for case in SYMMETRY],
                         ids=[case[0] for case in SYMMETRY])
def test_the_symmetry_check_allows_the_rounding_of_the_coarser_precision(b, x_dtype, refused,
                                                                         plugin):
    x = operand(np.random.default_rng(6), (5,), x_dtype)
    if refused:
        with pytest.raises(foldfir.ArgumentError, match="not symmetric"):
            foldfir.filter_block(b, x, plugin=plugin)
        with pytest.raises(foldfir.ArgumentError, match="not symmetric"):
            foldfir.StreamingFilter(b, dtype=x_dtype, plugin=plugin)
        return
    y = foldfir.filter_block(b, x, plugin=plugin)[0]
    assert_same_bits(y, foldfir.filter_block(b, x, symmetric="first-half", plugin=plugin)[0],
                     "y")


BEYOND = 1e39  # a finite double beyond float32's largest, about 3.4e38


# Each: a call that would round a finite value to an infinity of single precision, and the operand
# its TypeError names.
OVERFLOWS = [
    ("coefficients", lambda p: foldfir.filter_block([BEYOND, 1.0, BEYOND], np.ones(3, F32),
                                                    plugin=p), "b"),
    ("complexCoefficients", lambda p: foldfir.filter_block([1j * BEYOND, 1.0, 1j * BEYOND],
                                                           np.ones(3, F32), plugin=p), "b"),
    ("block", lambda p: foldfir.filter_block(B, np.array([1.0, -BEYOND]), dtype=F32, plugin=p),
     "x"),
    ("state", lambda p: foldfir.filter_block(B, np.ones(3, F32), zi=np.full(5, BEYOND),
                                             plugin=p), "zi"),
    ("streamBlock", lambda p: foldfir.StreamingFilter(B, dtype=F32, plugin=p).process(
        np.array([0.0, BEYOND])), "block"),
    ("complexStreamBlock", lambda p: foldfir.StreamingFilter(B, dtype=F32, plugin=p).process(
        np.array([0.0, 1 + 1j * BEYOND])), "block"),
    ("initial", lambda p: foldfir.StreamingFilter(B, dtype=F32, initial=BEYOND, plugin=p),
     "initial"),
    ("rawCall", lambda p: p.call([B, [BEYOND], [0.0] * 5, 0], dtype=F32), "input 2"),
]


@pytest.mark.parametrize("call, name", [case[1:] for case in OVERFLOWS],
                         ids=[case[0] for case in OVERFLOWS])
def test_values_beyond_single_precision_are_refused(call, name, plugin, no_array_left):
    with pytest.raises(TypeError, match=f"^{name}: .* would become infinities in single"):
        call(plugin)


def test_rounding_to_single_precision_keeps_what_floats_hold(plugin):
    # Infinities and NaN stay what they are, the largest float and values that round to it are
    # kept, and values below the floats' range round to zero or to subnormals: rounding, not
    # overflow.
    largest = float(np.finfo(F32).max)
    x = np.array([np.inf, -np.inf, np.nan, largest, -largest, largest * (1 + 2.0**-25), 1e-50,
                  -1e-42])
    y, _, _ = foldfir.filter_block([1.0], x, dtype=F32, plugin=plugin)
    assert_same_bits(y, x.astype(F32), "y")
