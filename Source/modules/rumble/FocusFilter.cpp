/*
 * Implements a band filter made of two one-pole high-passes and two one-pole low-passes.
 * setFocus() derives both coefficients from the focus frequency and the order. It then computes
 * the chain's exact magnitude at the focus frequency and sets the output gain so the chain passes
 * 0.99 there.
 */
#include "FocusFilter.h"

#include <cmath>

void FocusFilter::setSampleRate (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;
}

void FocusFilter::setOrder (float newOrder) noexcept
{
    if (newOrder >= 1.0f && std::isfinite (newOrder))
        order = newOrder;
}

void FocusFilter::setFocus (float f) noexcept
{
    if (std::isnan (f))
        f = 80.0f;

    f = juce::jlimit (20.0f, 1000.0f, f);

    const auto twoPi = juce::MathConstants<float>::twoPi;
    const auto sr = (float) sampleRate;

    // With f = 80 and order 3, the high-passes sit at 26.7 Hz and the low-passes at 240 Hz. The
    // low corner is capped at 0.45 × rate.
    const float highCorner = f / order;
    const float lowCorner = std::min (0.45f * sr, order * f);

    hpCoeff = 1.0f - std::exp (-twoPi * highCorner / sr);
    lpCoeff = 1.0f - std::exp (-twoPi * lowCorner / sr);

    // Closed-form magnitude of the four sections at f, so the gain needs no measurement.
    const float w = twoPi * f / sr;
    const float cosW = std::cos (w), sinW = std::sin (w);

    const auto lowPassParts = [cosW, sinW] (float c, float& re, float& im)
    {
        // c / (1 - (1 - c) e^-jw), as a complex value
        const float a = 1.0f - c;
        const float dr = 1.0f - a * cosW;
        const float di = a * sinW;
        const float den = dr * dr + di * di;
        re = c * dr / den;
        im = -c * di / den;
    };

    float re = 0.0f, im = 0.0f;
    lowPassParts (lpCoeff, re, im);
    const float lowPassSquared = re * re + im * im;

    lowPassParts (hpCoeff, re, im);
    // process() forms each high-pass as x minus a one-pole low-pass, so its response is 1 minus
    // the low-pass response.
    const float hr = 1.0f - re, hi = -im;
    const float highPassSquared = hr * hr + hi * hi;

    // Each magnitude is squared again because every section appears twice. The 1e-12 floor keeps
    // the division finite.
    const float chainSquared = std::max (highPassSquared * highPassSquared * lowPassSquared * lowPassSquared, 1.0e-12f);
    gain = 0.99f / std::sqrt (chainSquared);
}

void FocusFilter::clear() noexcept
{
    hpState1 = hpState2 = lpState1 = lpState2 = 0.0f;
}
