"""What the front end accepts and how it fails: exact dtype conversions and the ones refused,
the tap's type, and every host error that Python can provoke, mapped to HostError with the
host's identifier, with no host array left behind."""

import numpy as np
import pytest

import foldfir
from conftest import assert_same_bits


@pytest.fixture
def no_array_left(library):
    """Every host array a test makes is destroyed by its end."""
    before = library.standinLiveArrays()
    yield
    assert library.standinLiveArrays() == before


def operands(rng, complex_values=False):
    b = np.array([0.25, -1.5, 3.0, -1.5, 0.25])
    x = rng.standard_normal((9, 2))
    zi = rng.standard_normal((5, 2))
    if complex_values:
        x = x + 1j * rng.standard_normal(x.shape)
    return {"b": b, "x": x, "zi": zi}


def call(plugin, ops, tap=2):
    return foldfir.filter_block(ops["b"], ops["x"], ops["zi"], tap, plugin=plugin)


EXACT_INTEGERS = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32,
                  np.uint64]
EXACT_FLOATS = [np.float16, np.float32, np.dtype(">f8"), np.complex64, np.dtype(">c16")]


@pytest.mark.parametrize("operand", ["b", "x", "zi"])
@pytest.mark.parametrize("dtype", EXACT_INTEGERS + EXACT_FLOATS, ids=str)
def test_exact_conversions_give_the_bits_of_doubles(dtype, operand, plugin, no_array_left):
    rng = np.random.default_rng(11)
    ops = operands(rng)
    dtype = np.dtype(dtype)
    if dtype.kind in "iu":
        values = rng.integers(0, 100, ops[operand].shape).astype(dtype)
    else:
        values = ops[operand].astype(dtype)
        if dtype.kind == "c":
            values = values + 1j * ops[operand][::-1].astype(dtype)
    as_doubles = values.astype(np.complex128 if dtype.kind == "c" else np.float64)
    y, zf, tap = call(plugin, {**ops, operand: values})
    y_ref, zf_ref, tap_ref = call(plugin, {**ops, operand: as_doubles})
    assert_same_bits(y, y_ref, "y")
    assert_same_bits(zf, zf_ref, "zf")
    assert tap == tap_ref


@pytest.mark.parametrize("dtype, values", [(np.int64, [2**60, -(2**63), 2**53, -7]),
                                           (np.uint64, [2**64 - 2**11, 2**63, 3])],
                         ids=["int64", "uint64"])
def test_64_bit_integers_that_doubles_hold_are_accepted(dtype, values):
    converted = foldfir.to_double_array(np.array(values, dtype=dtype))
    assert converted.dtype == np.float64
    assert [int(v) for v in converted] == values


REFUSED = {
    "bool": np.array([True, False]),
    "object": np.array([1.0, 2.0], dtype=object),
    "str": np.array(["1", "2"]),
    "bytes": np.array([b"1", b"2"]),
    "datetime": np.array([1, 2], dtype="datetime64[s]"),
    "timedelta": np.array([1, 2], dtype="timedelta64[s]"),
    "longdouble": np.array([1.0, 2.0], dtype=np.longdouble),
    "clongdouble": np.array([1.0, 2.0], dtype=np.clongdouble),
    "int64beyond2**53": np.array([2**53 + 1, 0], dtype=np.int64),
    "uint64beyond2**63": np.array([2**64 - 1, 0], dtype=np.uint64),
}


@pytest.mark.parametrize("operand", ["b", "x", "zi"])
@pytest.mark.parametrize("name", REFUSED)
def test_lossy_or_non_numeric_dtypes_raise_type_error(name, operand, plugin, no_array_left):
    if np.finfo(np.longdouble).nmant <= 52 and "longdouble" in name:
        pytest.skip("long double is double on this platform")
    ops = operands(np.random.default_rng(2))
    refused = REFUSED[name]
    ops[operand] = np.resize(refused, ops[operand].shape) if operand != "b" else refused
    with pytest.raises(TypeError, match=f"^{operand}: "):
        call(plugin, ops)


@pytest.mark.parametrize("tap", [2.0, True, "2", None], ids=repr)
def test_tap_must_be_an_integer(tap, plugin):
    with pytest.raises(TypeError):
        call(plugin, operands(np.random.default_rng(0)), tap=tap)


@pytest.mark.parametrize("tap", [2, np.int32(2), np.uint8(2)], ids=repr)
def test_integer_taps_of_any_type(tap, plugin):
    ops = operands(np.random.default_rng(0))
    assert_same_bits(call(plugin, ops, tap)[0], call(plugin, ops, 2)[0], "y")


def with_changes(**changes):
    """A filter_block call on the standard operands with some of them replaced."""
    def run(plugin):
        ops = {**operands(np.random.default_rng(1)), **changes}
        tap = ops.pop("tap", 2)
        return foldfir.filter_block(ops["b"], ops["x"], ops["zi"], tap, plugin=plugin)
    return run


def raw_call(inputs, num_outputs=3):
    return lambda plugin: plugin.call(inputs, num_outputs)


STANDARD = [[1.0, 2.0, 1.0], np.zeros((4, 2)), np.zeros((3, 2))]

HOST_ERRORS = [
    ("foldfir:noCoefficients", with_changes(b=np.zeros(0))),
    ("foldfir:stateSize", with_changes(zi=np.zeros((5, 3)))),
    ("foldfir:stateTooShort", with_changes(b=np.ones(10), zi=np.zeros((8, 2)))),
    ("foldfir:tapIndexRange", with_changes(tap=-1)),
    ("foldfir:tapIndexRange", with_changes(tap=5)),
    ("foldfir:tapIndexValue", with_changes(tap=2**31)),
    ("foldfir:tapIndexValue", with_changes(tap=-(2**31) - 1)),
    ("foldfir:tapIndexValue", with_changes(tap=10**400)),
    # A state of 5 rows for 2**32 channels (of empty blocks) counts more than 32-bit elements.
    ("foldfir:sizeTooLarge", with_changes(x=np.zeros((0, 2**16, 2**16)), zi=np.zeros((5, 0)))),
    ("foldfir:numInputs", raw_call(STANDARD)),
    ("foldfir:numOutputs", raw_call(STANDARD + [0], num_outputs=4)),
    ("foldfir:emptyTapIndex", raw_call(STANDARD + [np.zeros(0)])),
    ("foldfir:tapIndexValue", raw_call(STANDARD + [np.nan])),
]


@pytest.mark.parametrize("identifier, run", HOST_ERRORS,
                         ids=[f"{i}-{n}" for n, (i, _) in enumerate(HOST_ERRORS)])
def test_host_errors_raise_host_error(identifier, run, plugin, no_array_left):
    with pytest.raises(foldfir.HostError) as raised:
        run(plugin)
    error = raised.value
    assert isinstance(error, RuntimeError)
    assert error.identifier == identifier
    assert error.message and str(error) == f"{identifier}: {error.message}"


@pytest.mark.parametrize("operation", [1, 2, 5, 9])
def test_host_failures_inside_the_call_raise_host_error(operation, plugin, library,
                                                        no_array_left):
    ops = operands(np.random.default_rng(4), complex_values=True)
    expected = call(plugin, ops)
    library.standinFailNextCallAt(operation)
    try:
        with pytest.raises(foldfir.HostError) as raised:
            call(plugin, ops)
    finally:
        library.standinFailNextCallAt(0)
    assert raised.value.identifier == "standin:injectedFailure"
    # The failure ended that call only.
    for got, want, what in zip(call(plugin, ops), expected, ("y", "zf", "tap")):
        assert_same_bits(got, want, what)


@pytest.mark.parametrize("x_shape, zi_shape",
                         [((), (4,)), ((6,), (4, 1)), ((6, 2, 3), (4, 6)), ((6, 2, 3), (4, 2, 3)),
                          ((0, 3), (4, 3)), ((6, 1, 1), (4, 1, 1))], ids=str)
def test_outputs_keep_the_operands_shapes(x_shape, zi_shape, plugin, no_array_left):
    x = np.random.default_rng(8).standard_normal(x_shape)
    y, zf, _ = foldfir.filter_block([1.0, 2.0, 2.0, 1.0], x, np.zeros(zi_shape), 0, plugin=plugin)
    assert (y.shape, zf.shape) == (x_shape, zi_shape)
    assert y.dtype == zf.dtype == np.float64
