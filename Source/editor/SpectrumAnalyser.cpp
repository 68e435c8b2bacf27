#include "SpectrumAnalyser.h"

#include <cmath>

SpectrumAnalyser::SpectrumAnalyser (const EngineTelemetry& t)
    : telemetry (t),
      workBuffer ((size_t) fftSize * 2, 0.0f)
{
    static_assert (fftSize == EngineTelemetry::analysisSize, "one frame is the whole analysis ring");
    lastSent.fill (-1.0f);
}

bool SpectrumAnalyser::process (double sampleRate)
{
    if (! enabled)
        return false;

    const auto count = telemetry.analysisCount.load (std::memory_order_acquire);

    // The count is free-running and wraps; only its first pass through 0..4095 means the ring
    // still holds samples that were never written.
    if (! ringFilled)
    {
        if (count < (uint32_t) fftSize)
            return false;

        ringFilled = true;
    }

    auto* data = workBuffer.data();
    float peak = 0.0f;

    for (uint32_t i = 0; i < (uint32_t) fftSize; ++i)
    {
        const float v = telemetry.analysisRing[(size_t) ((count + i) & (uint32_t) (fftSize - 1))].load (std::memory_order_relaxed);
        data[i] = v;
        peak = juce::jmax (peak, std::abs (v));
    }

    const bool silent = peak < silenceLevel;

    // One silent frame goes through so the page can draw the floor; the rest cost nothing.
    if (silent && previousFrameSilent)
        return false;

    std::fill (data + fftSize, data + 2 * fftSize, 0.0f);
    window.multiplyWithWindowingTable (data, (size_t) fftSize);
    fft.performFrequencyOnlyForwardTransform (data, false);
    ++framesComputed;

    Bands values;
    computeBands (data, sampleRate, values);
    previousFrameSilent = silent;

    return acceptIfMoved (values);
}

bool SpectrumAnalyser::acceptIfMoved (const Bands& values) noexcept
{
    bool moved = false;

    for (size_t i = 0; i < values.size() && ! moved; ++i)
        moved = ! (std::abs (values[i] - lastSent[i]) <= changeThreshold);

    if (moved)
        lastSent = values;

    return moved;
}

SpectrumAnalyser::BinRange SpectrumAnalyser::getBandBins (int band, double sampleRate) noexcept
{
    // The edges are worked out from single-precision logarithms so that every band keeps the
    // same bins whatever the platform's double-precision log returns.
    const double l0 = (double) std::log (20.0f);
    const double l1 = (double) std::log (800.0f);
    const double step = (l1 - l0) / (double) numBands;
    const double binsPerHz = (double) fftSize / juce::jmax (1.0, sampleRate);

    BinRange r;
    r.lo = juce::jmax (1, (int) std::floor (std::exp (l0 + band * step) * binsPerHz));
    r.hi = juce::jmin (fftSize / 2, juce::jmax (r.lo + 1, (int) std::ceil (std::exp (l0 + (band + 1) * step) * binsPerHz)));
    return r;
}

void SpectrumAnalyser::computeBands (const float* magnitudes, double sampleRate, Bands& values) noexcept
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto bins = getBandBins (band, sampleRate);
        float m = 0.0f;

        for (int k = bins.lo; k < bins.hi; ++k)
            m = juce::jmax (m, magnitudes[k]);

        // With the window normalised to a mean of 1, a sine of amplitude 0.5 on a bin reads 0 dB.
        const float x = m * (1.0f / (float) fftSize) * 4.0f;
        const float level = x > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (x)) : floorDb;
        values[(size_t) band] = juce::jlimit (0.0f, 1.0f, (level - floorDb) / -floorDb);
    }
}
