#pragma once

#include <array>

/** Coefficient tables of the clipper's three rate-changing stages.

    Each table is a linear-phase low-pass at the higher rate of its stage, applied with unity
    DC gain by the interpolators (which double their input) and the decimators. The group delay
    of each table is its centre index: with the interpolator and decimator of a stage in series
    the delays add up to whole samples at the base rate (55, +5, +2).
*/
namespace ClipperFilterTables
{
    /** Base rate <-> 2x: 111 taps, symmetric about tap 55.

        Minimax (Parks-McClellan) design, designed offline with scipy.signal.remez (scipy 1.10,
        default grid density 16): 111 taps, passband 0..20/96 and stopband 0.25..0.5 of the 2x
        rate, both bands weighted equally, then rounded to single precision. At 48 kHz that is
        flat to 20 kHz (about +-0.001 dB) and at least 78 dB down from 24 kHz, so the images and
        aliases around the base Nyquist frequency are gone before the signal returns to the base
        rate. scripts/design_clipper_filter.py regenerates and checks these values.
    */
    inline constexpr std::array<float, 111> taps2x {
        -3.9819257e-05f, 8.510278e-05f, 9.541374e-05f, -6.2586594e-05f, -1.5830078e-04f, 5.4546184e-05f,
        2.6292147e-04f, 2.1960864e-06f, -3.8450246e-04f, -1.2237024e-04f, 5.064389e-04f, 3.2559267e-04f,
        -5.9745007e-04f, -6.230913e-04f, 6.1504723e-04f, 0.0010128745f, -5.079589e-04f, -0.0014735997f,
        2.2169431e-04f, 0.0019598748f, 2.9334304e-04f, -0.0023999414f, -0.0010715856f, 0.0026964804f,
        0.0021209687f, -0.0027314916f, -0.0034122595f, 0.0023752942f, 0.004869933f, -0.0014996493f,
        -0.0063660042f, -7.3717815e-06f, 0.007718724f, 0.0022240821f, -0.0086950585f, -0.005180561f,
        0.009016527f, 0.008845968f, -0.008365559f, -0.013122068f, 0.0063855313f, 0.017842872f,
        -0.0026632722f, -0.022782577f, -0.0033340943f, 0.027670622f, 0.012438554f, -0.03221269f,
        -0.026302736f, 0.036116574f, 0.049207076f, -0.039118912f, -0.09711173f, 0.041010376f,
        0.31525818f, 0.45834368f, 0.31525818f, 0.041010376f, -0.09711173f, -0.039118912f,
        0.049207076f, 0.036116574f, -0.026302736f, -0.03221269f, 0.012438554f, 0.027670622f,
        -0.0033340943f, -0.022782577f, -0.0026632722f, 0.017842872f, 0.0063855313f, -0.013122068f,
        -0.008365559f, 0.008845968f, 0.009016527f, -0.005180561f, -0.0086950585f, 0.0022240821f,
        0.007718724f, -7.3717815e-06f, -0.0063660042f, -0.0014996493f, 0.004869933f, 0.0023752942f,
        -0.0034122595f, -0.0027314916f, 0.0021209687f, 0.0026964804f, -0.0010715856f, -0.0023999414f,
        2.9334304e-04f, 0.0019598748f, 2.2169431e-04f, -0.0014735997f, -5.079589e-04f, 0.0010128745f,
        6.1504723e-04f, -6.230913e-04f, -5.9745007e-04f, 3.2559267e-04f, 5.064389e-04f, -1.2237024e-04f,
        -3.8450246e-04f, 2.1960864e-06f, 2.6292147e-04f, 5.4546184e-05f, -1.5830078e-04f, -6.2586594e-05f,
        9.541374e-05f, 8.510278e-05f, -3.9819257e-05f,
    };

    /** 2x <-> 4x: 21-tap half-band, symmetric about tap 10; every other tap is zero. */
    inline constexpr std::array<float, 21> taps4x {
        0.0f, 0.0011207351f, 0.0f, -0.0071090288f, 0.0f, 0.026192384f, 0.0f, -0.07794709f, 0.0f, 0.30776122f,
        0.5f,
        0.30776122f, 0.0f, -0.07794709f, 0.0f, 0.026192384f, 0.0f, -0.0071090288f, 0.0f, 0.0011207351f, 0.0f
    };

    /** 4x <-> 8x: 17-tap half-band, symmetric about tap 8; every other tap is zero. */
    inline constexpr std::array<float, 17> taps8x {
        0.0f, -0.0015997374f, 0.0f, 0.013711824f, 0.0f, -0.06280445f, 0.0f, 0.30069205f,
        0.5f,
        0.30069205f, 0.0f, -0.06280445f, 0.0f, 0.013711824f, 0.0f, -0.0015997374f, 0.0f
    };
}
