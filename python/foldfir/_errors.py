"""foldfir.HostError and foldfir.ArgumentError, and the plug-in's messages put in the terms of the
Python interface.

The plug-in names its operands as the host passes them ("the state (input 3)"); a Python caller
passed ``zi`` or made a stream. The identifier stays the plug-in's, the message gets the caller's
names and, where the arguments show a likely cause, a hint.
"""

import math
import re

import numpy as np

from . import _identifiers


class HostError(RuntimeError):
    """A failure the stand-in host reported: a host operation that failed (making an array beyond
    the memory, loading a library that is no plug-in, a failure injected by a test), with an
    identifier ``"standin:..."``, or, as its subclass :class:`ArgumentError`, a call refused for
    its arguments.

    ``identifier`` is the host's identifier and ``message`` its text.
    """

    def __init__(self, identifier, message):
        super().__init__(message if identifier is None else f"{identifier}: {message}")
        self.identifier = identifier
        self.message = message


class ArgumentError(HostError, ValueError):
    """A call refused for its arguments: by the plug-in's checks, with the plug-in's identifier
    (``"foldfir:..."``, every one of which names a rule of the call), or by the package's own,
    with ``identifier`` None (coefficients that are not a symmetric vector, a state of the shape
    of lfilter's, a negative state length, ...).

    A ValueError, as argument errors are in Python, and a HostError too, as the plug-in's
    refusals were in version 0.1.0: ``except HostError`` catches both these and the host's
    failures, ``except ArgumentError`` (or ValueError) these only.
    """


# Shown as foldfir.HostError and foldfir.ArgumentError, where users meet them.
HostError.__module__ = "foldfir"
ArgumentError.__module__ = "foldfir"


def error_for(identifier, message):
    """The exception for a failure the host reported: an ArgumentError for the plug-in's refusal
    of a call's arguments (an identifier of its table), a HostError for anything else."""
    kind = ArgumentError if identifier in _identifiers.IDENTIFIERS else HostError
    return kind(identifier, message)


# The plug-in's words for the coefficients, the block, the state and the write position, longest
# first where one contains another.
_PLUGIN_NAMES = (
    ("the coefficients (input 1)", 0),
    ("the input block (input 2)", 1),
    ("the state (input 3)", 2),
    ("tapIndex (input 4)", 3),
    ("the input block", 1),
)


# A count of one with a plural noun, as the plug-in writes it ("a state of 1 rows"); not a factor
# of a product ("5 x 1 elements" are five).
_ONE_OF_PLURAL = re.compile(r"(?<![0-9] x )\b1 (row|channel|sample|element|coefficient)s\b")


def _renamed(message, names):
    """The plug-in's message with names = (coefficients, block, state, tap) for its words."""
    for plugin_words, operand in _PLUGIN_NAMES:
        message = message.replace(plugin_words, names[operand])
    return _ONE_OF_PLURAL.sub(r"1 \1", message)


def _count(number, noun):
    return f"{number} {noun}" if number == 1 else f"{number} {noun}s"


def _samples_and_channels(shape, axis):
    """The axis (normalised), the samples and the channels of a block of this shape."""
    if not shape:
        return 0, 1, 1
    sample_axis = axis % len(shape)
    channels = math.prod(extent for k, extent in enumerate(shape) if k != sample_axis)
    return sample_axis, shape[sample_axis], channels


def _last_axis_fits(shape, sample_axis, state_elements, channels=None):
    """Whether a block of this shape, read with its samples along the last axis instead, would
    have the channels asked for (or channels that a state of state_elements could serve)."""
    if len(shape) < 2 or sample_axis == len(shape) - 1:
        return False
    last_axis_channels = math.prod(shape[:-1])
    if channels is not None:
        return last_axis_channels == channels
    return last_axis_channels > 0 and state_elements % last_axis_channels == 0


def _channels_first_hint(remedy):
    return (f" If the samples run along the last axis (channels first, the layout "
            f"scipy.signal.lfilter takes by default), {remedy}.")


def block_error(error, x, zi, axis):
    """An error of filter_block(b, x, zi=zi, axis=axis) in the caller's terms: the same class
    and identifier, the message in the call's names."""
    message = _renamed(error.message, ("b", "x", "zi", "tap"))
    if error.identifier == _identifiers.STATE_SIZE:
        shape = np.shape(x)
        sample_axis, samples, channels = _samples_and_channels(shape, axis)
        message += (f" x was read as {_count(samples, 'sample')} of {_count(channels, 'channel')},"
                    f" the samples along axis {sample_axis}.")
        if _last_axis_fits(shape, sample_axis, np.size(zi)):
            message += _channels_first_hint("pass axis=-1 (or x.T)")
        message += " zi=None starts from zeros of the right shape."
    elif error.identifier == _identifiers.STATE_TOO_SHORT:
        message += " zi=None starts a stream from N rows of zeros."
    elif error.identifier == _identifiers.TAP_INDEX_RANGE:
        message += " Pass each call's returned tap to the next call, with its zf."
    return type(error)(error.identifier, message)


def stream_error(error, block_shape, channels, channels_shape, axis):
    """An error of a StreamingFilter made for channels (as given, and as the shape of the channel
    axes) with the samples along axis, and of its block of block_shape when there is one, in the
    caller's terms: the same class and identifier, the message in the stream's names."""
    block = "the block" if block_shape is not None else "a block"
    message = _renamed(error.message, ("b", block, "the stream's state", "tap"))
    if error.identifier == _identifiers.STATE_SIZE and block_shape is not None:
        sample_axis, samples, block_channels = _samples_and_channels(block_shape, axis)
        message += (f" The stream was made for channels={channels!r}; the block has "
                    f"{_count(samples, 'sample')} of {_count(block_channels, 'channel')} along "
                    f"axis {sample_axis}.")
        if _last_axis_fits(block_shape, sample_axis, None, math.prod(channels_shape)):
            message += _channels_first_hint("make the stream with axis=-1")
    elif block_shape is None and error.identifier in (_identifiers.STATE_TOO_SHORT,
                                                      _identifiers.TAP_INDEX_RANGE):
        message += " (state_length must be at least 2 * (N // 2) - 1; by default it is N.)"
    elif block_shape is None and error.identifier == _identifiers.SIZE_TOO_LARGE:
        message += f" The stream was made for channels={channels!r}."
    return type(error)(error.identifier, message)
