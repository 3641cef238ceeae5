"""The calls the package hands to the core as they are, filter_block's common call and a stream's
block of float64 samples in the host's layout (float32 ones in single precision), against the
same calls made the general way: the same bits, shapes, dtypes, strides and errors; the calls that
only look common taken the general way; and coefficients remembered as mirrored checked again
once they change."""

import numpy as np
import pytest

import foldfir
from conftest import assert_same_bits

B5 = np.array([0.25, -1.5, 3.0, -1.5, 0.25])
B5_32 = B5.astype(np.float32)


def samples(shape, seed=0, order="C", dtype=np.float64):
    values = np.random.default_rng(seed).standard_normal(shape).astype(dtype)
    return np.asfortranarray(values) if order == "F" else values


class CountedHandle:
    """A plug-in's handle that counts the block calls it made with the arrays as they were: the
    core's filter() that did not answer None (it raised, or gave the outputs)."""

    def __init__(self, handle):
        self.handle = handle
        self.as_is = 0

    def filter(self, *operands):
        try:
            outputs = self.handle.filter(*operands)
        except foldfir.HostError:
            self.as_is += 1
            raise
        self.as_is += outputs is not None
        return outputs

    def __getattr__(self, name):
        return getattr(self.handle, name)


@pytest.fixture
def counted_plugin(plugin):
    counted = foldfir.Plugin(plugin.path)
    counted._handle = CountedHandle(counted._handle)
    yield counted
    counted.close()


@pytest.fixture
def converted(monkeypatch):
    """The number of blocks StreamingFilter.process has converted since the test began: the
    general way alone calls the package's numeric_array."""
    count = [0]
    general = foldfir.numeric_array

    def counted(value, name):
        count[0] += 1
        return general(value, name)

    monkeypatch.setattr(foldfir, "numeric_array", counted)
    return count


def outcome(call):
    """What a call returns, or the class and message of what it raises."""
    try:
        return call()
    except (TypeError, ValueError, foldfir.HostError) as error:
        return type(error), str(error)


def assert_same_outcome(actual, expected):
    if isinstance(expected, tuple) and isinstance(expected[0], type):
        assert actual == expected
        return
    for got, want, what in zip(actual, expected, ("y", "zf")):
        assert_same_bits(got, want, what)
        assert got.strides == want.strides, what
    assert type(actual[2]) is int and actual[2] == expected[2]


# Each: its name, filter_block's arguments and whether the call goes to the core as it is. The
# general way gets the same arguments with axis=np.int64(0), which no fast path takes.
BLOCK_CALLS = [
    ("vector", dict(b=B5, x=samples(7)), True),
    ("zeroD", dict(b=B5, x=np.array(0.75)), True),
    ("cMatrix", dict(b=B5, x=samples((6, 3)), zi=samples((5, 3), 1), tap=2), True),
    ("fortranMatrix", dict(b=B5, x=samples((6, 3), order="F"),
                           zi=samples((5, 3), 1, order="F"), tap=4), True),
    ("fortran3d", dict(b=B5, x=samples((4, 2, 3), order="F")), True),
    ("stateOfOtherDims", dict(b=B5, x=samples((4, 2, 3), order="F"),
                              zi=samples((5, 6), 1, order="F"), tap=1), True),
    ("ownStateOfNMinus1Rows", dict(b=B5, x=samples(3), zi=samples(4, 1), tap=3,
                                   zi_is_state=True), True),
    ("firstHalf", dict(b=np.array([1.0, 2.0, 3.0, 4.0]), x=samples(5), symmetric="first-half"),
     True),
    ("signedZeroMirror", dict(b=np.array([0.5, -0.0, 2.0, 0.0, 0.5]), x=samples(4)), True),
    ("listOfInts", dict(b=[1, 2, 3, 2, 1], x=samples(4)), True),
    ("rowOfCoefficients", dict(b=B5[None, :], x=samples(4)), True),
    ("stridedBlock", dict(b=B5, x=samples(14)[::2]), False),
    ("float32Block", dict(b=B5, x=samples(6).astype(np.float32)), False),
    ("cOrder3d", dict(b=B5, x=samples((4, 2, 3))), False),
    ("bigEndianState", dict(b=B5, x=samples(6), zi=samples(5, 1).astype(">f8")), False),
    ("stridedCoefficients", dict(b=np.repeat(B5, 2)[::2], x=samples(6)), False),
    ("complexBlock", dict(b=B5, x=samples(6) + 1j * samples(6, 1)), False),
    ("tapBeyondDoubles", dict(b=B5, x=samples(6), zi=np.zeros(5), tap=2**1100), False),
    ("tapOutOfRange", dict(b=B5, x=samples(6), zi=np.zeros(5), tap=5), True),
    ("stateOfOtherChannels", dict(b=B5, x=samples((6, 3)), zi=np.zeros((5, 2))), True),
    ("lfilterShapedState", dict(b=B5, x=samples(6), zi=np.zeros(4)), False),
    ("asymmetric", dict(b=np.array([1.0, 2.0, 3.0]), x=samples(6)), False),
    ("maskedBlock", dict(b=B5, x=np.ma.masked_array(samples(6))), False),
    # Single precision: every array float32, or the coefficients of another kind, which are
    # converted first; an array of the other precision makes the call go the general way.
    ("float32", dict(b=B5_32, x=samples(7, dtype=np.float32)), True),
    ("float32CMatrix", dict(b=B5_32, x=samples((6, 3), dtype=np.float32),
                            zi=samples((5, 3), 1, dtype=np.float32), tap=2), True),
    ("float32Fortran3dFromZeros", dict(b=B5_32, x=samples((4, 2, 3), order="F",
                                                          dtype=np.float32)), True),
    ("float32FirstHalf", dict(b=np.array([1.0, 2.0, 3.0, 4.0], np.float32),
                              x=samples(5, dtype=np.float32), symmetric="first-half"), True),
    ("float32BlockListOfFloats", dict(b=B5.tolist(), x=samples(5, dtype=np.float32)), True),
    ("float32BlockFloat64State", dict(b=B5_32, x=samples(6, dtype=np.float32),
                                      zi=samples(5, 1), tap=1), False),
    ("float64BlockFloat32Coefficients", dict(b=B5_32, x=samples(6)), False),
    ("float32AsymmetricInItsLastBit", dict(b=np.array([1.0, 2.0, np.nextafter(np.float32(1.0),
                                                                             np.float32(2.0))],
                                                      np.float32),
                                           x=samples(5, dtype=np.float32)), False),
    ("complex64Block", dict(b=B5_32, x=samples(6, dtype=np.complex64)), False),
    ("dtypeGiven", dict(b=B5, x=samples(6), dtype=np.float64), False),
]


@pytest.mark.parametrize("arguments, as_is", [(a, s) for _, a, s in BLOCK_CALLS],
                         ids=[name for name, _, _ in BLOCK_CALLS])
def test_a_block_call_as_it_is_gives_what_the_general_way_gives(arguments, as_is,
                                                                 counted_plugin, no_array_left):
    expected = outcome(lambda: foldfir.filter_block(**arguments, axis=np.int64(0),
                                                    plugin=counted_plugin))
    assert counted_plugin._handle.as_is == 0
    actual = outcome(lambda: foldfir.filter_block(**arguments, plugin=counted_plugin))
    assert counted_plugin._handle.as_is == as_is
    assert_same_outcome(actual, expected)


@pytest.mark.parametrize("dtype", [np.float64, np.float32], ids=["float64", "float32"])
def test_coefficients_changed_in_place_are_checked_again(dtype, plugin):
    b = np.array([1.0, 2.0, 3.0, 2.0, 1.0], dtype)
    x = samples(6, dtype=dtype)
    y, _, _ = foldfir.filter_block(b, x, plugin=plugin)
    b[0] = 1.5
    with pytest.raises(foldfir.ArgumentError, match="not symmetric"):
        foldfir.filter_block(b, x, plugin=plugin)
    # More mirrored vectors than are remembered, then b mirrored as at first again.
    for k in range(300):
        foldfir.filter_block(np.array([k, 1.0, k], dtype), x, plugin=plugin)
    b[0] = 1.0
    assert_same_bits(foldfir.filter_block(b, x, plugin=plugin)[0], y, "y")
    b[4] = 1.5
    with pytest.raises(foldfir.ArgumentError, match="not symmetric"):
        foldfir.filter_block(b, x, plugin=plugin)


F32 = np.float32

# Each: the stream's channels, its dtype and its blocks, the first of each pair given as it is (in
# the host's layout) and the second a list of the same values, which the general way converts.
STREAMS = [
    ("vector", (), None, [samples(5), samples(1, 1), np.array(0.5), samples(9, 2)]),
    ("matrix", 3, None, [samples((4, 3)), samples((2, 3), 1, order="F"), samples((1, 3), 2)]),
    ("channels2x3", (2, 3), None, [samples((3, 2, 3), order="F"), samples((2, 2, 3), 1)]),
    # A complex block makes the state complex: the real blocks after it come out complex.
    ("complexMidway", 2, None, [samples((3, 2)), samples((2, 2)) + 1j * samples((2, 2), 1),
                                samples((4, 2), 2), samples((1, 2), 3, order="F")]),
    ("float32Matrix", 3, F32, [samples((4, 3), dtype=F32), samples((2, 3), 1, "F", F32),
                               samples((1, 3), 2, dtype=F32)]),
    ("float32ComplexMidway", 2, F32, [samples((3, 2), dtype=F32),
                                      samples((2, 2), dtype=np.complex64),
                                      samples((4, 2), 2, dtype=F32)]),
]


@pytest.mark.parametrize("channels, dtype, blocks", [(c, d, b) for _, c, d, b in STREAMS],
                         ids=[name for name, _, _, _ in STREAMS])
def test_blocks_as_they_are_give_what_converted_blocks_give(channels, dtype, blocks, plugin,
                                                            no_array_left):
    as_is = foldfir.StreamingFilter(B5, channels=channels, dtype=dtype, plugin=plugin)
    general = foldfir.StreamingFilter(B5, channels=channels, dtype=dtype, plugin=plugin)
    for k, block in enumerate(blocks):
        expected = general.process(block.tolist())
        actual = as_is.process(block)
        assert_same_bits(actual, expected, f"block {k}")
        assert actual.strides == expected.strides, f"block {k}"
    assert_same_bits(as_is.state, general.state, "state")
    assert as_is.tap == general.tap


@pytest.mark.parametrize("block, dtype, as_is", [
    (samples((4, 3)), None, True),
    (samples((4, 3), order="F"), None, True),
    (samples((8, 3))[::2], None, False),
    (samples((4, 3)).astype(np.float32), None, False),
    (samples((0, 3)), None, False),
    (samples((4, 3), dtype=np.float32), np.float32, True),
    (samples((4, 3), order="F", dtype=np.float32), np.float32, True),
    (samples((8, 3), dtype=np.float32)[::2], np.float32, False),
    (samples((4, 3)), np.float32, False),
], ids=["cOrder", "fortranOrder", "strided", "float32", "empty", "float32InSingle",
        "float32FortranInSingle", "float32StridedInSingle", "float64InSingle"])
def test_which_blocks_a_stream_hands_over_as_they_are(block, dtype, as_is, plugin, converted):
    f = foldfir.StreamingFilter(B5, channels=3, dtype=dtype, plugin=plugin)
    f.process(block)
    assert (converted[0] == 0) == as_is
    assert f.process(block).dtype == (dtype or np.float64)
