"""The extension's typed core on its own: it takes float64 and float32 parts already in the host's
layout (column-major, or a C-contiguous matrix it transposes as it copies), copies them into
double and single host arrays bit for bit, and refuses anything else with a clear error before
reading a byte of it, whatever the package's Python code hands it; its block call answers None
instead for arrays it does not take as they are or of two precisions, and gives its outputs in
the operands' shapes; a shape (after a dtype, of that dtype) stands for zeros and an int for its
double; and the error identifiers the package knows are those of the table the checks are
generated from."""

import numpy as np
import pytest

import foldfir
from conftest import ROOT, assert_same_bits, bits
from foldfir import _errors, _identifiers

SPECIALS = np.array([-0.0, 0.0, 5e-324, -np.inf, np.inf, 1.5, -2.25e300]
                    + [np.uint64(0x7FF4000000000123).view(np.float64)])  # a signalling NaN
SPECIALS32 = np.array([-0.0, 0.0, 1e-45, -np.inf, np.inf, 1.5, -3.25e38], dtype=np.float32)
SPECIALS32 = np.append(SPECIALS32, np.uint32(0x7FA00123).view(np.float32))  # a signalling NaN


def special_matrix(rows, columns, seed=0, dtype=np.float64):
    """Random bit patterns (NaN payloads and subnormals among them) of float64 or float32
    elements, every third a special value: each element its own, so that a misplaced one
    shows."""
    count = rows * columns
    single = np.dtype(dtype) == np.float32
    values = np.random.default_rng(seed).integers(
        0, 2**32 if single else 2**64, count, dtype=np.uint32 if single else np.uint64,
        endpoint=False).view(dtype)
    values[::3] = np.resize(SPECIALS32 if single else SPECIALS, values[::3].size)
    return values.reshape(rows, columns)


def state_through_the_host(handle, state):
    """A state (a host operand) through a call of one coefficient and an empty block of its
    precision, which gives it back as it was: the host's copy of it, as the pair of parts or the
    real part (a real 1 x 1 double one comes as a float)."""
    part = state[0] if isinstance(state, tuple) else state
    columns = part.shape[1]
    _, zf, tap = handle.call([np.ones(1, part.dtype), np.zeros((0, columns), part.dtype), state,
                              0.0], 3)
    assert type(tap) is float and tap == 0.0
    return np.full((1, 1), zf) if type(zf) is float else zf


# Rows around the copy's passes of 256 rows, its pairs of rows and its fours of rows of floats,
# columns around its pairs of columns of doubles and its fours of columns of floats.
@pytest.mark.parametrize("rows, columns", [(1, 1), (2, 3), (7, 2), (255, 5), (256, 4), (257, 3),
                                           (513, 8), (3, 4), (6, 11), (3, 0), (0, 3)], ids=str)
@pytest.mark.parametrize("dtype", [np.float64, np.float32], ids=["float64", "float32"])
def test_both_layouts_reach_the_host_bit_for_bit(rows, columns, dtype, plugin, no_array_left):
    handle = plugin._handle
    values = special_matrix(rows, columns, dtype=dtype)
    for layout in (np.asfortranarray(values), np.ascontiguousarray(values)):
        assert_same_bits(state_through_the_host(handle, layout), values, f"{layout.flags}")
    imag = special_matrix(rows, columns, seed=1, dtype=dtype)
    re, im = state_through_the_host(handle, (np.ascontiguousarray(values),
                                             np.asfortranarray(imag)))
    assert_same_bits(re, values, "real part")
    assert_same_bits(im, imag, "imaginary part")


# What the core must refuse: each would be read out of its memory, or with another meaning, if it
# were taken as a column-major array of its shape.
REFUSED_PARTS = [
    ("float16", np.zeros((3, 2), dtype=np.float16), TypeError),
    ("bigEndian", np.zeros((3, 2), dtype=">f8"), TypeError),
    ("bigEndianFloat32", np.zeros((3, 2), dtype=">f4"), TypeError),
    ("int64", np.zeros((3, 2), dtype=np.int64), TypeError),
    ("complex128", np.zeros((3, 2), dtype=np.complex128), TypeError),
    ("list", [[0.0, 0.0]] * 3, TypeError),
    ("pairOfThree", (np.zeros((3, 2)),) * 3, TypeError),
    ("strided", np.zeros((6, 2))[::2], ValueError),
    ("cOrder3d", np.zeros((3, 2, 2)), ValueError),
    # 8 TB of zeros in one double: a copy of its 2**40 elements would read far past it.
    ("broadcast", np.broadcast_to(0.0, (2**20, 2**20)), ValueError),
    ("partsOfTwoShapes", (np.zeros((3, 2)), np.zeros((2, 3))), ValueError),
    ("partsOfTwoDtypes", (np.zeros((3, 2)), np.zeros((3, 2), np.float32)), TypeError),
    ("zerosOfAnotherDtype", (np.dtype(np.int32), 3, 2), TypeError),
]


@pytest.mark.parametrize("part, error", [(p, e) for _, p, e in REFUSED_PARTS],
                         ids=[name for name, _, _ in REFUSED_PARTS])
def test_the_core_refuses_what_is_not_in_the_hosts_layout(part, error, plugin, no_array_left):
    handle = plugin._handle
    with pytest.raises(error, match="host operand"):
        handle.call([np.ones(1), np.zeros((0, 2)), part, np.zeros(1)], 3)
    stream = handle.stream(np.ones(1), np.zeros((3, 2)))
    before = stream.state
    with pytest.raises(error, match="host operand"):
        stream.process(part)
    # Refused before the stream's block was touched: the stream goes on as it was.
    assert_same_bits(stream.state, before, "state")
    assert_same_bits(stream.process(np.ones((2, 2))), np.ones((2, 2)), "next block")
    del stream, before


def test_the_identifiers_are_those_of_the_table():
    table = (ROOT / "gateway" / "errorIdentifiers.tsv").read_text().splitlines()
    listed = {line.split("\t")[0] for line in table if line.startswith("foldfir:")}
    assert _identifiers.IDENTIFIERS == listed
    assert _identifiers.STATE_SIZE == "foldfir:stateSize"
    # The table decides which failures are argument errors; the host's own are not.
    for identifier in listed:
        assert type(_errors.error_for(identifier, "m")) is foldfir.ArgumentError
    for identifier in ("standin:outOfMemory", "foldfir:notInTheTable"):
        assert type(_errors.error_for(identifier, "m")) is foldfir.HostError


@pytest.mark.parametrize("part", [p for _, p, _ in REFUSED_PARTS],
                         ids=[name for name, _, _ in REFUSED_PARTS])
@pytest.mark.parametrize("position", [0, 1, 2], ids=["coeffs", "block", "state"])
def test_the_block_call_answers_none_for_what_it_does_not_take(part, position, plugin,
                                                                no_array_left):
    handle = plugin._handle
    operands = [np.ones(1), np.zeros((2, 2)), np.zeros((1, 2)), 0.0]
    assert handle.filter(*operands) is not None
    operands[position] = part
    assert handle.filter(*operands) is None


SINGLE_ZEROS = (np.dtype(np.float32), 1, 2)


# Coefficients, block and state of one precision or of two, each as an array or, for the state, a
# shape of zeros, and whether the block call takes them: the plug-in would refuse two precisions,
# so the core leaves their conversion to the caller. The write position is double either way.
@pytest.mark.parametrize("coeffs, block, state, taken", [
    (np.float32, np.float32, np.float32, True),
    (np.float32, np.float32, SINGLE_ZEROS, True),
    (np.float64, np.float64, (1, 2), True),
    (np.float32, np.float32, (1, 2), False),
    (np.float64, np.float32, np.float32, False),
    (np.float32, np.float64, np.float32, False),
    (np.float32, np.float32, np.float64, False),
    (np.float64, np.float64, SINGLE_ZEROS, False),
], ids=["single", "singleZeros", "doubleZeros", "doubleZerosForSingle", "doubleCoeffs",
        "doubleBlock", "doubleState", "singleZerosForDouble"])
def test_the_block_call_takes_one_precision(coeffs, block, state, taken, plugin, no_array_left):
    handle = plugin._handle
    if not isinstance(state, tuple):
        state = np.zeros((1, 2), state)
    outputs = handle.filter(np.ones(1, coeffs), np.zeros((2, 2), block), state, 0.0)
    assert (outputs is not None) == taken
    if taken:
        y, zf, tap = outputs
        assert y.dtype == zf.dtype == np.dtype(block) and tap == 0


def parts(operand):
    return list(operand) if isinstance(operand, tuple) else [operand]


# Each: a block, a state of its channels (a shape stands for zeros) and the shapes of y and zf,
# those of the operands as handed over.
SHAPED_OPERANDS = [
    ("zeroD", np.array(2.0), np.array([0.5, 1.5, -2.0]), (), (3,)),
    ("vector", np.arange(4.0), np.arange(3.0), (4,), (3,)),
    ("cMatrix", np.arange(8.0).reshape(4, 2), np.ones((3, 2)), (4, 2), (3, 2)),
    ("fortranMatrix", np.asfortranarray(np.arange(8.0).reshape(4, 2)),
     np.asfortranarray(np.arange(6.0).reshape(3, 2)), (4, 2), (3, 2)),
    ("fortran3d", np.asfortranarray(np.arange(12.0).reshape(2, 3, 2)), np.ones((3, 6), order="F"),
     (2, 3, 2), (3, 6)),
    ("shapeOfZeros", np.arange(6.0).reshape(3, 2), (3, 2), (3, 2), (3, 2)),
    ("complex", (np.arange(4.0), -np.arange(4.0)), (np.ones(3), np.zeros(3)), (4,), (3,)),
    ("float32Vector", np.arange(4, dtype=np.float32), np.arange(3, dtype=np.float32), (4,), (3,)),
    ("float32CMatrix", np.arange(8, dtype=np.float32).reshape(4, 2),
     np.ones((3, 2), np.float32), (4, 2), (3, 2)),
    ("float32Fortran3d", np.asfortranarray(np.arange(12, dtype=np.float32).reshape(2, 3, 2)),
     np.ones((3, 6), np.float32, order="F"), (2, 3, 2), (3, 6)),
    ("float32ShapeOfZeros", np.arange(6, dtype=np.float32).reshape(3, 2),
     (np.dtype(np.float32), 3, 2), (3, 2), (3, 2)),
    ("complex64", (np.arange(4, dtype=np.float32), -np.arange(4, dtype=np.float32)),
     (np.dtype(np.complex64), 3), (4,), (3,)),
]


@pytest.mark.parametrize("block, state, y_shape, zf_shape",
                         [case[1:] for case in SHAPED_OPERANDS],
                         ids=[case[0] for case in SHAPED_OPERANDS])
def test_the_block_call_gives_its_outputs_in_the_operands_shapes(block, state, y_shape, zf_shape,
                                                                  plugin, no_array_left):
    # The bits are those the raw call gives in the host's dimensions, column-major both ways, in
    # the block's precision.
    handle = plugin._handle
    dtype = parts(block)[0].dtype
    coeffs = np.array([1.0, 2.0, 1.0], dtype)
    y, zf, tap = handle.filter(coeffs, block, state, 1.0)
    raw_y, raw_zf, raw_tap = handle.call([coeffs, block, state, 1.0], 3)
    assert type(tap) is int and tap == raw_tap
    for output, raw, shape in ((y, raw_y, y_shape), (zf, raw_zf, zf_shape)):
        assert len(parts(output)) == len(parts(raw))
        for part, raw_part in zip(parts(output), parts(raw)):
            assert part.shape == shape and part.flags.f_contiguous and part.dtype == dtype
            assert_same_bits(part.ravel(order="F"), np.ravel(raw_part, order="F"), "part")


def test_a_shape_stands_for_zeros(plugin, no_array_left):
    handle = plugin._handle
    coeffs, block = np.array([1.0, 2.0, 1.0]), np.arange(6.0).reshape(3, 2)
    zeros = handle.call([coeffs, block, np.zeros((3, 2)), 0.0], 3)
    for got, want in zip(handle.call([coeffs, block, (3, 2), 0.0], 3), zeros):
        assert_same_bits(got, want, "output")
    for shape in [(3, -1), (2**31, 1), (3, 2**70)]:
        with pytest.raises(ValueError, match="shape of zeros"):
            handle.call([coeffs, block, shape, 0.0], 3)
        assert handle.filter(coeffs, block, shape, 0.0) is None
    with pytest.raises(TypeError, match="host operand"):
        handle.call([coeffs, block, (3, np.zeros(2)), 0.0], 3)


# A dtype before the shape gives zeros of that dtype: the parts of a complex one both zeros.
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.complex128, np.complex64], ids=str)
def test_a_dtype_and_a_shape_stand_for_zeros_of_that_dtype(dtype, plugin, no_array_left):
    handle = plugin._handle
    dtype = np.dtype(dtype)
    real = np.zeros(0, dtype).real.dtype
    coeffs, block = np.array([1.0, 2.0, 1.0], real), np.arange(6, dtype=real).reshape(3, 2)
    zeros = np.zeros((3, 2), real)
    state = (zeros, zeros) if dtype.kind == "c" else zeros
    expected = handle.call([coeffs, block, state, 0.0], 3)
    for got, want in zip(handle.call([coeffs, block, (dtype, 3, 2), 0.0], 3), expected):
        assert len(parts(got)) == len(parts(want))
        for part, wanted in zip(parts(got), parts(want)):
            assert_same_bits(part, wanted, "output")
    for shape in [(dtype, 3, -1), (dtype, 2**31, 1)]:
        with pytest.raises(ValueError, match="shape of zeros"):
            handle.call([coeffs, block, shape, 0.0], 3)



def bits_or_refusal(call):
    """The bits of a raw call's outputs, or the message of the plug-in's refusal."""
    try:
        return [bits(output).tolist() for output in call()]
    except foldfir.ArgumentError as error:
        return str(error)


# In range, negative (refused by the plug-in) and rounded to a double.
@pytest.mark.parametrize("tap", [0, 2, -1, 2**53 + 1], ids=str)
def test_an_int_stands_for_the_double_float_makes_of_it(tap, plugin, no_array_left):
    handle = plugin._handle
    operands = [np.array([1.0, 2.0, 1.0]), np.arange(4.0), np.arange(3.0)]
    assert bits_or_refusal(lambda: handle.call(operands + [tap], 3)) == \
        bits_or_refusal(lambda: handle.call(operands + [float(tap)], 3))


def test_an_int_beyond_the_doubles_is_refused(plugin, no_array_left):
    handle = plugin._handle
    operands = [np.array([1.0, 2.0, 1.0]), np.arange(4.0), np.arange(3.0), 2**1100]
    with pytest.raises(OverflowError):
        handle.call(operands, 3)
    assert handle.filter(*operands) is None


# Each: a start state as the core takes it and the state a stream made from it shows, the pair of
# parts of a complex one.
STARTS = [
    ("vector", np.arange(3.0), [np.arange(3.0)]),
    ("shapeOfZeros", (3, 2), [np.zeros((3, 2))]),
    ("fortran3d", np.arange(12.0).reshape(3, 2, 2, order="F"),
     [np.arange(12.0).reshape(3, 2, 2, order="F")]),
    ("complex", (np.ones(3), -np.ones(3)), [np.ones(3), -np.ones(3)]),
    ("float32", np.arange(3, dtype=np.float32), [np.arange(3, dtype=np.float32)]),
    ("float32Zeros", (np.dtype(np.float32), 3, 2), [np.zeros((3, 2), np.float32)]),
    ("complex64Zeros", (np.dtype(np.complex64), 3), [np.zeros(3, np.float32)] * 2),
]


@pytest.mark.parametrize("start, state", [case[1:] for case in STARTS],
                         ids=[case[0] for case in STARTS])
def test_a_streams_state_comes_in_the_starts_shape(start, state, plugin, no_array_left):
    dtype = state[0].dtype
    stream = plugin._handle.stream(np.array([1.0, 2.0, 1.0], dtype), start)
    shown = parts(stream.state)
    assert len(shown) == len(state)
    for part, expected in zip(shown, state):
        assert part.flags.f_contiguous
        assert_same_bits(part, expected, "state")
    assert stream.coefficients.shape == (3,) and stream.coefficients.dtype == dtype
    assert stream.is_single == (dtype == np.float32)
    assert stream.is_complex == (len(state) == 2)
    del stream, shown, part
