"""StreamingFilter: the filter against scipy.signal.lfilter, streams against one call (in double
and in single precision), the samples along any axis, a steady start, the state's dtype from call
to call, reset, failed and interrupted blocks, streams refused when they are made, and how a
stream shows itself."""

import _thread
import signal as signals
import sys
import threading
import time

import numpy as np
import pytest
from scipy.signal import lfilter

import foldfir
from conftest import assert_same_bits, symmetric

EPS = np.finfo(np.float64).eps
EPS32 = float(np.finfo(np.float32).eps)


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


def assert_close_to_fir(y, h, x, expected, eps=EPS):
    # The two sum the same products in different orders: each output's error is within a few
    # roundings per coefficient of the largest possible partial sum, in the precision of eps.
    scale = np.sum(np.abs(h)) * np.max(np.abs(x))
    tolerance = 2 * h.size * eps * scale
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
@pytest.mark.parametrize("channels", [(), (3,), (2, 3)], ids=["vector", "three", "twoByThree"])
@pytest.mark.parametrize("num_coeffs", [1, 2, 5, 8, 31])
def test_a_single_precision_stream_agrees_with_lfilter_in_double(num_coeffs, channels, kind,
                                                                 plugin):
    # float32 coefficients and blocks: the outputs are float32, within float32's roundings of
    # the double FIR of the same float32 values.
    rng = np.random.default_rng([num_coeffs, len(channels), len(kind), 32])
    b_complex, x_complex = KINDS[kind]
    b = symmetric(rng, num_coeffs, b_complex).astype(np.complex64 if b_complex else np.float32)
    x = signal(rng, 500, channels, x_complex).astype(np.complex64 if x_complex else np.float32)
    f = foldfir.StreamingFilter(b, channels=channels, plugin=plugin)
    cuts = cuts_of(rng, x.shape[0])
    y = stream(f, x, cuts)
    assert y.shape == x.shape
    assert y.dtype == (np.complex64 if b_complex or x_complex else np.float32)
    wide = np.complex128 if b_complex or x_complex else np.float64
    expected = lfilter_stream(b.astype(wide), x.astype(wide), cuts)
    assert_close_to_fir(y.astype(wide), b.astype(wide), x.astype(wide), expected, EPS32)


PRECISIONS = {"double": None, "single": np.float32}


@pytest.mark.parametrize("precision", PRECISIONS)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("state_length", [None, 12])
def test_blocks_give_the_bits_of_one_call(kind, state_length, precision, plugin):
    rng = np.random.default_rng(len(kind))
    b_complex, x_complex = KINDS[kind]
    b = symmetric(rng, 9, b_complex)
    x = signal(rng, 300, (2,), x_complex)
    dtype = PRECISIONS[precision]
    if dtype is not None:
        x = x.astype(np.complex64 if x_complex else dtype)
    f = foldfir.StreamingFilter(b, channels=2, state_length=state_length, dtype=dtype,
                                plugin=plugin)
    y = stream(f, x, cuts_of(rng, x.shape[0]))
    length = b.size if state_length is None else state_length
    y_one, zf_one, tap_one = foldfir.filter_block(b, x, zi=np.zeros((length, 2)), tap=0,
                                                  plugin=plugin)
    complex_result = b_complex or x_complex
    assert y_one.dtype == ({True: np.complex64, False: np.float32}[complex_result] if dtype else
                           {True: np.complex128, False: np.float64}[complex_result])
    assert_same_bits(y, y_one, "y")
    assert_same_bits(f.state, zf_one, "state")
    assert f.tap == tap_one


def test_single_precision_blocks_cut_anywhere_give_the_bits_of_one_call(plugin):
    # Blocks of 8 channels cut at every length around the state's and the lanes' sizes, the
    # state carried on, against one call over the whole signal.
    rng = np.random.default_rng(63)
    b = symmetric(rng, 63).astype(np.float32)
    x = signal(rng, 4000, (8,), False).astype(np.float32)
    one_y, one_zf, one_tap = foldfir.filter_block(b, x, plugin=plugin)
    for sizes in ([1024] * 4, [1, 7, 8, 9, 31, 32, 33, 62, 63, 64, 1000], [4000]):
        f = foldfir.StreamingFilter(b, channels=8, plugin=plugin)
        cuts = np.minimum(np.cumsum([0] + sizes + [4000]), 4000)
        y = stream(f, x, cuts)
        assert y.dtype == np.float32 and f.state.dtype == np.float32
        assert_same_bits(y, one_y, f"y in blocks of {sizes}")
        assert_same_bits(f.state, one_zf, "state")
        assert f.tap == one_tap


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
    _, zf, tap = foldfir.filter_block(b, x, zi=np.zeros((7, 2)), tap=0, plugin=plugin)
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
    "arguments, exception, match",
    [({"b": [1.0, 1.0], "state_length": -1}, ValueError, "must not be negative"),
     ({"b": [1.0], "channels": -2}, ValueError, "must not be negative"),
     ({"b": [[1.0, 2.0], [3.0, 4.0]]}, ValueError, "must be a vector"),
     ({"b": [1.0, 2.0, 3.0]}, ValueError, "not symmetric"),
     ({"b": ["a"]}, TypeError, "^b: "),
     ({"b": [1.0], "channels": 1.5}, TypeError, ""),
     ({"b": [1.0], "channels": 2, "axis": 2}, np.AxisError, ""),
     ({"b": [1.0], "channels": 3, "initial": [1.0, 2.0]}, ValueError, "initial must be"),
     ({"b": [1.0], "initial": True}, TypeError, "^initial: bool"),
     # A bool would pass as 0 or 1.
     ({"b": [1.0], "channels": True}, TypeError, "^channels must be an integer, not a bool"),
     ({"b": [1.0], "channels": (2, np.bool_(True))}, TypeError, "^channels must be"),
     ({"b": [1.0, 1.0], "state_length": True}, TypeError, "^state_length must be an integer"),
     ({"b": [1.0], "channels": 2, "axis": True}, TypeError, "^axis must be an integer, not a")],
    ids=["negativeStateLength", "negativeChannels", "matrixCoefficients", "asymmetric",
         "stringCoefficients", "fractionalChannels", "axisOutOfRange", "initialOfOtherChannels",
         "boolInitial", "boolChannels", "boolChannelExtent", "boolStateLength", "boolAxis"])
def test_constructor_rejects(arguments, exception, match, plugin):
    with pytest.raises(exception, match=match):
        foldfir.StreamingFilter(plugin=plugin, **arguments)


@pytest.mark.parametrize("num_coeffs, state_length, channels, identifier", [
    (63, 10, 2, "foldfir:stateTooShort"),
    (6, 4, (2, 3), "foldfir:stateTooShort"),
    (2, 0, 1, "foldfir:tapIndexRange"),
])
def test_a_state_that_does_not_fit_is_refused_when_the_stream_is_made(
        num_coeffs, state_length, channels, identifier, plugin):
    with pytest.raises(foldfir.HostError) as raised:
        foldfir.StreamingFilter(np.ones(num_coeffs), channels=channels,
                                state_length=state_length, plugin=plugin)
    assert raised.value.identifier == identifier
    assert "state_length must be at least" in raised.value.message
    # The shortest state that fits is taken.
    shortest = max(2 * (num_coeffs // 2) - 1, 1)
    foldfir.StreamingFilter(np.ones(num_coeffs), channels=channels, state_length=shortest,
                            plugin=plugin)


def test_a_block_of_other_channels_is_pointed_to_the_axis(plugin):
    f = foldfir.StreamingFilter(np.ones(5), channels=2, plugin=plugin)
    with pytest.raises(foldfir.HostError) as raised:
        f.process(np.zeros((2, 100)))  # channels first
    message = raised.value.message
    assert raised.value.identifier == "foldfir:stateSize"
    assert "channels=2" in message and "2 samples of 100 channels" in message
    assert "axis=-1" in message


@pytest.mark.parametrize("channels, axis", [(3, -1), ((2, 3), 1), ((2, 3), -1)], ids=str)
def test_samples_along_another_axis_give_the_bits_of_axis_0(channels, axis, plugin):
    rng = np.random.default_rng(12)
    b = symmetric(rng, 9, False)
    shape = channels if isinstance(channels, tuple) else (channels,)
    x = signal(rng, 120, shape, True)
    cuts = cuts_of(rng, x.shape[0])
    first = foldfir.StreamingFilter(b, channels=channels, plugin=plugin)
    along = foldfir.StreamingFilter(b, channels=channels, axis=axis, plugin=plugin)
    position = axis % (len(shape) + 1)
    y_first = stream(first, x, cuts)
    y_along = np.concatenate([along.process(np.moveaxis(x[a:z], 0, position))
                              for a, z in zip(cuts[:-1], cuts[1:])], axis=position)
    assert_same_bits(y_along, np.moveaxis(y_first, 0, position), "y")
    assert along.state.shape == np.moveaxis(first.state, 0, position).shape
    assert_same_bits(along.state, np.moveaxis(first.state, 0, position), "state")


@pytest.mark.parametrize("initial", [2.5, [1.0, -3.0], [0.5j, 2.0]], ids=repr)
@pytest.mark.parametrize("state_length", [None, 13])
def test_a_steady_start_is_the_state_of_the_input_held_forever(initial, state_length, plugin):
    # A stream that has seen state_length samples of x0 is in the state initial=x0 starts from:
    # from then on the two give the same bits, the filter's steady response sum(b) * x0 first.
    rng = np.random.default_rng(13)
    b = symmetric(rng, 11, False)
    x0 = np.asarray(initial) * np.ones(2)
    steady = foldfir.StreamingFilter(b, channels=2, state_length=state_length, initial=initial,
                                     plugin=plugin)
    held = foldfir.StreamingFilter(b, channels=2, state_length=state_length, plugin=plugin)
    held.process(np.tile(x0, (held.state_length, 1)))
    assert_same_bits(steady.state, held.state, "state")
    x = np.concatenate([np.tile(x0, (20, 1)), signal(rng, 30, (2,), False)])
    y = steady.process(x)
    assert_same_bits(y, held.process(x), "y")
    assert_close_to_fir(y[:20], b, x0, np.tile(np.sum(b) * x0, (20, 1)))
    steady.process(x)
    steady.reset()
    assert_same_bits(steady.process(x), y, "y after reset")


def test_the_steady_start_follows_the_axis(plugin):
    f = foldfir.StreamingFilter([1.0, 2.0, 1.0], channels=3, axis=-1, initial=[1.0, 2.0, 3.0],
                                plugin=plugin)
    assert f.state.tolist() == [[1.0] * 3, [2.0] * 3, [3.0] * 3]
    # y[n] = x[n] + 2 x[n-1] + x[n-2], with x0 before the block's ones.
    assert f.process(np.ones((3, 2))).tolist() == [[4.0, 4.0], [7.0, 5.0], [10.0, 6.0]]


def interrupted_while_filtering(f, block):
    """f.process(block) with the main thread's SIGINT tripped while the plug-in filters: the
    exception process raised, or None when it returned first (the interrupt then comes, and is
    absorbed, after it). The main thread keeps the GIL as long as it runs Python (the switch
    interval is longer than the test), so the helper thread runs only once process has let the GIL
    go around the plug-in's call, which takes far longer than the helper needs to run."""
    gate = threading.Event()

    def interrupt():
        gate.wait()
        _thread.interrupt_main()

    helper = threading.Thread(target=interrupt)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    raised = None
    try:
        helper.start()
        gate.set()
        try:
            f.process(block)
        except BaseException as error:  # noqa: B036 -- KeyboardInterrupt is what is looked for
            raised = error
        try:
            while helper.is_alive():
                time.sleep(0.001)
        except KeyboardInterrupt:
            assert raised is None, "a second interrupt"
    finally:
        sys.setswitchinterval(interval)
        helper.join()
    return raised


def read_the_stream(f):
    def handler(signum, frame):
        f.tap  # noqa: B018 -- the stream is in the middle of the block on this thread
    return handler


@pytest.mark.parametrize("handler, expected, match", [
    (None, KeyboardInterrupt, ""),
    (read_the_stream, RuntimeError, "in the middle of a block on this thread"),
], ids=["keyboardInterrupt", "handlerCallsTheStream"])
def test_an_interrupted_block_leaves_the_stream_before_it(handler, expected, match, plugin):
    # A handler that calls the stream while its block is in flight gets an error, not a wait for
    # itself; either way the stream goes on from before the block as if it had not been given.
    rng = np.random.default_rng(15)
    b = symmetric(rng, 4095)
    history = signal(rng, 3000, (), False)
    block = signal(rng, 500_000, (), False)
    undisturbed = foldfir.StreamingFilter(b, channels=(), plugin=plugin)
    undisturbed.process(history)
    expected_y = undisturbed.process(block)
    f = foldfir.StreamingFilter(b, channels=(), plugin=plugin)
    f.process(history)
    state, tap = f.state, f.tap
    previous = signals.getsignal(signals.SIGINT)
    if handler is not None:
        signals.signal(signals.SIGINT, handler(f))
    try:
        outcomes = []
        for _ in range(3):  # another try only if the call ended before the interrupt came
            raised = interrupted_while_filtering(f, block)
            outcomes.append(type(raised).__name__)
            if raised is not None:
                break
            f.reset()
            f.process(history)
    finally:
        signals.signal(signals.SIGINT, previous)
    assert isinstance(raised, expected), outcomes
    assert match in str(raised)
    assert_same_bits(f.state, state, "state after the interrupted block")
    assert f.tap == tap
    assert_same_bits(f.process(block), expected_y, "y of the block given again")
    assert_same_bits(f.state, undisturbed.state, "state")


@pytest.mark.parametrize("arguments, blocks, expected", [
    ({"b": [1.0, 2.0, 1.0]}, [],
     "<foldfir.StreamingFilter: N=3, channels=1, state_length=3, axis=0, dtype=float64, "
     "tap={tap}>"),
    ({"b": np.ones(6), "channels": (2, 3), "axis": -1, "state_length": 8},
     [np.ones((2, 3, 5))],
     "<foldfir.StreamingFilter: N=6, channels=(2, 3), state_length=8, axis=-1, dtype=float64, "
     "tap={tap}>"),
    ({"b": [1.0, 1.0], "channels": 2}, [np.ones((3, 2)), np.full((4, 2), 1j)],
     "<foldfir.StreamingFilter: N=2, channels=2, state_length=2, axis=0, dtype=complex128, "
     "tap={tap}>"),
    ({"b": [1.0, 2.0, 1.0], "dtype": np.float32}, [],
     "<foldfir.StreamingFilter: N=3, channels=1, state_length=3, axis=0, dtype=float32, "
     "tap={tap}>"),
    ({"b": np.ones(2, np.float32), "channels": 2}, [np.ones((3, 2)), np.full((4, 2), 1j)],
     "<foldfir.StreamingFilter: N=2, channels=2, state_length=2, axis=0, dtype=complex64, "
     "tap={tap}>"),
    ({"b": [1.0, 1.0], "dtype": "complex64"}, [],
     "<foldfir.StreamingFilter: N=2, channels=1, state_length=2, axis=0, dtype=complex64, "
     "tap={tap}>"),
], ids=["new", "afterABlock", "complex", "single", "singleComplexMidway", "complex64"])
def test_the_repr_shows_the_filter_and_where_the_stream_stands(arguments, blocks, expected,
                                                               plugin):
    f = foldfir.StreamingFilter(plugin=plugin, **arguments)
    for block in blocks:
        f.process(block)
    assert (f.tap != 0) == bool(blocks)
    assert repr(f) == expected.format(tap=f.tap)
