#!/usr/bin/env python3
"""Designs the 111-tap low-pass of the clipper's base-rate <-> 2x stage and prints it as C++.

The taps are embedded in Source/modules/kickstrip/ClipperFilterTables.h; the build does not run
this script. Run it with Debian's python3-scipy (1.10):  /usr/bin/python3 scripts/design_clipper_filter.py

Design: Parks-McClellan (scipy.signal.remez, default grid density 16), 111 taps, passband
0..20/96 and stopband 0.25..0.5 of the 2x rate, equal weights. Stored as single precision.
"""
import numpy as np
from scipy.signal import remez, freqz

NUM_TAPS = 111

h = remez (NUM_TAPS, [0.0, 20.0 / 96.0, 0.25, 0.5], [1.0, 0.0], weight=[1.0, 1.0], fs=1.0, grid_density=16)
taps = h.astype (np.float32)

# Reference values the stored table must reproduce.
reference = { 55: 0.45834368, 54: 0.31525818, 53: 0.041010376, 52: -0.09711173, 51: -0.039118912,
              50: 0.049207076, 1: 8.510278e-05, 0: -3.9819257e-05 }

assert np.array_equal (taps, taps[::-1]), "table must be symmetric"

for k, v in reference.items():
    assert abs (taps[k] - v) < 1e-7 and abs (taps[NUM_TAPS - 1 - k] - v) < 1e-7, (k, taps[k], v)

w, H = freqz (taps.astype (np.float64), worN=16384, fs=1.0)
mag = np.abs (H)
ripple = max (np.max (np.abs (mag[w <= 20.0 / 96.0] - 1.0)), np.max (mag[w >= 0.25]))

def fmt (v):
    s = np.format_float_positional (v, unique=True, trim="-") if abs (v) >= 1e-3 else np.format_float_scientific (v, unique=True, trim="-")
    return s + "f"

print ("// even taps sum %.7f, odd taps sum %.7f, worst ripple %.3g (%.1f dB)"
       % (taps[0::2].sum(), taps[1::2].sum(), ripple, 20 * np.log10 (ripple)))

for row in range (0, NUM_TAPS, 6):
    print ("        " + ", ".join (fmt (t) for t in taps[row:row + 6]) + ",")
