"""The package's rules on a call's arguments, and the arrays it hands the extension.

Every conversion is NumPy's: an operand becomes an array of the call's precision, float64 or
complex128 in double, float32 or complex64 in single (:func:`computing_precision` says which),
its sample axis is moved first, and its parts are laid out as the host's records hold them,
column-major with the real and the imaginary parts apart (a C-contiguous matrix passes as it is,
the extension turning its rows into the host's rows as it copies them). The host's rows are the
positions along the sample axis, its columns every combination of the other axes, the first of
them varying fastest. The extension copies each part once into a host array, double or single as
the part is, and gives every output back as column-major views of the host's arrays, float64 or
float32 (a complex one as the pair of its parts): the outputs of a block in the shapes of the
block and the state as they were handed over, the raw call's in the host's dimensions (a real
1 x 1 double one as a float). :func:`from_host` turns them into the caller's layout.
"""

import math
import operator

import numpy as np

from . import _identifiers
from ._errors import ArgumentError

NDARRAY = np.ndarray
FLOAT64 = np.dtype(np.float64)
FLOAT32 = np.dtype(np.float32)
_COMPLEX128 = np.dtype(np.complex128)
_COMPLEX64 = np.dtype(np.complex64)
# The complex dtype of each precision, named by its real one.
_COMPLEX_OF = {FLOAT64: _COMPLEX128, FLOAT32: _COMPLEX64}
# The dtypes of the host's two precisions, taken as they are.
_AS_IS = frozenset((FLOAT64, _COMPLEX128, FLOAT32, _COMPLEX64))
_SINGLE = frozenset((FLOAT32, _COMPLEX64))
_FLOAT32_MAX = float(np.finfo(np.float32).max)
_EXACT_SIZES = {"f": (4, 8), "c": (8, 16), "i": (1, 2, 4, 8), "u": (1, 2, 4, 8)}
# Integers that doubles hold only up to 2**53: the bound beyond which no value of the type is left
# to round to.
_CHECKED_INTEGERS = {np.dtype(np.int64): 2.0**63, np.dtype(np.uint64): 2.0**64}
# The plug-in counts elements, state elements and channels as 32-bit signed integers.
LARGEST_COUNT = 2**31 - 1
# How far a mirrored pair may differ, relative to the largest entry: four times the machine
# epsilon of double and of single precision.
_MIRROR_TOLERANCE = {FLOAT64: 4 * np.finfo(np.float64).eps,
                     FLOAT32: 4 * float(np.finfo(np.float32).eps)}
# Coefficients compared as Python lists up to this length, faster than NumPy on a few entries.
_SHORT_COEFFICIENTS = 64
# The values of symmetric.
CHECK = "check"
FIRST_HALF = "first-half"
# The bytes of the float64 coefficient vectors, and apart from them of the float32 ones, of up to
# REMEMBERED entries found equal to their mirror (exactly_mirrored), so that a call with the same
# coefficients again checks them by one look-up; at most _MIRRORED_KEPT of each, forgotten all at
# once when that is reached.
REMEMBERED = 64
MIRRORED = set()
MIRRORED32 = set()
_MIRRORED_KEPT = 256


def integer(value, name):
    """value as an int, for an axis or a write position: TypeError for a bool (which would pass as
    0 or 1), a masked array (whose value would pass whatever its mask) or any other non-integer."""
    if type(value) is int:
        return value
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name} must be an integer, not a masked array")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def axis_of(axis, ndim):
    """The axis of an operand of ndim dimensions (0-d counts as one) that axis names, negative
    ones counted from the end: TypeError for a non-integer, numpy's AxisError out of range."""
    if type(axis) is int and 0 <= axis < ndim:
        return axis
    index = integer(axis, "axis")
    axes = max(ndim, 1)
    if not -axes <= index < axes:
        raise axis_error(axis, axes)
    return index % axes


def axis_error(axis, ndim):
    exceptions = getattr(np, "exceptions", np)  # numpy.exceptions from NumPy 1.25 on
    return exceptions.AxisError(axis, ndim)


def computing_precision(dtype, operand_dtype):
    """The precision a call computes in, as its real dtype (FLOAT64 or FLOAT32), and whether its
    outputs are complex whatever its operands: those that the ``dtype=`` argument names, a
    complex one complex outputs; without it (None), single precision for a float32 or complex64
    operand_dtype (the block's, a stream's coefficients'), double for any other, and outputs
    complex as the operands make them. TypeError for a dtype that is none of float64, float32,
    complex128 and complex64 (in any spelling NumPy takes: "f4", np.single, float, ...)."""
    if dtype is None:
        single = operand_dtype.kind in "fc" and operand_dtype.itemsize == (
            4 if operand_dtype.kind == "f" else 8)
        return (FLOAT32 if single else FLOAT64), False
    try:
        chosen = np.dtype(dtype)
    except (TypeError, ValueError):
        chosen = None
    native = chosen.newbyteorder("=") if chosen is not None else None
    if native not in _AS_IS:
        shown = chosen if chosen is not None else repr(dtype)
        raise TypeError(f"dtype must be float32 or complex64 (single precision) or float64 or "
                        f"complex128 (double precision), not {shown}")
    real = FLOAT32 if native in _SINGLE else FLOAT64
    return real, native.kind == "c"


def numeric_array(value, name):
    """value as a NumPy array of a type the package converts: float64, complex128, float32 and
    complex64 in either byte order, float16 and every integer type (64-bit ones are checked value
    by value when they are converted to double). Any other type, and a masked array, raises
    TypeError naming the operand."""
    if type(value) is np.ndarray and value.dtype in _AS_IS:
        return value
    # A mask would be dropped on the way to the host, and the values under it filtered as if they
    # were samples.
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name}: masked arrays (numpy.ma.MaskedArray) are not accepted: the "
                        f"filter has no missing samples and would read the values under the mask. "
                        f"Fill them first (.filled(value)), or pass numpy.ma.getdata(...) to "
                        f"filter the data as it stands")
    values = value if isinstance(value, np.ndarray) else np.asarray(value)
    dtype = values.dtype
    if dtype in _AS_IS:
        return values
    if dtype.kind in _EXACT_SIZES and not dtype.isnative:
        values = values.astype(dtype.newbyteorder("="))
        dtype = values.dtype
    if dtype.kind == "f" and dtype.itemsize == 2:
        return values.astype(FLOAT64)  # half precision: every value exact
    if dtype.itemsize not in _EXACT_SIZES.get(dtype.kind, ()):
        raise TypeError(f"{name}: {dtype} arrays are not accepted; give float64 or complex128 "
                        f"values (or float32 or complex64 for single precision)")
    return values


def host_order(values, axis):
    """values with its sample axis first and its other axes after it in their order: a view."""
    if axis == 0 or values.ndim < 2:
        return values
    return values.transpose((axis,) + tuple(range(axis)) + tuple(range(axis + 1, values.ndim)))


def host_operand(values, name, real=FLOAT64, make_complex=False):
    """values (from numeric_array, in host order) as the extension takes it in the precision of
    real (FLOAT64 or FLOAT32): a part of that dtype, or the pair of a complex array's parts, also
    for real values when make_complex is set (their imaginary parts +0). ArgumentError for an
    extent beyond the host's 32-bit extents; TypeError where the conversion is refused (_exact)."""
    size = values.size
    if (size == 0 or size > LARGEST_COUNT) and max(values.shape, default=0) > LARGEST_COUNT:
        raise ArgumentError(None, f"shape {values.shape} has an extent beyond the host's "
                                  f"{LARGEST_COUNT}")
    if values.dtype is real and not make_complex and _in_host_layout(values):
        return values
    if values.dtype.kind == "c":
        return _part(values.real, name, real), _part(values.imag, name, real)
    if make_complex:
        re = _part(values, name, real)
        return re, np.zeros(re.shape, real, order="F")
    return _part(values, name, real)


def zeros_operand(shape, real=FLOAT64, make_complex=False):
    """The host operand of zeros of shape (in host order) in the precision of real, complex when
    make_complex is set: the shape itself for real double zeros, else the dtype followed by the
    shape, of which the core makes the zeros. ArgumentError for an extent beyond the host's, as
    host_operand."""
    if max(shape, default=0) > LARGEST_COUNT:
        raise ArgumentError(None, f"shape {shape} has an extent beyond the host's "
                                  f"{LARGEST_COUNT}")
    if real is FLOAT64 and not make_complex:
        return shape
    return (_COMPLEX_OF[real] if make_complex else real,) + tuple(shape)


def _in_host_layout(values):
    flags = values.flags
    return flags.f_contiguous or (values.ndim == 2 and flags.c_contiguous)


def _part(values, name, real):
    if values.dtype == real and _in_host_layout(values):
        return values
    # np.array, not np.asfortranarray, which would make a 0-d array 1-d. An overflow to float32
    # is _exact's to refuse, not NumPy's to warn of.
    with np.errstate(over="ignore"):
        converted = np.array(values, dtype=real, order="F")
    return _exact(values, converted, name)


def _exact(values, converted, name):
    """converted, values as doubles or as floats, unless the conversion would change more than
    the rounding of the precision it goes to: TypeError naming the operand for 64-bit integers
    that doubles do not hold exactly, and for finite values beyond the range of floats, which
    single precision would make infinities."""
    if converted.dtype.itemsize < values.dtype.itemsize and values.dtype.kind in "fc":
        # Only values of more than float32's range overflow, and only those become infinities.
        overflowed = np.isinf(converted)
        if overflowed.any() and not np.isinf(values[overflowed]).all():
            raise TypeError(
                f"{name}: {values.dtype} values beyond the range of float32 (magnitudes above "
                f"{_FLOAT32_MAX:.7g}) would become infinities in single precision; compute in "
                f"double precision (dtype=np.float64), or scale the values")
        return converted
    if converted.dtype in _SINGLE:
        return converted  # an integer rounds to the nearest float, as a double does
    limit = _CHECKED_INTEGERS.get(values.dtype)
    if limit is not None:
        # A value rounded up to the limit has no integer of its type to match.
        with np.errstate(invalid="ignore"):
            exact = (converted < limit).all() and np.array_equal(converted.astype(values.dtype),
                                                                 values)
        if not exact:
            raise TypeError(f"{name}: {values.dtype} values that a double cannot hold exactly "
                            f"(beyond 2**53 in magnitude); convert them explicitly if rounding "
                            f"is acceptable")
    return converted


def from_host(output, shape, axis):
    """An output of the extension as an array of shape with its samples along axis: float64 or
    float32, or complex128 or complex64 for the pair of a complex output's parts, with strides in
    the host's order. The output comes in the shape of the host-order operand it answers, or in
    the host's dimensions (a 0-d or 1-d shape's as 1 x 1 or a column)."""
    if type(output) is float:
        return np.array(output).reshape(shape)
    if type(output) is tuple:
        re, im = output
        values = np.empty(re.shape, _COMPLEX_OF[re.dtype], order="F")
        values.real = re
        values.imag = im
    else:
        values = output
    ndim = len(shape)
    if values.ndim != ndim:
        return values.reshape(shape)  # a view: the host's column is contiguous either way
    if axis and ndim > 1:
        return values.transpose(tuple(range(1, axis + 1)) + (0,) + tuple(range(axis + 1, ndim)))
    return values


def exactly_mirrored(b):
    """mirrored(b) for a float64 or float32 vector, remembered for short ones by their bytes (a
    real vector's bytes and its dtype decide whether it is mirrored)."""
    if b.size > REMEMBERED:
        return mirrored(b)
    remembered = MIRRORED if b.dtype is FLOAT64 else MIRRORED32
    key = b.tobytes()
    if key in remembered:
        return True
    if not mirrored(b):
        return False
    if len(remembered) >= _MIRRORED_KEPT:
        remembered.clear()
    remembered.add(key)
    return True


def mirrored(b):
    """Whether the vector b (real or complex) equals its mirror b[::-1] exactly, NaN matching
    nothing."""
    if b.size <= _SHORT_COEFFICIENTS:
        entries = b.tolist()
        return entries == entries[::-1]
    return bool((b == b[::-1]).all())


def host_tap(tap):
    """The write position as the host's 1 x 1 double, a float: one beyond any double's range
    becomes an infinity, which the plug-in refuses with its own identifier."""
    tap = integer(tap, "tap")
    try:
        return float(tap)
    except OverflowError:
        return math.inf if tap > 0 else -math.inf


def coefficients(b, symmetric, real=FLOAT64):
    """b as a vector in the precision of real: float64 or complex128, float32 or complex64; for
    real None in b's own, single for float32 or complex64 coefficients, double for any others.
    ArgumentError when it is not a vector (an array with at most one extent above 1), and with
    symmetric="check" when an entry of the converted vector differs from its mirror b[N - 1 - k]
    by more than 4 eps times the largest finite magnitude among the parts (entries that are not
    finite must match exactly, NaN matching NaN), eps that of the coarser of the precision
    computed in and b's own, float32's for float32 or complex64 coefficients: the plug-in reads
    only b[:(N+1)//2] and mirrors it onto the rest, and the tolerance lets designed filters
    through, whose mirrored entries often differ in their last bit (an asymmetry below the
    precision computed in, or below b's own, is rounding). symmetric="first-half" skips that
    check. TypeError for coefficients that the conversion would change beyond rounding
    (_exact)."""
    if not (isinstance(symmetric, str) and symmetric in ("check", "first-half")):
        raise ArgumentError(None, f'symmetric must be "check" or "first-half", not '
                                  f"{symmetric!r}")
    vector = numeric_array(b, "b")
    if vector.ndim != 1:
        if sum(extent > 1 for extent in vector.shape) > 1:
            raise ArgumentError(None, f"b must be a vector of coefficients, not an array of "
                                      f"shape {vector.shape}")
        vector = vector.reshape(vector.size)
    if real is None:
        real = computing_precision(None, vector.dtype)[0]
    coarser = FLOAT32 if vector.dtype in _SINGLE else real
    target = _COMPLEX_OF[real] if vector.dtype.kind == "c" else real
    if vector.dtype != target:
        with np.errstate(over="ignore"):
            converted = vector.astype(target)
        if target.kind == "c":
            _exact(vector.real, converted.real, "b")
            _exact(vector.imag, converted.imag, "b")
            vector = converted
        else:
            vector = _exact(vector, converted, "b")
    if symmetric == "check":
        _require_symmetric(vector, _MIRROR_TOLERANCE[coarser])
    return vector


def _require_symmetric(b, relative_tolerance):
    if exactly_mirrored(b) if b.dtype is FLOAT64 or b.dtype is FLOAT32 else mirrored(b):
        return
    count = b.size
    parts = (b.real, b.imag) if b.dtype.kind == "c" else (b,)
    largest = 0.0
    for part in parts:
        finite = part[np.isfinite(part)]
        if finite.size:
            largest = max(largest, float(np.max(np.abs(finite))))
    tolerance = relative_tolerance * largest
    half = count // 2
    mirrors = np.ones(half, dtype=bool)
    for part in parts:
        first, mirror = part[:half], part[::-1][:half]
        # Equal infinities compare equal; NaN mirrored by NaN gives the same filter.
        with np.errstate(invalid="ignore"):
            mirrors &= ((first == mirror) | (np.isnan(first) & np.isnan(mirror))
                        | (np.abs(first - mirror) <= tolerance))
    if mirrors.all():
        return
    k = int(np.argmin(mirrors))
    half_text = (count + 1) // 2
    raise ArgumentError(None, f"b is not symmetric: b[{k}] = {b[k].item()!r} but its mirror "
                              f"b[{count - 1 - k}] = {b[count - 1 - k].item()!r}. The filter uses "
                              f"only b[:(N+1)//2] (here b[:{half_text}]) and mirrors it onto the "
                              f"rest; pass symmetric=\"first-half\" to filter with b[:{half_text}] "
                              f"as it stands.")


def refuse_lfilter_state(num_coeffs, state_rows):
    """ArgumentError for a state of N - 1 rows for N > 1 coefficients: the shape of lfilter's zi
    and zf, partial sums of lfilter's own filter structure, which this filter would read as its
    last samples, giving other outputs than the caller meant. N - 1 rows are also a state this
    filter accepts, so the caller says which it is (zi_is_state)."""
    if num_coeffs < 2 or state_rows != num_coeffs - 1:
        return
    rows = f"{state_rows} row" if state_rows == 1 else f"{state_rows} rows"
    raise ArgumentError(
        None,
        f"zi has {rows}, N - 1 for N = {num_coeffs} coefficients: the shape of "
        f"scipy.signal.lfilter's zi and zf, which hold partial sums of lfilter's filter "
        f"structure. This filter's state holds the last samples of every channel in a circular "
        f"buffer at the write position tap, and would take those sums for samples. Pass zi=None "
        f"to start from zeros, or make a StreamingFilter(b, channels, initial=x0) to start in "
        f"the state that x0 held forever leaves (what scipy.signal.lfilter_zi is for); if zi is "
        f"this filter's own state of {rows} (a zf it returned), pass zi_is_state=True.")


def size_refusal(block_shape, state_rows, block, state_need):
    """The message of the plug-in's refusal (foldfir:sizeTooLarge) of a call whose block (of
    block_shape, in host order) holds more than 2**31 - 1 elements, whose state needs more
    (state_rows positions x the block's channels), or whose block has more channels, with block
    and state_need naming them; None for sizes the plug-in takes. The package makes the host's
    block, and for zi=None a zero state, before the plug-in sees them: without this check a call
    of that size would take that memory, or end as the host's out-of-memory failure, before the
    plug-in refused it."""
    # A block of at least one sample has no more channels than elements.
    elements = math.prod(block_shape)
    if 0 < elements and elements * (state_rows or 1) <= LARGEST_COUNT:
        return None
    rows = block_shape[0] if block_shape else 1
    channels = math.prod(block_shape[1:])
    supported = "; at most 2147483647 are supported."
    if rows * channels > LARGEST_COUNT:
        return f"{block} has {rows} x {channels} elements{supported}"
    if state_rows * channels > LARGEST_COUNT:
        return f"{state_need} has {state_rows} x {channels} elements{supported}"
    if channels > LARGEST_COUNT:
        return f"{block} has {channels} channels (columns){supported}"
    return None


def refuse_sizes(handle, coeffs, tap, message, real=FLOAT64):
    """Raises the size refusal of message, after the plug-in's checks that come before it: coeffs
    and tap (host operands, coeffs in the precision of real) go to the plug-in with an empty block
    and state, and what it finds wrong with them is raised instead."""
    empty = np.zeros((0, 0), real)
    handle.call([coeffs, empty, empty, tap], 3)
    raise ArgumentError(_identifiers.SIZE_TOO_LARGE, message)
