"""foldfir.HostError, and the plug-in's messages put in the terms of the Python interface.

The plug-in names its operands as the host passes them ("the state (input 3)"); a Python caller
passed ``zi`` or made a stream. The identifier stays the plug-in's, the message gets the caller's
names and, where the arguments show a likely cause, a hint.
"""

import math

import numpy as np


class HostError(RuntimeError):
    """A failure the stand-in host reported: a plug-in call that ended with an error, or a host
    operation (loading a plug-in, making an array) that failed.

    ``identifier`` is the host's identifier (``"foldfir:..."`` for the plug-in's own checks,
    ``"standin:..."`` for the host's) and ``message`` its text.
    """

    def __init__(self, identifier, message):
        super().__init__(f"{identifier}: {message}")
        self.identifier = identifier
        self.message = message


# Shown as foldfir.HostError, where users meet it.
HostError.__module__ = "foldfir"

# The plug-in's words for the coefficients, the block, the state and the write position, longest
# first where one contains another.
_PLUGIN_NAMES = (
    ("the coefficients (input 1)", 0),
    ("the input block (input 2)", 1),
    ("the state (input 3)", 2),
    ("tapIndex (input 4)", 3),
    ("the input block", 1),
)
_PLUGIN_STATE_FOR_CHANNELS = "the state needed for the input block's channels"


def _renamed(message, names):
    """The plug-in's message with names = (coefficients, block, state, tap) for its words."""
    message = message.replace(_PLUGIN_STATE_FOR_CHANNELS,
                              f"the state that {names[1]}'s channels need")
    for plugin_words, operand in _PLUGIN_NAMES:
        message = message.replace(plugin_words, names[operand])
    return message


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
    """A HostError of filter_block(b, x, zi, tap, axis=axis) in the caller's terms."""
    message = _renamed(error.message, ("b", "x", "zi", "tap"))
    if error.identifier == "foldfir:stateSize":
        shape = np.shape(x)
        sample_axis, samples, channels = _samples_and_channels(shape, axis)
        message += (f" x was read as {samples} samples of {channels} channels, the samples along "
                    f"axis {sample_axis}.")
        if _last_axis_fits(shape, sample_axis, np.size(zi)):
            message += _channels_first_hint("pass axis=-1 (or x.T)")
        message += " zi=None starts from zeros of the right shape."
    elif error.identifier == "foldfir:stateTooShort":
        message += " zi=None starts a stream from N rows of zeros."
    elif error.identifier == "foldfir:tapIndexRange":
        message += " Pass each call's returned tap to the next call, with its zf."
    return HostError(error.identifier, message)


def stream_error(error, block_shape, channels, channels_shape, axis):
    """A HostError of a StreamingFilter made for channels (as given, and as the shape of the
    channel axes) with the samples along axis, and of its block of block_shape when there is one,
    in the caller's terms."""
    message = _renamed(error.message, ("b", "the block", "the stream's state", "tap"))
    if error.identifier == "foldfir:stateSize" and block_shape is not None:
        sample_axis, samples, block_channels = _samples_and_channels(block_shape, axis)
        message += (f" The stream was made for channels={channels!r}; the block has {samples} "
                    f"samples of {block_channels} channels along axis {sample_axis}.")
        if _last_axis_fits(block_shape, sample_axis, None, math.prod(channels_shape)):
            message += _channels_first_hint("make the stream with axis=-1")
    elif block_shape is None and error.identifier in ("foldfir:stateTooShort",
                                                      "foldfir:tapIndexRange"):
        message += " (state_length must be at least 2 * (N // 2) - 1; by default it is N.)"
    return HostError(error.identifier, message)
