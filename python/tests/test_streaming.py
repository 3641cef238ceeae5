"""StreamingFilter: the filter against scipy.signal.lfilter, streams against one call, the
state's dtype from call to call, reset and failed blocks."""

import numpy as np
import pytest
from scipy.signal import lfilter

import foldfir
from conftest import assert_same_bits

EPS = np.finfo(np.float64).eps


def symmetric(rng, num_coeffs, complex_values):
    half = rng.standard_normal((num_coeffs + 1) // 2)
    if complex_values:
        half = half + 1j * rng.standard_normal(half.size)
    return np.concatenate([half, half[: num_coeffs // 2][::-1]])


def signal(rng, num_samples, channels, complex_values):
    x = rng.uniform(-1.0, 1.0, (num_samples,) + channels)
    if complex_values:
        x = x + 1j * rng.uniform(-1.0, 1.0, x.shape)
    return x


def cuts_of(rng, num_samples):
    cuts = [0, 0, 1]
    while cuts[-1] < num_samples:
        cuts.append(min(num_samples, cuts[-1] + int(rng.integers(0, 40))))
    return cuts


def stream(f, x, cuts):
    return np.concatenate([f.process(x[a:b]) for a, b in zip(cuts[:-1], cuts[1:])])


def lfilter_stream(h, x, cuts):
    """scipy's direct FIR over the same blocks, its own state carried from a zero start."""
    dtype = np.result_type(h, x)
    zi = np.zeros((h.size - 1,) + x.shape[1:], dtype=dtype)
    pieces = [x[:0].astype(dtype)]
    for a, b in zip(cuts[:-1], cuts[1:]):
        if b > a:  # lfilter takes no empty blocks; they leave its state as it is
            y, zi = lfilter(h, [1.0], x[a:b], axis=0, zi=zi)
            pieces.append(y)
    return np.concatenate(pieces)


def assert_close_to_fir(y, h, x, expected):
    # The two sum the same products in different orders: each output's error is within a few
    # roundings per coefficient of the largest possible partial sum.
    scale = np.sum(np.abs(h)) * np.max(np.abs(x))
    tolerance = 2 * h.size * EPS * scale
    error = np.max(np.abs(y - expected))
    assert error <= tolerance, f"error {error:.3g} beyond {tolerance:.3g}"


KINDS = {"real": (False, False), "complexCoeffs": (True, False), "complexBlock": (False, True),
         "complex": (True, True)}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("channels", [(), (3,), (2, 3)], ids=["vector", "three", "twoByThree"])
@pytest.mark.parametrize("num_coeffs", [1, 2, 5, 8, 31])
def test_stream_agrees_with_lfilter(num_coeffs, channels, kind, plugin):
    rng = np.random.default_rng([num_coeffs, len(channels), len(kind)])
    b_complex, x_complex = KINDS[kind]
    b = symmetric(rng, num_coeffs, b_complex)
    x = signal(rng, 500, channels, x_complex)
    f = foldfir.StreamingFilter(b, channels=channels, plugin=plugin)
    cuts = cuts_of(rng, x.shape[0])
    y = stream(f, x, cuts)
    assert y.shape == x.shape
    assert y.dtype == (np.complex128 if b_complex or x_complex else np.float64)
    assert_close_to_fir(y, b, x, lfilter_stream(b, x, cuts))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("state_length", [None, 12])
def test_blocks_give_the_bits_of_one_call(kind, state_length, plugin):
    rng = np.random.default_rng(len(kind))
    b_complex, x_complex = KINDS[kind]
    b = symmetric(rng, 9, b_complex)
    x = signal(rng, 300, (2,), x_complex)
    f = foldfir.StreamingFilter(b, channels=2, state_length=state_length, plugin=plugin)
    y = stream(f, x, cuts_of(rng, x.shape[0]))
    length = b.size if state_length is None else state_length
    y_one, zf_one, tap_one = foldfir.filter_block(b, x, np.zeros((length, 2)), 0, plugin=plugin)
    assert_same_bits(y, y_one, "y")
    assert_same_bits(f.state, zf_one, "state")
    assert f.tap == tap_one


def spread_taps(b, length):
    """The FIR a state of `length` rows makes of the coefficients: pair k takes the samples k and
    length - 1 - k steps back, the middle tap of an odd count H steps back."""
    pairs = b.size // 2
    h = np.zeros(length, dtype=b.dtype)
    for k in range(pairs):
        h[k % length] += b[k]
        h[(length - 1 - k) % length] += b[k]
    if b.size % 2:
        h[pairs % length] += b[pairs]
    return h


@pytest.mark.parametrize("num_coeffs", [6, 7])
@pytest.mark.parametrize("extra", [None, 0, 3], ids=["shortest", "equal", "longer"])
def test_state_length_sets_the_span_of_the_pairs(num_coeffs, extra, plugin):
    rng = np.random.default_rng(num_coeffs)
    b = symmetric(rng, num_coeffs, False)
    length = 2 * (num_coeffs // 2) - 1 if extra is None else num_coeffs + extra
    x = signal(rng, 200, (2,), False)
    f = foldfir.StreamingFilter(b, channels=2, state_length=length, plugin=plugin)
    assert f.state.shape == (length, 2) and f.state_length == length
    cuts = cuts_of(rng, x.shape[0])
    h = spread_taps(b, length)
    assert_close_to_fir(stream(f, x, cuts), h, x, lfilter_stream(h, x, cuts))


def test_a_complex_state_is_kept_and_makes_later_outputs_complex(plugin):
    rng = np.random.default_rng(7)
    b = symmetric(rng, 7, False)
    blocks = [signal(rng, 20, (2,), False), signal(rng, 15, (2,), True),
              signal(rng, 25, (2,), False)]
    f = foldfir.StreamingFilter(b, channels=2, plugin=plugin)
    outputs, dtypes = [], []
    for block in blocks:
        outputs.append(f.process(block))
        dtypes.append((outputs[-1].dtype, f.state.dtype))
    assert dtypes == [(np.float64, np.float64), (np.complex128, np.complex128),
                      (np.complex128, np.complex128)]
    # The complex state carried the imaginary parts into the third block: the stream is the FIR
    # of the whole signal, and its final state is that of one complex call.
    x = np.concatenate(blocks).astype(np.complex128)
    y = np.concatenate(outputs)
    cuts = np.cumsum([0] + [len(block) for block in blocks])
    assert_close_to_fir(y, b, x, lfilter_stream(b, x, cuts))
    assert np.any(y[35:].imag != 0)
    _, zf, tap = foldfir.filter_block(b, x, np.zeros((7, 2)), 0, plugin=plugin)
    assert_same_bits(f.state, zf, "state")
    assert f.tap == tap


def reset_after_a_block(f, rng):
    f.process(signal(rng, 9, (3,), True))
    f.reset()
    assert f.tap == 0 and f.state.dtype == np.float64 and not f.state.any()


def reject_a_block(f, rng):
    state, tap = f.state, f.tap
    with pytest.raises(foldfir.HostError) as raised:
        f.process(signal(rng, 8, (2,), False))  # two channels for a state of three
    assert raised.value.identifier == "foldfir:stateSize"
    assert_same_bits(f.state, state, "state after the rejected block")
    assert f.tap == tap


@pytest.mark.parametrize("disturb, blocks_before", [(reset_after_a_block, 0), (reject_a_block, 1)],
                         ids=["reset", "rejectedBlock"])
def test_the_stream_goes_on_as_if_undisturbed(disturb, blocks_before, plugin):
    rng = np.random.default_rng(5)
    b = symmetric(rng, 5, False)
    blocks = [signal(rng, 8, (3,), True), signal(rng, 11, (3,), False)]
    undisturbed = foldfir.StreamingFilter(b, channels=3, plugin=plugin)
    expected = [undisturbed.process(block) for block in blocks]
    f = foldfir.StreamingFilter(b, channels=3, plugin=plugin)
    outputs = [f.process(block) for block in blocks[:blocks_before]]
    disturb(f, rng)
    outputs += [f.process(block) for block in blocks[blocks_before:]]
    for y, want in zip(outputs, expected):
        assert_same_bits(y, want, "y")
    assert_same_bits(f.state, undisturbed.state, "final state")
    assert f.tap == undisturbed.tap


def test_coefficients_are_copied(plugin):
    b = np.array([1.0, 2.0, 1.0])
    f = foldfir.StreamingFilter(b, plugin=plugin)
    b[:] = 0.0
    assert_same_bits(f.process(np.array([1.0, 0.0, 0.0])), np.array([1.0, 2.0, 1.0]), "y")
    assert f.channels == (1,) and f.state.shape == (3, 1)


@pytest.mark.parametrize(
    "arguments, exception",
    [({"b": [1.0, 1.0], "state_length": -1}, ValueError),
     ({"b": [1.0], "channels": -2}, ValueError),
     ({"b": [[1.0, 2.0], [3.0, 4.0]]}, ValueError),
     ({"b": ["a"]}, TypeError),
     ({"b": [1.0], "channels": 1.5}, TypeError)],
    ids=["negativeStateLength", "negativeChannels", "matrixCoefficients", "stringCoefficients",
         "fractionalChannels"])
def test_constructor_rejects(arguments, exception, plugin):
    with pytest.raises(exception):
        foldfir.StreamingFilter(plugin=plugin, **arguments)
