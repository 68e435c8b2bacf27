/*
 * Implements AutoGain's measurement and gain. Per sample, addKick, addRumble and addDetector
 * accumulate two Loudness measures and the detector energy over a window whose length only addKick
 * counts. At each kick, measureAtTrigger turns the window into dB levels, forms the suggestion as
 * kick minus rumble, moves gainDb and starts a new window. beginBlock chooses the hold value or
 * the measured gain and sets the linear smoother's target, which nextGain steps once per sample.
 * prepare() must run first to design the filters and the level coefficient.
 */
#include "AutoGain.h"

#include <algorithm>
#include <cmath>

namespace
{
    float gainFromDb (float db) noexcept
    {
        // -100 dB and below gives an exact 0 instead of a tiny factor.
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    /** The first stage of the ITU-R BS.1770 K-weighting: +4 dB shelf around 1.7 kHz. */
    juce::dsp::IIR::Coefficients<float>::Ptr makeKShelf (double sampleRate)
    {
        // a is the square root of the +4 dB amplitude ratio, as the high-shelf biquad below needs.
        // beta is sqrt(a) sin(w) / Q with Q = 0.7072, and w is the shelf frequency in radians per
        // sample.
        const float a = std::sqrt (1.5849f);
        const float w = (float) (10568.129 / sampleRate);
        const float c = std::cos (w);
        const float beta = std::sqrt (a) * std::sin (w) / 0.7072f;

        const float b0 = a * ((a + 1.0f) + (a - 1.0f) * c + beta);
        const float b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c);
        const float b2 = a * ((a + 1.0f) + (a - 1.0f) * c - beta);
        const float a0 = (a + 1.0f) - (a - 1.0f) * c + beta;
        const float a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c);
        const float a2 = (a + 1.0f) - (a - 1.0f) * c - beta;

        // a0 is passed along with the other five coefficients instead of being divided out here.
        return new juce::dsp::IIR::Coefficients<float> (b0, b1, b2, a0, a1, a2);
    }
}

AutoGain::AutoGain()
{
    gainSmoother.setCurrentAndTargetValue (1.0f);
}

void AutoGain::prepare (double newSampleRate, float holdDb, bool on)
{
    sampleRate = newSampleRate;

    gainDb = std::clamp (holdDb, -24.0f, 24.0f);
    wasOn = on;
    gainSmoother.reset (sampleRate, 0.02);
    gainSmoother.setCurrentAndTargetValue (gainFromDb (gainDb));

    for (auto* l : { &kick, &rumble })
    {
        l->shelf.coefficients = makeKShelf (sampleRate);
        // The second K-weighting stage: a high-pass at 38.135 Hz with Q 0.5, run after the shelf.
        l->highPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, 38.135f, 0.5f);
        l->resetFilters();
        l->clearLevels();
    }

    // One-pole coefficient with a 50 ms time constant, which sets the span of the "loudest 50 ms"
    // peak.
    levelCoefficient = (float) (1.0 - std::exp (-1.0 / (0.05 * sampleRate)));
    clearWindow();
}

void AutoGain::reset() noexcept
{
    // The gain jumps to its target so that no glide carries over the reset.
    gainSmoother.setCurrentAndTargetValue (gainSmoother.getTargetValue());
    for (auto* l : { &kick, &rumble })
    {
        l->clearLevels();
        l->resetFilters();
    }

    clearWindow();
}

void AutoGain::clearWindow() noexcept
{
    kick.sum = rumble.sum = detectorSum = 0.0;
    kick.kSum = rumble.kSum = 0.0;
    sampleCount = 0;
}

float AutoGain::beginBlock (bool on, float holdDb) noexcept
{
    const float hold = std::clamp (holdDb, -24.0f, 24.0f);

    // A window never grows past a minute, so a long pause cannot dilute the next measurement forever.
    if (sampleCount > (uint32_t) (sampleRate * 60.0))
        clearWindow();

    float inUse = hold;

    // When off, the hold value is used and the on state is forgotten. Staying on uses the measured
    // gain. Switching on starts the gain from the hold value and marks the next measurement as
    // fresh.
    if (! on)
    {
        wasOn = false;
    }
    else if (wasOn)
    {
        inUse = gainDb;
    }
    else
    {
        gainDb = hold;
        fresh = true;
        clearWindow();
        wasOn = true;
        inUse = gainDb;
    }

    gainSmoother.setTargetValue (gainFromDb (inUse));
    return inUse;
}

bool AutoGain::isActive() const noexcept
{
    return gainSmoother.isSmoothing()
        || std::abs (gainSmoother.getCurrentValue() - 1.0f) > 0.000001f
        || std::abs (gainSmoother.getTargetValue() - 1.0f) > 0.000001f;
}

void AutoGain::restartMeasurement() noexcept
{
    fresh = true;
    clearWindow();
}

void AutoGain::addKick (float left, float right) noexcept
{
    // Only addKick counts samples, so the kick and rumble sums share the same n.
    kick.add (left, right, levelCoefficient);
    ++sampleCount;
}

void AutoGain::addRumble (float left, float right) noexcept
{
    rumble.add (left, right, levelCoefficient);
}

double AutoGain::powerToDb (double power) noexcept
{
    // The floor of 1e-12 gives -120 dB and keeps log10 away from zero.
    return 10.0 * std::log10 (std::max (1.0e-12, power));
}

double AutoGain::Loudness::db (int measure, double n) const noexcept
{
    switch (measure)
    {
        case beatEnergy:    return powerToDb (sum / n);
        case peakLoudness:  return powerToDb ((double) peak);
        default:            return powerToDb (kSum / n);
    }
}

void AutoGain::measureAtTrigger (int measure, bool on) noexcept
{
    // n is at least 1, so an empty window divides by 1 and reads as -120 dB.
    const double n = (double) std::max (sampleCount, (uint32_t) 1);
    measure = std::clamp (measure, 0, 2);

    double kickDb = kick.db (measure, n);
    const double rumbleDb = rumble.db (measure, n);

    if (kickDb < -60.0)
    {
        // A silent main input triggered from the sidechain: the sidechain stands in for the kick.
        const double detectorDb = powerToDb (detectorSum / n);

        if (detectorDb >= -60.0)
            kickDb = detectorDb;
    }

    const bool wasFresh = fresh;
    fresh = false;
    // clearWindow() leaves the peaks alone, so they are cleared here. The smoothed levels keep
    // running across kicks.
    kick.peak = rumble.peak = 0.0f;
    clearWindow();

    // A kick under -60 dB or rumble under -80 dB gives no new suggestion, but the window has
    // already been restarted.
    if (kickDb < -60.0 || rumbleDb < -80.0)
        return;

    // For example, a kick at -10 dB and rumble at -20 dB suggest +10 dB.
    suggestedDb = (float) std::clamp (kickDb - rumbleDb, -24.0, 24.0);

    if (! on)
        return;

    // A non-fresh measurement moves half-way when more than 0.5 dB away: from 0 towards +10 it
    // goes to 5, then 7.5. Within 0.5 dB the gain stays put.
    if (wasFresh)
        gainDb = suggestedDb;
    else if (std::abs (suggestedDb - gainDb) > 0.5f)
        gainDb = std::clamp (gainDb + (suggestedDb - gainDb) * 0.5f, -24.0f, 24.0f);
}
