/*
 * Implements a two-channel resonant low-pass in double precision. The resonant biquad clips its
 * output before feeding it back, then DC tracking removes the offset, and a fixed low-pass, a soft
 * saturator and the same low-pass again shape the result. prepare() must run before processing: it
 * sets the DC smoother and the fixed filter. processSample() redesigns the resonant section each
 * time it is called for channel 0.
 */
#include "DirtyFilter.h"

#include <cmath>

void DirtyFilter::prepare (double newSampleRate, int newNumChannels) noexcept
{
    sampleRate = newSampleRate;
    numChannels = juce::jlimit (1, 2, newNumChannels);
    // Scales the smoother inversely with the rate, so the DC tracker keeps the same time in
    // seconds at any rate.
    smoothing = 0.00069 / (sampleRate / 44100.0);

    // Fixed output low-pass near 15.5 kHz, with a touch of peaking (Q 0.935).
    const auto k = std::tan (juce::MathConstants<double>::pi * juce::jmin (0.49, 15500.0 / sampleRate));
    const auto q = 0.935;
    const auto d = 1.0 / (1.0 + k / q + k * k);
    post.b0 = k * k * d;
    post.b1 = 2.0 * k * k * d;
    post.b2 = k * k * d;
    post.a1 = 2.0 * (k * k - 1.0) * d;
    post.a2 = (1.0 - k / q + k * k) * d;

    clear();
}

void DirtyFilter::clear() noexcept
{
    for (auto& c : channels)
    {
        c.s1 = c.s2 = 0.0;
        c.post1[0] = c.post1[1] = 0.0;
        c.post2[0] = c.post2[1] = 0.0;
        c.dc = 0.0;
    }
}

void DirtyFilter::design (double highCut, double resonance) noexcept
{
    // Maps resonance 0.1 .. 10 onto r in 0 .. 1, and Q grows from 0.7071 to 12.7071 with r². For
    // example, resonance 5.05 gives r = 0.5 and Q = 3.7071.
    const auto r = juce::jlimit (0.0, 1.0, (resonance - 0.1) / 9.9);
    const auto w = juce::jlimit (1.0e-5, 0.49, highCut / sampleRate);
    const auto k = std::tan (juce::MathConstants<double>::pi * w);
    const auto q = 0.7071 + 12.0 * r * r;
    const auto m = 1.0 / (1.0 + k / q + k * k);

    auto& b = channels[0].resonant;
    b.b0 = k * k * m;
    b.b1 = 2.0 * k * k * m;
    b.b2 = k * k * m;
    b.a1 = 2.0 * (k * k - 1.0) * m;
    b.a2 = (1.0 - k / q + k * k) * m;

    // Channel 1 reuses channel 0's coefficients, so it must be processed after channel 0 within a
    // sample.
    for (int ch = 1; ch < numChannels; ++ch)
        channels[ch].resonant = b;
}

float DirtyFilter::processSample (int channel, float x, float highCut, float resonance) noexcept
{
    const auto ch = channel <= 0 ? 0 : 1;

    if (ch == 0)
        design (highCut, resonance);

    auto& c = channels[ch];
    const auto& b = c.resonant;

    // The clipped output is what feeds back, so the resonance saturates instead of ringing up.
    const auto e = juce::jlimit (-1.0, 1.0, (double) x);
    // Transposed direct form II, with the clipped output g, not v, written back into both states.
    const auto v = b.b0 * e + c.s1;
    const auto g = juce::jlimit (-1.0, 1.0, v);
    c.s1 = b.b1 * e - b.a1 * g + c.s2;
    c.s2 = b.b2 * e - b.a2 * g;

    c.dc = (1.0 - smoothing) * c.dc + smoothing * g;
    const auto h = g - c.dc;

    auto u = post.b0 * h + c.post1[0];
    c.post1[0] = post.b1 * h - post.a1 * u + c.post1[1];
    c.post1[1] = post.b2 * h - post.a2 * u;

    u = juce::jlimit (-1.0, 1.0, u);
    // A fifth-power soft limiter: an input of 1 comes out as 0.8232.
    u = u - 0.1768 * u * u * u * u * u;

    const auto y = post.b0 * u + c.post2[0];
    c.post2[0] = post.b1 * u - post.a1 * y + c.post2[1];
    c.post2[1] = post.b2 * u - post.a2 * y;

    return (float) y;
}
