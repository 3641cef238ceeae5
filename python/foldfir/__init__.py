"""foldfir from Python: the plug-in's streaming symmetric FIR filter, run on the stand-in host.

The package loads the stand-in host (``libovhost.so``) and the plug-in (``foldfir.so``) through
ctypes. It finds them in the build tree beside it (``build/default/standin/`` and
``build/default/gateway/``), at the paths in the environment variables ``FOLDFIR_HOST`` and
``FOLDFIR_PLUGIN``, or at the paths given to :class:`Plugin`.

Arrays follow the plug-in's conventions: the first axis holds the samples, every column of the
trailing axes is a channel, the state has one row per state position and one column per channel,
and the state is a circular buffer whose write position ``tap`` the caller carries from call to
call. A signal cut into blocks gives exactly the bits of one call over the whole signal:

>>> import numpy as np
>>> import foldfir
>>> b = [1.0, 2.0, 3.0, 2.0, 1.0]
>>> x = np.arange(12.0).reshape(6, 2)           # 6 samples of 2 channels
>>> y, zf, tap = foldfir.filter_block(b, x, np.zeros((5, 2)), 0)
>>> y[:, 0]
array([ 0.,  2.,  8., 20., 36., 54.])
>>> f = foldfir.StreamingFilter(b, channels=2)
>>> np.array_equal(np.concatenate([f.process(x[:4]), f.process(x[4:])]), y)
True
>>> np.array_equal(f.state, zf), f.tap == tap
(True, True)
"""

import math
import operator
import threading

import numpy as np

from ._host import (
    DEFAULT_HOST_PATH,
    DEFAULT_PLUGIN_PATH,
    HostError,
    PluginHandle,
    host_library,
)

__all__ = [
    "HostError",
    "Plugin",
    "StreamingFilter",
    "default_plugin",
    "filter_block",
    "to_double_array",
    "DEFAULT_HOST_PATH",
    "DEFAULT_PLUGIN_PATH",
]

# Integers of these sizes always convert to double exactly; 64-bit ones only when their values
# do (every integer of magnitude up to 2**53 does, and some larger ones).
_ALWAYS_EXACT_INT_BYTES = 4
_DOUBLE = np.finfo(np.float64)


def _fits_in_double(dtype):
    # A binary floating-point type converts exactly when neither its precision nor its exponent
    # range exceeds the double's.
    info = np.finfo(dtype)
    return info.nmant <= _DOUBLE.nmant and info.maxexp <= _DOUBLE.maxexp and (
        info.minexp >= _DOUBLE.minexp
    )


def _exact_integers(values, name):
    converted = values.astype(np.float64)
    # Values of 2**63 (2**64 unsigned) and above were rounded up: no such integer exists.
    limit = 2.0**63 if values.dtype.kind == "i" else 2.0**64
    if not (np.all(converted < limit) and np.array_equal(converted.astype(values.dtype), values)):
        raise TypeError(
            f"{name}: {values.dtype} values that a double cannot hold exactly "
            f"(beyond 2**53 in magnitude); convert them explicitly if rounding is acceptable"
        )
    return converted


def to_double_array(value, name="array"):
    """``value`` as a float64 or complex128 NumPy array, converted only where no value changes.

    - float64 and complex128 arrays (either byte order, any memory order) are taken as they are;
    - float16 and float32 become float64, complex64 becomes complex128: exact conversions;
    - int8, int16, int32, uint8, uint16 and uint32 become float64: every value is exact;
    - int64 and uint64 become float64 when every value converts exactly (all values up to 2**53
      in magnitude do), else TypeError;
    - everything else raises TypeError: bool, object, strings, bytes, dates and times, and
      floating types wider than double (long double), which would lose precision.

    Lists and scalars go through ``numpy.asarray`` first:

    >>> to_double_array([1, 2, 3]).dtype
    dtype('float64')
    >>> to_double_array(np.ones(2, dtype=np.complex64)).dtype
    dtype('complex128')
    >>> to_double_array([True, False], "b")
    Traceback (most recent call last):
    ...
    TypeError: b: bool arrays are not accepted; give float64 or complex128 values
    """
    values = np.asarray(value)
    dtype = values.dtype
    if dtype.kind == "f" and _fits_in_double(dtype):
        return values.astype(np.float64, copy=False)
    if dtype.kind == "c" and _fits_in_double(dtype):
        return values.astype(np.complex128, copy=False)
    if dtype.kind in "iu":
        if dtype.itemsize <= _ALWAYS_EXACT_INT_BYTES:
            return values.astype(np.float64)
        return _exact_integers(values, name)
    raise TypeError(
        f"{name}: {dtype} arrays are not accepted; give float64 or complex128 values"
    )


def _coefficients(b):
    coeffs = to_double_array(b, "b")
    if sum(extent > 1 for extent in coeffs.shape) > 1:
        raise ValueError(f"b must be a vector of coefficients, not an array of shape {coeffs.shape}")
    return coeffs.reshape(-1)


def _tap_value(tap):
    if isinstance(tap, (bool, np.bool_)):
        raise TypeError("tap must be an integer, not a bool")
    try:
        index = operator.index(tap)
    except TypeError:
        raise TypeError(f"tap must be an integer, not {type(tap).__name__}") from None
    try:
        return float(index)
    except OverflowError:
        # Far outside the range the plug-in accepts; it rejects it with its own identifier.
        return math.inf if index > 0 else -math.inf


class Plugin:
    """The plug-in loaded into the stand-in host.

    ``path`` is the plug-in (default: $FOLDFIR_PLUGIN, else the build tree's ``foldfir.so``) and
    ``host`` the stand-in host library (default: $FOLDFIR_HOST, else the build tree's
    ``libovhost.so``). A process loads one host: once it is loaded, ``host`` may only name that
    same library. A plug-in that cannot be loaded raises HostError (``standin:loadFailed``), a
    missing file FileNotFoundError.

    Usable as a context manager; :meth:`close` unloads the plug-in, after which it must not be
    called (nor while another thread calls it).
    """

    def __init__(self, path=None, *, host=None):
        self._handle = PluginHandle(path, host)
        self.path = self._handle.path

    def close(self):
        self._handle.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def call(self, inputs, num_outputs=3):
        """One raw call of the plug-in: every input (converted by :func:`to_double_array`) goes
        to the host as a double array with its own dimensions (0-d as 1x1, 1-d as a column), and
        the ``num_outputs`` outputs come back as arrays with the dimensions the host gives them
        (at least two). A failed call raises HostError.

        >>> with Plugin() as plugin:
        ...     y, zf, tap = plugin.call([[1.0], [2.0, 0.0], [0.0], 0])
        >>> y.shape, tap
        ((2, 1), array([[0.]]))
        """
        arrays = [to_double_array(value, f"input {k + 1}") for k, value in enumerate(inputs)]
        return self._handle.call(arrays, operator.index(num_outputs))

    def filter_block(self, b, x, zi, tap):
        """:func:`filter_block` with this plug-in."""
        coeffs = _coefficients(b)
        block = to_double_array(x, "x")
        state = to_double_array(zi, "zi")
        tap_value = np.float64(_tap_value(tap))
        y, zf, tap_out = self._handle.call([coeffs, block, state, tap_value], 3)
        return (
            y.reshape(block.shape, order="F"),
            zf.reshape(state.shape, order="F"),
            int(tap_out.flat[0]),
        )


_default_lock = threading.Lock()
_default = None


def default_plugin():
    """The plug-in from the default paths, loaded on first use and kept for the process."""
    global _default
    with _default_lock:
        if _default is None:
            _default = Plugin()
        return _default


def filter_block(b, x, zi, tap, *, plugin=None):
    """Filters one block: returns ``(y, zf, tap)``.

    ``b`` holds the N coefficients of a symmetric FIR filter, a vector (any array with at most
    one extent above 1); only the first ceil(N / 2) are read, the symmetry is assumed. ``x`` is
    the block: its first axis holds the samples and every column of its trailing axes is a
    channel (a 1-d block is one channel). ``zi`` is the state, a circular buffer of L rows with
    one column per channel (L x channels elements; its trailing axes may be shaped like the
    block's or flattened). ``tap`` is the state's write position, an integer.

    Start a stream with L = N rows of zeros and tap 0, and pass each call's ``zf`` and ``tap`` to
    the next (:class:`StreamingFilter` does that). With more than one coefficient the state needs
    at least 2 * (N // 2) - 1 rows and tap must lie in 0..L-1.

    The arrays may be of any memory order and go to the host column-major. float64 and
    complex128 are taken as they are; other dtypes only when they convert exactly (see
    :func:`to_double_array`), anything else raises TypeError. ``y`` has ``x``'s shape and ``zf``
    ``zi``'s; both are complex128 when any of b, x and zi is complex, else float64; ``tap`` is
    an int. A call the plug-in rejects raises :class:`HostError` with its identifier
    (``"foldfir:..."``) and message.

    ``plugin`` is the :class:`Plugin` to call (default: :func:`default_plugin`).

    >>> y, zf, tap = filter_block([1, 2, 3, 2, 1], [1, 0, 0, 0, 0, 0, 0], np.zeros(5), 0)
    >>> y, zf, tap
    (array([1., 2., 3., 2., 1., 0., 0.]), array([0., 0., 0., 0., 0.]), 3)
    >>> filter_block([1j, 1j], [1.0, 2.0], np.zeros(2), 0)[0]
    array([0.+1.j, 0.+3.j])
    >>> filter_block([1, 2, 1], np.ones(4), np.zeros(3), 3)
    Traceback (most recent call last):
    ...
    foldfir.HostError: foldfir:tapIndexRange: tapIndex (input 4) is 3 after truncation; with a state of 3 rows it must lie in 0..2.
    """
    return (plugin or default_plugin()).filter_block(b, x, zi, tap)


class StreamingFilter:
    """A stream through the plug-in: carries the state and its write position from block to
    block, so that any cut of a signal into blocks gives the bits of one call over all of it.

    ``b`` are the coefficients (as for :func:`filter_block`); ``channels`` the number of
    channels, or the shape of the channel axes (a tuple); the state has ``state_length`` rows
    (default: the number of coefficients) and starts as zeros with tap 0. Each block passed to
    :meth:`process` has the samples on its first axis and the channels on the others.

    The state is float64 until a call returns a complex one, which happens as soon as the
    coefficients or a block are complex. It then stays complex128, and so does every later
    output, real blocks included: the complex state is what the plug-in needs to go on exactly
    (its real-coefficient, real-block variant with a complex state keeps the state's imaginary
    parts), and dropping them would change the stream. :meth:`reset` returns to a float64 zero
    state.

    A block the plug-in rejects raises HostError and leaves the state and tap as they were.

    >>> f = StreamingFilter([0.5, 0.5], channels=1)
    >>> f.process(np.array([2.0, 4.0])), f.process(np.array([6.0]))
    (array([1., 3.]), array([5.]))
    >>> f.process(np.array([1j])), f.state.dtype
    (array([3.+0.5j]), dtype('complex128'))
    >>> f.reset(); f.process(np.array([2.0])), f.tap
    (array([1.]), 1)
    """

    def __init__(self, b, channels=1, *, state_length=None, plugin=None):
        self._coeffs = np.array(_coefficients(b))  # a copy: later changes to b do not leak in
        if isinstance(channels, tuple):
            self._channel_shape = tuple(operator.index(extent) for extent in channels)
        else:
            self._channel_shape = (operator.index(channels),)
        length = self._coeffs.size if state_length is None else operator.index(state_length)
        if length < 0 or any(extent < 0 for extent in self._channel_shape):
            raise ValueError("the state length and the channel extents must not be negative")
        self._state_length = length
        self._plugin = plugin or default_plugin()
        self.reset()

    def reset(self):
        """Back to the start of a stream: a float64 zero state and tap 0."""
        self._state = np.zeros((self._state_length,) + self._channel_shape)
        self._tap = 0

    def process(self, block):
        """Filters the next block and returns its output, with the block's shape."""
        y, self._state, self._tap = self._plugin.filter_block(
            self._coeffs, block, self._state, self._tap
        )
        return y

    @property
    def coefficients(self):
        return self._coeffs.copy()

    @property
    def state(self):
        """A copy of the current state: ``state_length`` rows, the channel axes after them."""
        return self._state.copy()

    @property
    def tap(self):
        """The state's write position for the next block."""
        return self._tap

    @property
    def state_length(self):
        return self._state_length

    @property
    def channels(self):
        """The shape of the channel axes."""
        return self._channel_shape
