"""foldfir from Python: the plug-in's streaming symmetric FIR filter, run on the stand-in host.

The package holds its compiled extension, the stand-in host (``libovhost.so``) and the plug-in
(``foldfir.so``) side by side, and loads them from wherever it is installed.

Arrays: the samples run along ``axis`` (0 unless given) and every combination of the other axes
is a channel. The state holds the last samples of every channel in a circular buffer, whose write
position ``tap`` the caller carries from call to call (:class:`StreamingFilter` carries both). A
signal cut into blocks gives exactly the bits of one call over the whole signal:

>>> import numpy as np
>>> import foldfir
>>> b = [1.0, 2.0, 3.0, 2.0, 1.0]
>>> x = np.arange(12.0).reshape(6, 2)           # 6 samples of 2 channels
>>> y, zf, tap = foldfir.filter_block(b, x)     # from a zero state
>>> y[:, 0]
array([ 0.,  2.,  8., 20., 36., 54.])
>>> f = foldfir.StreamingFilter(b, channels=2)
>>> np.array_equal(np.concatenate([f.process(x[:4]), f.process(x[4:])]), y)
True
>>> np.array_equal(f.state, zf), f.tap == tap
(True, True)
>>> y_rows, _, _ = foldfir.filter_block(b, x.T, axis=-1)   # channels first
>>> np.array_equal(y_rows, y.T)
True

A call refused for its arguments raises :class:`ArgumentError`, a ValueError; a failure of the host
itself (out of memory, a library that is no plug-in) raises :class:`HostError`.
"""

import importlib.metadata
import inspect
import operator
import threading
from pathlib import Path

import numpy as np

from . import _errors, _identifiers
from ._errors import ArgumentError, HostError
from ._foldfir import PluginHandle as _PluginHandle
from ._operands import (CHECK, FIRST_HALF, FLOAT32, FLOAT64, LARGEST_COUNT, MIRRORED, MIRRORED32,
                        NDARRAY, REMEMBERED, axis_error, axis_of, coefficients,
                        computing_precision, exactly_mirrored, from_host, host_operand,
                        host_order, host_tap, numeric_array, refuse_lfilter_state, refuse_sizes,
                        size_refusal, zeros_operand)


def _version():
    """The version of the distribution that installed this package, where pip did; else, in the
    build tree, the project's, which the build wrote beside the modules."""
    try:
        installed = importlib.metadata.distribution(__name__)
    except importlib.metadata.PackageNotFoundError:
        installed = None
    # Another installation's metadata (this package imported from the build tree while one is
    # installed) is not this package's.
    if installed is not None and \
            Path(installed.locate_file(f"{__name__}/__init__.py")).resolve() == \
            Path(__file__).resolve():
        return installed.version
    from ._version import __version__ as built
    return built


__version__ = _version()

__all__ = [
    "ArgumentError",
    "HostError",
    "PLUGIN_PATH",
    "Plugin",
    "StreamingFilter",
    "__version__",
    "default_plugin",
    "filter_block",
]

#: The plug-in installed with the package, beside this file.
PLUGIN_PATH = Path(__file__).resolve().with_name("foldfir.so")


class Plugin:
    """The plug-in loaded into the stand-in host.

    ``path`` is the plug-in library (default: :data:`PLUGIN_PATH`, the one installed with the
    package). A missing file raises FileNotFoundError, a library that is no plug-in HostError
    (``standin:loadFailed``).

    Usable as a context manager. :meth:`close` lets go of the plug-in: calls through this object
    raise ValueError from then on, while calls already running and streams made from it go on
    (the library is unloaded after the last of them).
    """

    def __init__(self, path=None):
        path = PLUGIN_PATH if path is None else Path(path)
        if not path.is_file():
            raise FileNotFoundError(f"no plug-in at {path}")
        self.path = path.resolve()
        self._handle = _PluginHandle(str(self.path))

    def close(self):
        self._handle.close()

    @property
    def closed(self):
        return self._handle.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def call(self, inputs, num_outputs=3, *, dtype=None):
        """One raw call of the plug-in, in the host's own terms: every input goes to the host as
        an array with its own dimensions (0-d as 1 x 1, 1-d as a column), a single array for a
        float32 or complex64 one and a double array for any other (converted as
        :func:`filter_block` converts its operands), and the ``num_outputs`` outputs come back
        as arrays with the dimensions the host gives them (at least two), float32 or complex64
        for the host's single arrays. ``dtype`` (float32, float64, complex64 or complex128)
        converts every input to it instead, but for Python ints and floats, which stay the
        host's double scalars (the write position is one). A call the plug-in refuses raises
        :class:`ArgumentError`, a failure of the host :class:`HostError`, each with the host's
        identifier and message as they are. None of the plug-in's rules is checked before the
        plug-in sees the inputs: a complex ``tapIndex``, say, goes to it as it is, and it reads
        the real part only; inputs of both precisions are refused by the plug-in
        (``foldfir:mixedPrecision``).

        >>> with Plugin() as plugin:
        ...     y, zf, tap = plugin.call([[1.0], [2.0, 0.0], [0.0], 0])
        ...     y32, _, _ = plugin.call([[1.0], [2.0, 0.0], [0.0], 0], dtype=np.float32)
        >>> y.shape, tap, y32.dtype
        ((2, 1), array([[0.]]), dtype('float32'))
        """
        chosen = None if dtype is None else computing_precision(dtype, None)
        operands = []
        for k, value in enumerate(inputs):
            name = f"input {k + 1}"
            values = numeric_array(value, name)
            if chosen is None or type(value) is int or type(value) is float:
                real, make_complex = computing_precision(None, values.dtype)
            else:
                real, make_complex = chosen
            operands.append(host_operand(values, name, real, make_complex))
        outputs = self._handle.call(operands, operator.index(num_outputs))
        return [from_host(output, np.shape(output[0] if type(output) is tuple else output)
                          or (1, 1), 0) for output in outputs]


_default_lock = threading.Lock()
_default = None


def default_plugin():
    """The plug-in installed with the package, loaded on first use and kept for the process."""
    global _default
    plugin = _default
    if plugin is None:
        with _default_lock:
            if _default is None:
                _default = Plugin()
            plugin = _default
    return plugin


def filter_block(b, x, *misplaced, zi=None, tap=0, axis=0, symmetric="check", zi_is_state=False,
                 dtype=None, plugin=None):
    """Filters one block: returns ``(y, zf, tap)``.

    ``b`` holds the N coefficients of a symmetric FIR filter, a vector (any array with at most one
    extent above 1). The plug-in reads only ``b[:(N+1)//2]`` and mirrors it onto the rest, so ``b``
    must equal its mirror ``b[::-1]`` to within a few ulps of its largest entry (a designed filter,
    as ``scipy.signal.firwin`` makes, passes); anything else raises ArgumentError, unless
    ``symmetric="first-half"`` says to filter with ``b[:(N+1)//2]`` as it stands.

    ``x`` is the block, its samples along ``axis`` (any axis, negative ones counted from the end);
    every combination of its other axes is a channel. ``zi`` is the state: for each channel, the
    last samples in a circular buffer of L positions whose write position is ``tap``. It is laid
    out as ``x`` is, with L in place of the number of samples (a state of other dimensions has its
    L positions along its first axis and the channels flattened after it, in column-major order);
    ``zi=None`` starts from L = N zeros with ``tap`` 0. With more than one coefficient L must be at
    least 2 * (N // 2) - 1 and ``tap`` must lie in 0..L-1. Pass each call's ``zf`` and ``tap`` to
    the next, or let :class:`StreamingFilter` carry them. ``zi`` and ``tap`` are keyword-only: a
    third positional argument, as in ``lfilter(b, a, x)``, raises TypeError.

    This state is the plug-in's, not ``scipy.signal.lfilter``'s: a ``zi`` from lfilter or
    ``scipy.signal.lfilter_zi`` holds partial sums of another filter structure, and passed here
    it would be taken as past samples. Those have N - 1 positions, so a ``zi`` of N - 1 positions
    (N > 1) raises ArgumentError, unless ``zi_is_state=True`` says that it is this filter's own
    state (N - 1 positions are one it accepts). For a steady start, see
    ``StreamingFilter(initial=...)``.

    The precision follows the block: a float32 or complex64 ``x`` is filtered in single
    precision, every operation rounded to float32, ``b`` and ``zi`` rounded to float32 first;
    any other ``x`` in double precision, ``b`` and ``zi`` widened exactly. ``dtype`` (float32,
    float64, complex64 or complex128, in any spelling NumPy takes) chooses the precision instead,
    every operand converted to it, and a complex ``dtype`` makes the outputs complex too (the
    state is then complex from the start). ``y`` has the shape of ``x`` and ``zf`` that of ``zi``
    (of the zeros it stands for); both are of the precision computed in, complex64 or complex128
    when any of ``b``, ``x`` and ``zi`` is complex (or ``dtype`` is), else float32 or float64;
    ``tap`` is an int.

    The arrays may be of any memory order. float64, complex128, float32 and complex64 are taken
    as they are where they are of the precision computed in, and converted otherwise; float16
    and integers are converted where every value converts to double exactly (64-bit integers
    value by value; in single precision every integer rounds to the nearest float), anything
    else raises TypeError, and so does a masked array (the filter would read the values under its
    mask). A value that rounding to float32 would make an infinity (a finite magnitude above
    float32's largest, about 3.4e38) raises TypeError, naming the operand. A call the plug-in
    refuses raises :class:`ArgumentError` with the plug-in's identifier (``"foldfir:..."``) and
    its message in these terms, also when its sizes are beyond the plug-in's
    (``foldfir:sizeTooLarge``), which is checked before anything of their size is allocated.

    ``plugin`` is the :class:`Plugin` to call (default: :func:`default_plugin`).

    >>> y, zf, tap = filter_block([1, 2, 3, 2, 1], [1, 0, 0, 0, 0, 0, 0])
    >>> y, zf, tap
    (array([1., 2., 3., 2., 1., 0., 0.]), array([0., 0., 0., 0., 0.]), 3)
    >>> filter_block([1, 2, 3, 2, 1], np.ones(3, np.float32))[0]
    array([1., 3., 6.], dtype=float32)
    >>> filter_block([1, 2, 3, 2, 1], np.ones(3), dtype="complex64")[0]
    array([1.+0.j, 3.+0.j, 6.+0.j], dtype=complex64)
    >>> filter_block([1j, 1j], [1.0, 2.0])[0]
    array([0.+1.j, 0.+3.j])
    >>> filter_block([1, 2, 3, 4], np.ones(4))
    Traceback (most recent call last):
    ...
    foldfir.ArgumentError: b is not symmetric: b[0] = 1.0 but its mirror b[3] = 4.0. The filter uses only b[:(N+1)//2] (here b[:2]) and mirrors it onto the rest; pass symmetric="first-half" to filter with b[:2] as it stands.
    >>> filter_block([1, 2, 1], np.ones(4), zi=np.zeros(3), tap=3)
    Traceback (most recent call last):
    ...
    foldfir.ArgumentError: foldfir:tapIndexRange: tap is 3 after truncation; with a state of 3 rows it must lie in 0..2. Pass each call's returned tap to the next call, with its zf.
    >>> filter_block([1, 2, 1], [1.0], np.ones(4))
    Traceback (most recent call last):
    ...
    TypeError: filter_block(b, x, *, zi=None, tap=0, ...) takes 2 positional arguments but 3 were given. lfilter(b, a, x) takes a denominator a before the block; this FIR filter has none, so call filter_block(b, x). The state and its write position are keyword-only: zi=..., tap=...
    """
    if misplaced:
        raise TypeError(
            f"filter_block(b, x, *, zi=None, tap=0, ...) takes 2 positional arguments but "
            f"{2 + len(misplaced)} were given. lfilter(b, a, x) takes a denominator a before the "
            f"block; this FIR filter has none, so call filter_block(b, x). The state and its "
            f"write position are keyword-only: zi=..., tap=...")
    handle = (plugin or _default or default_plugin())._handle
    # The common call, x and zi arrays, the samples along axis 0, tap an int, sizes the plug-in
    # takes, the precision the block's: the arrays go to the core as they are, and y and zf come
    # back in their shapes. The core takes them when they are float64, or all float32, in the
    # host's layout, the arrays the general path below would hand over; it answers None for any
    # other, which the general path converts. Exact types and identities only: a value that would
    # need converting fails one of them.
    if type(x) is NDARRAY and type(tap) is int and type(axis) is int and not axis and \
            dtype is None:
        if type(b) is NDARRAY and ((b_dtype := b.dtype) is FLOAT64 or b_dtype is FLOAT32) and \
                b.ndim == 1:
            coeffs = b
            # Its symmetry is checked below, once the rest holds. The literal "check" is one
            # object wherever it is written.
            check = symmetric is CHECK or type(symmetric) is str and symmetric == CHECK
            fast = check or type(symmetric) is str and symmetric == FIRST_HALF
        else:
            # A b of another kind checked and converted as the general path does it, first.
            coeffs = coefficients(b, symmetric, computing_precision(None, x.dtype)[0])
            check = False
            fast = True
        num_coeffs = coeffs.size
        if zi is None:
            rows = num_coeffs
        elif type(zi) is NDARRAY:
            rows = zi.shape[0] if zi.ndim else 1
            # N - 1 rows, lfilter's, are refused by the general path unless zi_is_state says
            # otherwise.
            fast = fast and (rows != num_coeffs - 1 or num_coeffs < 2 or zi_is_state)
        else:
            fast = False
        # Coefficients seen before are known mirrored by one look-up.
        if fast and 0 < x.size * (rows or 1) <= LARGEST_COUNT and (
                not check or num_coeffs <= REMEMBERED and b.tobytes() in (
                    MIRRORED if b_dtype is FLOAT64 else MIRRORED32) or exactly_mirrored(b)):
            # zi=None as the shape of its zeros, which the core makes in the block's precision.
            if zi is None:
                state = (num_coeffs,) + x.shape[1:]
                if x.dtype is FLOAT32:
                    state = (FLOAT32,) + state
            else:
                state = zi
            try:
                # tap as the double float(tap) is (None for one beyond the doubles, which the
                # general path makes an infinity).
                outputs = handle.filter(coeffs, x, state, tap)
            except HostError as error:
                if error.identifier is None:
                    raise
                raise _errors.block_error(error, x, zi, axis) from None
            if outputs is not None:
                return outputs
    block = numeric_array(x, "x")
    real, make_complex = computing_precision(dtype, block.dtype)
    coeffs = coefficients(b, symmetric, real)
    sample_axis = axis_of(axis, block.ndim)
    block_host = host_order(block, sample_axis)
    if zi is None:
        # N zeros where the block has its samples.
        state = None
        state_axis = sample_axis
        state_shape = list(block.shape or (1,))
        state_shape[sample_axis] = coeffs.size
        state_shape = tuple(state_shape)
        state_rows = coeffs.size
    else:
        state = numeric_array(zi, "zi")
        state_shape = state.shape
        state_axis = sample_axis if state.ndim == block.ndim else 0
        state = host_order(state, state_axis)
        state_rows = state.shape[0] if state.ndim else 1
        if not zi_is_state and state_rows == coeffs.size - 1:
            refuse_lfilter_state(coeffs.size, state_rows)
    tap_operand = host_tap(tap)
    coeffs_operand = host_operand(coeffs, "b", real)
    try:
        # Nothing of the block's or the state's size is allocated before this.
        refusal = size_refusal(block_host.shape, state_rows, "x",
                               "the state that x's channels need")
        if refusal is not None:
            refuse_sizes(handle, coeffs_operand, tap_operand, refusal, real)
        # A complex dtype makes the state complex: the outputs are then complex whatever the
        # other operands are, and a real block and coefficients keep their real arithmetic.
        if state is None:
            state_operand = zeros_operand((coeffs.size,) + block_host.shape[1:], real,
                                          make_complex)
        else:
            state_operand = host_operand(state, "zi", real, make_complex)
        y, zf, tap_out = handle.call([coeffs_operand, host_operand(block_host, "x", real),
                                      state_operand, tap_operand], 3)
    except HostError as error:
        if error.identifier is None:  # the package's own check, in the caller's terms already
            raise
        raise _errors.block_error(error, x, zi, axis) from None
    return (from_host(y, block.shape, sample_axis), from_host(zf, state_shape, state_axis),
            int(tap_out))


# Shown as what it is: b and x positional, the rest keyword-only (misplaced exists only to name
# the lfilter habit in its error).
_signature = inspect.signature(filter_block)
filter_block.__signature__ = _signature.replace(parameters=[
    parameter for parameter in _signature.parameters.values()
    if parameter.kind is not parameter.VAR_POSITIONAL])
del _signature


def __getattr__(name):
    # foldfir.dask on first use: dask is optional, and without it the import says what to install.
    if name == "dask":
        import importlib
        return importlib.import_module(f"{__name__}.dask")
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _integer(value, name):
    """value as an int, for a count or an axis: a bool (which would pass as 0 or 1) raises
    TypeError, as anything that is no integer does."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    return operator.index(value)


class StreamingFilter:
    """A stream through the plug-in: carries the state and its write position from block to block,
    so that any cut of a signal into blocks gives the bits of one call over all of it.

    ``b`` are the coefficients, checked as :func:`filter_block` checks them (``symmetric``).
    ``channels`` is the number of channels or the shape of the channel axes (a tuple), ``axis``
    the axis the samples of every block run along (as in :func:`filter_block`). The state has
    ``state_length`` positions per channel (default: the number of coefficients; at least
    2 * (N // 2) - 1 with more than one coefficient, which is checked now rather than at the first
    block). :attr:`state` is laid out as a block is, with the positions in place of the samples.

    The stream starts from zeros, or with ``initial=x0`` from the state that an input of x0
    forever would have left (x0 a scalar or one value per channel, of the channels' shape): its
    first outputs are then already the filter's steady response to x0, ``sum(b) * x0``, without
    the start-up transient. This is what ``scipy.signal.lfilter_zi`` is for in lfilter's terms,
    but lfilter's ``zi`` is another thing (partial sums of another filter structure, scaled for a
    unit step) and cannot be given as this state.

    The stream's precision is fixed when it is made: ``dtype`` (float32, float64, complex64 or
    complex128, in any spelling NumPy takes) chooses it; without it, float32 or complex64
    coefficients make a stream in single precision and any others one in double. The state, the
    coefficients and every output are of that precision (float32 or float64, complex64 or
    complex128 once complex), and each block is converted to it: a float64 block rounded to
    float32 in a single-precision stream, a float32 block widened exactly in a double one. The
    state is real until a call returns a complex one, as soon as the coefficients or a block are
    complex, or from the start for a complex ``dtype``. It then stays complex, and so does every
    later output, real blocks included: the plug-in needs the state's imaginary parts to go on
    exactly. :meth:`reset` returns to the start. The stream moves on only when :meth:`process`
    returns the block's output: a block refused (ArgumentError) or interrupted
    (KeyboardInterrupt) leaves the state and tap as they were. The stream may be used from
    several threads; each block is filtered whole, one at a time.

    >>> f = StreamingFilter([0.5, 0.5], channels=1)
    >>> f.process(np.array([2.0, 4.0])), f.process(np.array([6.0]))
    (array([1., 3.]), array([5.]))
    >>> f.process(np.array([1j])), f.state.dtype
    (array([3.+0.5j]), dtype('complex128'))
    >>> f.reset(); f.process(np.array([2.0])), f.tap
    (array([1.]), 1)
    >>> StreamingFilter([1.0, 2.0, 1.0], initial=5.0).process(np.full(3, 5.0))
    array([20., 20., 20.])
    >>> f
    <foldfir.StreamingFilter: N=2, channels=1, state_length=2, axis=0, dtype=float64, tap=1>
    >>> g = StreamingFilter([0.5, 0.5], dtype=np.float32)
    >>> g.process(np.array([2.0, 4.0]))
    array([1., 3.], dtype=float32)
    >>> g
    <foldfir.StreamingFilter: N=2, channels=1, state_length=2, axis=0, dtype=float32, tap=0>
    >>> StreamingFilter(np.ones(63), channels=2, state_length=10)
    Traceback (most recent call last):
    ...
    foldfir.ArgumentError: foldfir:stateTooShort: the stream's state has 10 rows; 63 coefficients need at least 61. (state_length must be at least 2 * (N // 2) - 1; by default it is N.)
    """

    def __init__(self, b, channels=1, *, axis=0, state_length=None, initial=None,
                 symmetric="check", dtype=None, plugin=None):
        if isinstance(channels, tuple):
            channel_shape = tuple(_integer(extent, "channels") for extent in channels)
        else:
            channel_shape = (_integer(channels, "channels"),)
        length = np.size(b) if state_length is None else _integer(state_length, "state_length")
        if length < 0 or any(extent < 0 for extent in channel_shape):
            raise ArgumentError(None, "the state length and the channel extents must not be "
                                      "negative")
        ndim = len(channel_shape) + 1
        axis = _integer(axis, "axis")
        if not -ndim <= axis < ndim:
            raise axis_error(axis, ndim)
        position = axis % ndim
        state_shape = channel_shape[:position] + (length,) + channel_shape[position:]
        # The start state in host order, its positions first: for initial=None the shape of its
        # zeros, else a view. Nothing of the state's size is made before its size is checked
        # against the plug-in's.
        start_shape = (length,) + channel_shape
        if initial is not None:
            values = numeric_array(initial, "initial")
            try:
                per_channel = np.broadcast_to(values, channel_shape)
            except ValueError:
                raise ArgumentError(None, f"initial must be a scalar or of the channels' shape "
                                          f"{channel_shape}, not {values.shape}") from None
            start = np.broadcast_to(np.expand_dims(per_channel, 0), start_shape)
        self._channels = channels
        self._channel_shape = channel_shape
        self._axis = axis
        self._state_length = length
        self._state_shape = state_shape
        self._position = position
        handle = (plugin or default_plugin())._handle
        # Without dtype, the coefficients' own precision.
        real, make_complex = (None, False) if dtype is None else computing_precision(dtype, None)
        vector = coefficients(b, symmetric, real)
        if real is None:
            real = computing_precision(None, vector.dtype)[0]
        self._real = real
        coeffs = host_operand(vector, "b", real)
        try:
            refusal = size_refusal((0,) + channel_shape, length, "a block",
                                   "the state that a block's channels need")
            if refusal is not None:
                refuse_sizes(handle, coeffs, host_tap(0), refusal, real)
            self._stream = handle.stream(
                coeffs, zeros_operand(start_shape, real, make_complex) if initial is None
                else host_operand(start, "initial", real, make_complex))
            # A block of one sample of every channel (the shape of its zeros), so that the
            # plug-in checks the state against b now; the stream then starts again.
            self._stream.process(zeros_operand((1,) + channel_shape, real))
            self._stream.reset()
        except HostError as error:
            if error.identifier is None:
                raise
            raise _errors.stream_error(error, None, channels, channel_shape, axis) from None
        self._num_coeffs = np.size(b)
        # The most elements a block given to process() as it is may have: a block of more
        # elements, or a stream whose samples run along another axis, goes the general way.
        self._fast_block_limit = LARGEST_COUNT // (length or 1) if axis == 0 else 0

    def process(self, block):
        """Filters the next block and returns its output, of the block's shape.

        The state and tap move on with the output returned, and only then. A block refused
        (ArgumentError, TypeError) leaves them as they were, and so does an interrupt: a
        KeyboardInterrupt (or any exception a signal handler raises) that comes while the block
        is filtered is raised when the filtering is done, in place of the output, with the
        stream still before the block, which may be given again.
        """
        try:
            if type(block) is NDARRAY and 0 < block.size <= self._fast_block_limit and \
                    block.dtype is self._real and ((flags := block.flags).f_contiguous or
                     (flags.c_contiguous and block.ndim == 2)):
                # A real block of the stream's precision in the host's layout, of a size the
                # plug-in takes, for a stream whose samples run along axis 0: the general path
                # below would hand it over as it is, and its output comes back in its shape.
                output = self._stream.process(block)
                return output if type(output) is not tuple else from_host(output, block.shape, 0)
            values = numeric_array(block, "block")
            sample_axis = axis_of(self._axis, values.ndim)
            host = host_order(values, sample_axis)
            refusal = size_refusal(host.shape, self._state_length, "the block",
                                   "the state that the block's channels need")
            if refusal is not None:
                raise ArgumentError(_identifiers.SIZE_TOO_LARGE, refusal)
            return from_host(self._stream.process(host_operand(host, "block", self._real)),
                             values.shape, sample_axis)
        except HostError as error:
            if error.identifier is None:
                raise
            raise _errors.stream_error(error, np.shape(block), self._channels,
                                       self._channel_shape, self._axis) from None

    def __repr__(self):
        single = self._stream.is_single
        if self._stream.is_complex:
            dtype = "complex64" if single else "complex128"
        else:
            dtype = "float32" if single else "float64"
        return (f"<foldfir.StreamingFilter: N={self._num_coeffs}, channels={self._channels!r}, "
                f"state_length={self._state_length}, axis={self._axis}, dtype={dtype}, "
                f"tap={self.tap}>")

    def reset(self):
        """Back to the start of the stream: its initial state (zeros unless ``initial`` was
        given) and tap 0."""
        self._stream.reset()

    @property
    def coefficients(self):
        """A copy of the coefficients, in the stream's precision: float64 or complex128, float32
        or complex64."""
        coefficients = self._stream.coefficients  # a vector, as handed over
        if type(coefficients) is tuple:
            return from_host(coefficients, (self._num_coeffs,), 0)
        return coefficients

    @property
    def state(self):
        """A copy of the current state: ``state_length`` positions along ``axis``, the channel
        axes around them."""
        state = self._stream.state  # in host order, the positions first
        if self._position or type(state) is tuple:
            return from_host(state, self._state_shape, self._position)
        return state

    @property
    def tap(self):
        """The state's write position for the next block."""
        return self._stream.tap

    @property
    def state_length(self):
        return self._state_length

    @property
    def channels(self):
        """The shape of the channel axes."""
        return self._channel_shape

    @property
    def axis(self):
        return self._axis
