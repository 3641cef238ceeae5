#!/usr/bin/env python3
"""Writes the seed corpus of filterCallFuzzer into fuzz/corpus: one call per file, in the byte
layout the fuzz target's header describes. Run it again after changing that layout."""
import pathlib
import struct

REAL, COMPLEX, FLAG_WITHOUT_IMAG = 0, 1, 2
OTHER_CLASS = 0xE8 + 3  # int8, read as complex when the byte says so


def value(x):
    """One data value: eighths in -12..11.875 take one byte, anything else nine."""
    if isinstance(x, (int, float)) and -12 <= x < 12 and float(x * 8).is_integer():
        return bytes([0x60 + int(x * 8)])
    return bytes([0xF0]) + struct.pack("<d", float(x))


def special(index):
    """One of the fuzz target's special values: 0 +0.0, 1 -0.0, 2 inf, 3 -inf, 4 NaN, ..."""
    return bytes([0xC0 + index])


def call(n, m, channels, length_byte, *, inputs=0x00, outputs=0x03, channel_layout=0,
         state_layout=0, coeff_layout=0, tap_dims=0x00, kinds=(REAL,) * 4, tap=(0, 0), huge=(0,),
         data=b""):
    head = bytes([inputs, outputs, n, m, channels + 7 * channel_layout, length_byte,
                  state_layout, coeff_layout, tap_dims, *kinds, *tap, *huge])
    return head + data


def values(xs):
    return b"".join(value(x) for x in xs)


seeds = {
    # b = [1 2 3 2 1], x = [1 0 0 0 0 0 0]', zi = zeros(5, 1), tapIndex 0.
    "typical-real": call(5, 7, 1, 2, data=values([1, 2, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0] + [0] * 5)),
    # All complex, a 4x2x3 block and a 5x2x3 state, tapIndex 2.5.
    "complex-3d": call(6, 4, 6, 0, channel_layout=2, state_layout=3,
                       kinds=(COMPLEX, COMPLEX, COMPLEX, REAL), tap=(3, 2, 2),
                       data=values([0.5 * k - 3 for k in range(12)] +
                                   [(k % 7) - 3 for k in range(48)] +
                                   [0.25 * k for k in range(60)])),
    # Complex coefficients on a real block, a state with the complex flag but no imaginary data.
    "crc-flag-without-imag": call(9, 11, 2, 3, kinds=(COMPLEX, REAL, FLAG_WITHOUT_IMAG, REAL),
                                  tap=(1, 6),
                                  data=values([1, -1, 2, 0.5, 3, 0.5, 2, -1, 1] * 2 +
                                              list(range(-5, 6)) * 2 + [1] * 20)),
    # Real coefficients and block, complex state.
    "rrc": call(4, 13, 3, 1, kinds=(REAL, REAL, COMPLEX, REAL), tap=(0, 3),
                data=values([2, -3, -3, 2] + [k % 5 for k in range(39)] + [1, -1] * 12)),
    # Specials and raw doubles in the data, one coefficient, more samples than state rows.
    "specials-one-coefficient": call(1, 9, 2, 0, kinds=(REAL, COMPLEX, REAL, REAL), tap=(9, 60),
                                     data=special(8) + b"".join(special(k) for k in range(16)) +
                                     value(1e-310) + value(-7.25e200)),
    "tap-nan": call(5, 3, 1, 0, tap=(7, 0), data=values([1] * 5)),
    "tap-just-below-2pow31": call(1, 2, 1, 0, tap=(7, 8), data=values([3, 1, 2])),
    "state-too-short": call(7, 5, 1, 192 + 4, data=values([1] * 7)),
    "state-size-off": call(5, 6, 2, 0, state_layout=5, data=values([1] * 5)),
    "block-of-int8": call(5, 6, 2, 0, kinds=(REAL, OTHER_CLASS, REAL, REAL)),
    "three-inputs": call(5, 6, 2, 0, inputs=0xF3),
    "four-outputs": call(5, 6, 2, 0, outputs=0xF0),
    # A 0x65536x65536 block: 2pow32 channels, with a 0x0 state and with a 1x0 state.
    "empty-block-2pow32-channels": call(5, 0, 1, 0, huge=(0xF8, 0, 0)),
    "state-row-for-2pow32-channels": call(5, 0, 1, 0, huge=(0xF8, 0, 1)),
}

corpus = pathlib.Path(__file__).resolve().parent / "corpus"
corpus.mkdir(exist_ok=True)
for old in corpus.iterdir():
    old.unlink()
for name, data in seeds.items():
    (corpus / name).write_bytes(data)
print(f"{len(seeds)} seeds in {corpus}")
