"""What the package accepts and how it fails: exact dtype conversions and the ones refused, masked
arrays, the tap's and the axis's types, the coefficients' symmetry, the default state, a state
shaped as lfilter's, the lfilter habit of a third positional argument, sizes beyond the plug-in's
refused before anything is allocated, and every host error that Python can provoke, mapped to
ArgumentError (the call's arguments) or HostError (the host's failures) with the host's
identifier and a message in Python's names, with no host array left behind."""

import numpy as np
import pytest
import scipy.signal
from scipy.signal import lfilter

import foldfir
from conftest import assert_same_bits, symmetric
from foldfir import _foldfir

EPS = np.finfo(np.float64).eps


def operands(rng, complex_values=False):
    b = np.array([0.25, -1.5, 3.0, -1.5, 0.25])
    x = rng.standard_normal((9, 2))
    zi = rng.standard_normal((5, 2))
    if complex_values:
        x = x + 1j * rng.standard_normal(x.shape)
    return {"b": b, "x": x, "zi": zi}


def call(plugin, ops, tap=2, **options):
    return foldfir.filter_block(ops["b"], ops["x"], zi=ops["zi"], tap=tap, plugin=plugin,
                                **options)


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
        if operand == "b":
            values = np.concatenate([values[:3], values[:2][::-1]])
    else:
        values = ops[operand].astype(dtype)
        if dtype.kind == "c":
            values = values + 1j * ops[operand][::-1].astype(dtype)
    as_doubles = values.astype(np.complex128 if dtype.kind == "c" else np.float64)
    # A float32 or complex64 block is filtered in single precision unless dtype says double;
    # coefficients and a state of those dtypes are widened for a float64 block.
    options = {"dtype": np.float64} if operand == "x" else {}
    y, zf, tap = call(plugin, {**ops, operand: values}, **options)
    y_ref, zf_ref, tap_ref = call(plugin, {**ops, operand: as_doubles})
    assert_same_bits(y, y_ref, "y")
    assert_same_bits(zf, zf_ref, "zf")
    assert tap == tap_ref


@pytest.mark.parametrize("dtype, values", [(np.int64, [2**60, -(2**63), 2**53, -7]),
                                           (np.uint64, [2**64 - 2**11, 2**63, 3])],
                         ids=["int64", "uint64"])
def test_64_bit_integers_that_doubles_hold_are_accepted(dtype, values, plugin):
    # One coefficient of 1.0 gives the block's values back as the doubles they became.
    y, _, _ = foldfir.filter_block([1.0], np.array(values, dtype=dtype), plugin=plugin)
    assert y.dtype == np.float64
    assert [int(v) for v in y] == values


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
    with pytest.raises(TypeError, match=f"^{operand}: .* (are not accepted|cannot hold exactly)"):
        call(plugin, ops)


@pytest.mark.parametrize("tap", [2.0, True, "2", None, np.bool_(True), 2j, 2 + 0j,
                                 np.complex128(2), np.array(2 + 0j),
                                 np.ma.masked_array(2, mask=True)],
                         ids=["float", "bool", "str", "None", "numpyBool", "complex",
                              "complexWithoutImaginary", "numpyComplex", "complex0d",
                              "masked0d"])
def test_tap_must_be_an_integer(tap, plugin):
    with pytest.raises(TypeError):
        call(plugin, operands(np.random.default_rng(0)), tap=tap)


@pytest.mark.parametrize("tap", [2, np.int32(2), np.uint8(2)], ids=repr)
def test_integer_taps_of_any_type(tap, plugin):
    ops = operands(np.random.default_rng(0))
    assert_same_bits(call(plugin, ops, tap)[0], call(plugin, ops, 2)[0], "y")


def with_changes(**changes):
    """A filter_block call on the standard operands with some of them replaced, and the other
    keyword arguments given."""
    def run(plugin):
        ops = {**operands(np.random.default_rng(1)), "tap": 2, **changes}
        return foldfir.filter_block(ops.pop("b"), ops.pop("x"), plugin=plugin, **ops)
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
    # The same for the zero state of zi=None, which is refused before it is made (171 GB).
    ("foldfir:sizeTooLarge", with_changes(x=np.zeros((0, 2**16, 2**16)), zi=None)),
    # A block of 2**40 elements, a view of one value, refused before it is copied (8 TB).
    ("foldfir:sizeTooLarge", with_changes(x=np.broadcast_to(0.0, (2**20, 2**20)), zi=None)),
    ("foldfir:sizeTooLarge", raw_call([[1.0, 2.0, 1.0], np.zeros((0, 2**16, 2**16)),
                                       np.zeros((5, 0)), 0])),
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
    # The plug-in's refusals are argument errors: ValueErrors too.
    assert type(error) is foldfir.ArgumentError and isinstance(error, ValueError)
    assert error.identifier == identifier
    assert error.message and str(error) == f"{identifier}: {error.message}"


# What the messages say in Python's names: (call, identifier, fragments of the message).
NAMED_ERRORS = [
    (with_changes(b=np.zeros(0)), "foldfir:noCoefficients", ["b is empty"]),
    (with_changes(zi=np.zeros((5, 3))), "foldfir:stateSize",
     ["zi must hold one column of 5 rows per channel of x", "read as 9 samples of 2 channels",
      "zi=None starts from zeros"]),
    (with_changes(b=np.ones(10), zi=np.zeros((8, 2))), "foldfir:stateTooShort",
     ["zi has 8 rows; 10 coefficients need at least 9", "zi=None"]),
    (with_changes(tap=5), "foldfir:tapIndexRange", ["tap is 5 after truncation", "returned tap"]),
    (with_changes(x=np.zeros((0, 2**16, 2**16)), zi=np.zeros((5, 0))), "foldfir:sizeTooLarge",
     ["the state that x's channels need has 5 x 4294967296 elements"]),
    (with_changes(x=np.zeros((0, 2**16, 2**16)), zi=None), "foldfir:sizeTooLarge",
     ["the state that x's channels need has 5 x 4294967296 elements"]),
    (with_changes(x=np.broadcast_to(0.0, (2**20, 2**20)), zi=None), "foldfir:sizeTooLarge",
     ["x has 1048576 x 1048576 elements; at most 2147483647"]),
    # Counts of one in the singular.
    (with_changes(x=np.zeros(1), zi=np.zeros((5, 2))), "foldfir:stateSize",
     ["5 x 1 = 5 elements", "x was read as 1 sample of 1 channel, the samples"]),
    (with_changes(b=[1.0, 1.0], x=np.ones((3, 1)), zi=np.zeros((1, 1)), tap=1, zi_is_state=True),
     "foldfir:tapIndexRange", ["with a state of 1 row it must lie in 0..0"]),
]


@pytest.mark.parametrize("run, identifier, fragments", NAMED_ERRORS,
                         ids=[f"{i}-{n}" for n, (_, i, _) in enumerate(NAMED_ERRORS)])
def test_messages_name_the_python_arguments(run, identifier, fragments, plugin):
    with pytest.raises(foldfir.HostError) as raised:
        run(plugin)
    assert raised.value.identifier == identifier
    for fragment in fragments:
        assert fragment in raised.value.message
    assert "(input " not in raised.value.message and "tapIndex" not in raised.value.message


def test_channels_first_data_is_pointed_to_its_axis(plugin):
    # 2 channels of 50 samples, channels first, and a state for 2 channels: read along axis 0 they
    # are 50 channels of 2 samples, which the state does not fit; the message says how to mend it.
    rng = np.random.default_rng(6)
    b = symmetric(rng, 5)
    x = rng.standard_normal((2, 50))
    with pytest.raises(foldfir.HostError) as raised:
        foldfir.filter_block(b, x, zi=np.zeros((5, 2)), plugin=plugin)
    message = raised.value.message
    assert raised.value.identifier == "foldfir:stateSize"
    assert "read as 2 samples of 50 channels" in message
    assert "axis=-1" in message and "x.T" in message
    y, zf, tap = foldfir.filter_block(b, x, zi=np.zeros((2, 5)), axis=-1, plugin=plugin)
    assert_close(y, lfilter(b, [1.0], x, axis=-1), b, x)
    assert_same_bits(foldfir.filter_block(b, x.T, plugin=plugin)[0], y.T, "y of x.T")


@pytest.mark.parametrize("x_shape, axis, zf_shape",
                         [((), 0, (5,)), ((7,), -1, (5,)), ((7, 3), 0, (5, 3)),
                          ((3, 7), 1, (3, 5)), ((2, 7, 3), -2, (2, 5, 3))], ids=str)
def test_no_state_starts_from_zeros_laid_out_as_the_block(x_shape, axis, zf_shape, plugin):
    rng = np.random.default_rng(9)
    b = symmetric(rng, 5)
    x = rng.standard_normal(x_shape)
    y, zf, tap = foldfir.filter_block(b, x, axis=axis, plugin=plugin)
    zeros = np.zeros(zf_shape)
    y_zeros, zf_zeros, tap_zeros = foldfir.filter_block(b, x, zi=zeros, tap=0, axis=axis,
                                                        plugin=plugin)
    assert zf.shape == zf_shape
    assert_same_bits(y, y_zeros, "y")
    assert_same_bits(zf, zf_zeros, "zf")
    assert tap == tap_zeros


@pytest.mark.parametrize("axis", [2, -3, 1.0, "0", True, np.bool_(False)], ids=repr)
def test_an_axis_out_of_range_or_not_an_integer_is_refused(axis, plugin):
    expected = np.AxisError if type(axis) is int else TypeError
    with pytest.raises(expected):
        foldfir.filter_block([1.0], np.zeros((3, 2)), axis=axis, plugin=plugin)


def assert_close(y, expected, b, x):
    # The two sum the same products in different orders.
    tolerance = 2 * b.size * EPS * np.sum(np.abs(b)) * np.max(np.abs(x))
    assert np.max(np.abs(y - expected)) <= tolerance


DESIGNS = {
    "lowpass63": lambda: scipy.signal.firwin(63, 0.2),
    "lowpass64": lambda: scipy.signal.firwin(64, 0.3, window="blackman"),
    "highpass101": lambda: scipy.signal.firwin(101, 0.4, pass_zero=False),
    "bandpass255": lambda: scipy.signal.firwin(255, [0.1, 0.3], pass_zero=False, window="hann"),
    "kaiser31": lambda: scipy.signal.firwin(31, 0.25, window=("kaiser", 8.0)),
    "remez48": lambda: scipy.signal.remez(48, [0, 0.2, 0.25, 0.5], [1, 0]),
    "complexBandpass": lambda: scipy.signal.firwin(65, 0.1) * (1 + 0.5j),
}


def test_designed_filters_pass_the_symmetry_check(plugin):
    x = np.random.default_rng(1).standard_normal((300, 2))
    mirrored_to_the_bit = []
    for design, make in DESIGNS.items():
        b = make()
        mirrored_to_the_bit.append(np.array_equal(b, b[::-1]))
        y, _, _ = foldfir.filter_block(b, x, plugin=plugin)
        assert_close(y, lfilter(b, [1.0], x, axis=0), b, x)
    # Some of them differ from their mirror in the last bits: an exact check would refuse them.
    assert not all(mirrored_to_the_bit)


def test_the_tolerance_is_a_few_ulps_of_the_largest_entry(plugin):
    b = np.array([0.25, -1.5, 3.0, -1.5, 0.25])
    ulp = np.spacing(3.0)
    for offset, passes in ((0.0, True), (4 * ulp, True), (64 * ulp, False)):
        nudged = b.copy()
        nudged[0] += offset
        if passes:
            foldfir.filter_block(nudged, np.ones(3), plugin=plugin)
        else:
            with pytest.raises(ValueError):
                foldfir.filter_block(nudged, np.ones(3), plugin=plugin)


@pytest.mark.parametrize("b, first, mirror", [
    ([1.0, 2.0, 3.0, 4.0], "b[0] = 1.0", "b[3] = 4.0"),
    ([-1.0, 0.0, 1.0], "b[0] = -1.0", "b[2] = 1.0"),  # a differentiator: antisymmetric
    ([1.0, 2.0, 1.0 + 1e-9], "b[0] = 1.0", "b[2] = 1.000000001"),
    ([1j, 2.0, -1j], "b[0] = 1j", "b[2] = (-0-1j)"),
    ([np.inf, 1.0, 5.0], "b[0] = inf", "b[2] = 5.0"),
], ids=["ramp", "differentiator", "nearly", "complex", "infinite"])
def test_asymmetric_coefficients_are_refused(b, first, mirror, plugin):
    with pytest.raises(foldfir.ArgumentError) as raised:
        foldfir.filter_block(b, np.ones(3), plugin=plugin)
    assert raised.value.identifier is None
    message = str(raised.value)
    assert f"{first} but its mirror {mirror}" in message
    assert "b[:(N+1)//2]" in message and 'symmetric="first-half"' in message


def test_the_first_half_is_used_as_it_stands_when_asked(plugin):
    # [1, 2, 3, 4] is filtered as its first half mirrored, [1, 2, 2, 1].
    y, _, _ = foldfir.filter_block([1.0, 2.0, 3.0, 4.0], [1.0, 0, 0, 0, 0],
                                   symmetric="first-half", plugin=plugin)
    assert y.tolist() == [1.0, 2.0, 2.0, 1.0, 0.0]
    with pytest.raises(ValueError, match="symmetric must be"):
        foldfir.filter_block([1.0], [1.0], symmetric=False, plugin=plugin)


def test_non_finite_entries_mirrored_by_equal_ones_pass(plugin):
    y, _, _ = foldfir.filter_block([np.nan, 1.0, np.nan], np.ones(2), plugin=plugin)
    assert np.isnan(y).all()
    y, _, _ = foldfir.filter_block([np.inf, 1.0, np.inf], [1.0], plugin=plugin)
    assert y.tolist() == [np.inf]


@pytest.mark.parametrize("operation", [1, 2, 5, 9])
def test_host_failures_inside_the_call_raise_host_error(operation, plugin, no_array_left):
    ops = operands(np.random.default_rng(4), complex_values=True)
    expected = call(plugin, ops)
    _foldfir.fail_next_call_at(operation)
    try:
        with pytest.raises(foldfir.HostError) as raised:
            call(plugin, ops)
    finally:
        _foldfir.fail_next_call_at(0)
    assert raised.value.identifier == "standin:injectedFailure"
    assert not isinstance(raised.value, ValueError)
    # The failure ended that call only.
    for got, want, what in zip(call(plugin, ops), expected, ("y", "zf", "tap")):
        assert_same_bits(got, want, what)


@pytest.mark.parametrize("x_shape, zi_shape",
                         [((), (4,)), ((6,), (4, 1)), ((6, 2, 3), (4, 6)), ((6, 2, 3), (4, 2, 3)),
                          ((0, 3), (4, 3)), ((6, 1, 1), (4, 1, 1))], ids=str)
def test_outputs_keep_the_operands_shapes(x_shape, zi_shape, plugin, no_array_left):
    x = np.random.default_rng(8).standard_normal(x_shape)
    y, zf, _ = foldfir.filter_block([1.0, 2.0, 2.0, 1.0], x, zi=np.zeros(zi_shape), tap=0,
                                    plugin=plugin)
    assert (y.shape, zf.shape) == (x_shape, zi_shape)
    assert y.dtype == zf.dtype == np.float64


@pytest.mark.parametrize("call", [
    lambda plugin, b, x: foldfir.filter_block(b, [1.0], x, plugin=plugin),  # lfilter(b, a, x)
    lambda plugin, b, x: foldfir.filter_block(b, x, np.zeros(5), 0, plugin=plugin),  # zi, tap
], ids=["denominator", "positionalState"])
def test_a_third_positional_argument_names_the_lfilter_habit(call, plugin):
    b, x = [1.0, 2.0, 3.0, 2.0, 1.0], np.arange(10.0)
    with pytest.raises(TypeError) as raised:
        call(plugin, b, x)
    message = str(raised.value)
    assert "lfilter(b, a, x) takes a denominator" in message
    assert "keyword-only: zi=..., tap=..." in message


def lfilter_states(num_coeffs):
    """lfilter's zi and zf for num_coeffs coefficients, with the block they go with and its
    axis: a zf that lfilter left, lfilter_zi's steady start, and the same along the last axis."""
    rng = np.random.default_rng(num_coeffs)
    b = symmetric(rng, num_coeffs)
    x = rng.standard_normal((30, 2))
    _, zf = lfilter(b, [1.0], x, axis=0, zi=np.zeros((num_coeffs - 1, 2)))
    steady = scipy.signal.lfilter_zi(b, [1.0])
    _, zf_last = lfilter(b, [1.0], x.T, zi=np.zeros((2, num_coeffs - 1)))
    return b, [(x, zf, 0), (x[:, 0], steady * x[0, 0], 0), (x.T, zf_last, -1)]


@pytest.mark.parametrize("num_coeffs", [2, 5, 6, 31])
def test_a_state_shaped_as_lfilters_is_refused(num_coeffs, plugin, no_array_left):
    b, states = lfilter_states(num_coeffs)
    for x, zi, axis in states:
        with pytest.raises(foldfir.ArgumentError) as raised:
            foldfir.filter_block(b, x, zi=zi, axis=axis, plugin=plugin)
        error = raised.value
        assert isinstance(error, ValueError) and error.identifier is None
        assert f"N - 1 for N = {num_coeffs} coefficients" in error.message
        assert "initial=x0" in error.message and "zi_is_state=True" in error.message


@pytest.mark.parametrize("num_coeffs", [2, 5, 6, 31])
def test_a_state_of_n_minus_1_rows_said_to_be_the_filters_own_streams(num_coeffs, plugin):
    # N - 1 rows are the shortest state for an even N, a longer one for an odd N: carried from
    # call to call with zi_is_state=True, they give the bits of a stream of that state length.
    rng = np.random.default_rng(num_coeffs)
    b = symmetric(rng, num_coeffs)
    x = rng.standard_normal((60, 3))
    f = foldfir.StreamingFilter(b, channels=3, state_length=num_coeffs - 1, plugin=plugin)
    zi, tap = np.zeros((num_coeffs - 1, 3)), 0
    for start in range(0, 60, 17):
        y, zi, tap = foldfir.filter_block(b, x[start:start + 17], zi=zi, tap=tap,
                                          zi_is_state=True, plugin=plugin)
        assert_same_bits(y, f.process(x[start:start + 17]), f"y from {start}")
    assert_same_bits(zi, f.state, "state")
    assert tap == f.tap


@pytest.mark.parametrize("num_coeffs, rows", [(1, 0), (5, 3), (5, 5), (6, 8)],
                         ids=["oneCoefficientNoRows", "shortestOdd", "N", "longer"])
def test_states_of_other_lengths_need_no_word(num_coeffs, rows, plugin):
    b = np.ones(num_coeffs)
    y, zf, _ = foldfir.filter_block(b, np.ones((4, 2)), zi=np.zeros((rows, 2)), plugin=plugin)
    assert y.shape == (4, 2) and zf.shape == (rows, 2)


def masked(values):
    return np.ma.masked_array(values, mask=np.arange(np.size(values)).reshape(np.shape(values))
                              % 2 == 1)


@pytest.mark.parametrize("call", [
    lambda p: foldfir.filter_block(masked([1.0, 2.0, 1.0]), np.ones(3), plugin=p),
    lambda p: foldfir.filter_block([1.0, 1.0], masked(np.ones((4, 2))), plugin=p),
    lambda p: foldfir.filter_block([1.0, 1.0], np.ones((4, 2)), zi=masked(np.zeros((2, 2))),
                                   plugin=p),
    # No entry masked: refused all the same, a masked array is no plain one.
    lambda p: foldfir.filter_block([1.0, 1.0], np.ma.masked_array(np.ones(3)), plugin=p),
    lambda p: foldfir.StreamingFilter([1.0, 1.0], plugin=p).process(masked(np.ones(3))),
    lambda p: foldfir.StreamingFilter(masked([1.0, 2.0, 1.0]), plugin=p),
    lambda p: foldfir.StreamingFilter([1.0, 1.0], channels=2, initial=masked([1.0, 2.0]),
                                      plugin=p),
    lambda p: p.call([[1.0], masked(np.ones(3)), np.zeros(1), 0]),
], ids=["b", "x", "zi", "noEntryMasked", "block", "streamCoefficients", "initial", "rawCall"])
def test_masked_arrays_are_refused(call, plugin, no_array_left):
    with pytest.raises(TypeError, match=r"masked arrays \(numpy.ma.MaskedArray\) are not"):
        call(plugin)


# The package's own argument checks: ArgumentError (a ValueError) without an identifier.
PACKAGE_CHECKS = [
    lambda p: foldfir.filter_block([1.0, 2.0], np.ones(3), plugin=p),
    lambda p: foldfir.filter_block(np.ones((2, 2)), np.ones(3), plugin=p),
    lambda p: foldfir.filter_block([1.0], np.ones(3), symmetric="yes", plugin=p),
    lambda p: foldfir.filter_block([1.0, 1.0], np.ones(3), zi=np.zeros(1), plugin=p),
    lambda p: foldfir.StreamingFilter([1.0], state_length=-1, plugin=p),
    lambda p: foldfir.StreamingFilter([1.0], channels=2, initial=[1.0, 2.0, 3.0], plugin=p),
]


@pytest.mark.parametrize("call", PACKAGE_CHECKS,
                         ids=["asymmetric", "matrix", "symmetricWord", "lfilterState",
                              "negativeLength", "initialOfOtherChannels"])
def test_the_packages_own_checks_raise_argument_error(call, plugin):
    with pytest.raises(ValueError) as raised:
        call(plugin)
    error = raised.value
    assert type(error) is foldfir.ArgumentError and error.identifier is None
    assert str(error) == error.message


# Calls refused whatever their sizes, then by their sizes, whose state and block hold no element:
# the package's checks before anything is allocated name what the plug-in's own checks name.
BEFORE_ALLOCATION = {
    "noCoefficients": ([], np.zeros((0, 2**16, 2**16)), np.zeros((5, 0)), 0),
    "tapIndexValue": ([1.0, 2.0, 1.0], np.zeros((0, 2**16, 2**16)), np.zeros((5, 0)), 2**31),
    "stateElements": ([1.0, 2.0, 1.0], np.zeros((0, 2**16, 2**16)), np.zeros((5, 0)), 0),
    "channels": ([1.0, 2.0, 1.0], np.zeros((0, 2**16, 2**16)), np.zeros((0, 0)), 0),
}


@pytest.mark.parametrize("dtype", [np.float64, np.float32], ids=["double", "single"])
@pytest.mark.parametrize("name", BEFORE_ALLOCATION)
def test_sizes_are_checked_as_the_plug_in_checks_them(name, dtype, plugin, no_array_left):
    # In single precision every operand but the write position a float32 array.
    *operands, tap = BEFORE_ALLOCATION[name]
    b, x, zi = (np.asarray(operand, dtype) for operand in operands)
    with pytest.raises(foldfir.ArgumentError) as by_plugin:
        plugin.call([b, x, zi, tap])
    with pytest.raises(foldfir.ArgumentError) as by_package:
        foldfir.filter_block(b, x, zi=zi, tap=tap, plugin=plugin)
    assert by_package.value.identifier == by_plugin.value.identifier
    if by_plugin.value.identifier == "foldfir:sizeTooLarge":
        assert by_package.value.message.split(" has ")[1] == \
            by_plugin.value.message.split(" has ")[1]


@pytest.mark.parametrize("dtype", [None, np.float32, np.complex64])
def test_a_stream_beyond_the_plug_ins_sizes_is_refused_before_allocation(dtype, plugin,
                                                                         no_array_left):
    with pytest.raises(foldfir.ArgumentError) as raised:
        foldfir.StreamingFilter(np.ones(5), channels=(2**16, 2**16), dtype=dtype, plugin=plugin)
    assert raised.value.identifier == "foldfir:sizeTooLarge"
    assert "has 5 x 4294967296 elements" in raised.value.message
    assert "channels=(65536, 65536)" in raised.value.message

    f = foldfir.StreamingFilter([1.0, 1.0], channels=2**20, dtype=dtype, plugin=plugin)
    with pytest.raises(foldfir.ArgumentError) as raised:
        f.process(np.broadcast_to(0.0, (2**20, 2**20)))
    assert raised.value.identifier == "foldfir:sizeTooLarge"
    assert "the block has 1048576 x 1048576 elements" in raised.value.message
    assert f.tap == 0
    del f, raised  # the stream's own host arrays
