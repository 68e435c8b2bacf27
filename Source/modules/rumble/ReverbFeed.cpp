/*
 * Sets up and restarts the chain that feeds each kick into the current reverb. prepare derives the
 * pre-delay length and the normaliser and side coefficients from the rate, then restarts. restart
 * clears the sound state but lets the source trim keep gliding, and reset also snaps the trim to
 * its target. trigger passes the kick to the gate and lowers the normaliser's held peak.
 */
#include "ReverbFeed.h"

ReverbFeed::ReverbFeed()
{
    widthSmoother.setCurrentAndTargetValue (0.0f);
    trimSmoother.setCurrentAndTargetValue (0.0f);
}

void ReverbFeed::prepare (double sampleRate)
{
    // 3 ms rounded to whole samples, at least 1; at 48 kHz, 0.003 × 48000 = 144, the header
    // default.
    preDelaySamples = std::max (1, (int) std::lround (0.003 * sampleRate));
    preDelay.allocate (std::max (preDelaySamples + 2, 4));

    // One-pole coefficient for a 1 ms time constant; at 48 kHz, 1 − e^(−1/48) ≈ 0.0206.
    normaliserCoefficient = (float) (1.0 - std::exp (-1.0 / (0.001 * sampleRate)));

    // One corner at 150 Hz, shared by all four cascaded side sections.
    const auto sideCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 150.0 / sampleRate));

    for (auto& section : sideHighPass)
        section.coefficient = sideCoefficient;

    widthSmoother.reset (sampleRate, 0.02);
    // Width restarts at mono after every prepare, so the next setWidth glides up from 0.
    widthSmoother.setCurrentAndTargetValue (0.0f);
    trimSmoother.reset (sampleRate, 0.02);

    gate.prepare (sampleRate);
    restart();
}

void ReverbFeed::restart() noexcept
{
    normaliserPeak = 0.41f;
    normaliserTarget = 1.0f;
    normaliserGain = 1.0f;
    preDelay.clear();

    for (auto& section : sideHighPass)
        section.state = 0.0f;

    gate.reset();
}

void ReverbFeed::reset() noexcept
{
    restart();
    trimSmoother.setCurrentAndTargetValue (trimSmoother.getTargetValue());
}

void ReverbFeed::trigger() noexcept
{
    gate.trigger();
    // With the held peak far below 0.41, the new kick's own peak sets the target; at 0.05 alone
    // the target would be 0.41 / 0.05 = 8.2.
    normaliserPeak = 0.05f;
}

float ReverbFeed::sourceTrimFactor (bool noise, int choice) noexcept
{
    static constexpr float verbDb[] = { -1.8f, -1.9f, 0.0f };      // Modal, Wall, Bloom
    static constexpr float noiseDb[] = { 0.0f, -1.2f, -0.9f };     // Classic, Grit, Rubble

    // Choices outside 0..2 use the nearest row.
    const auto index = (size_t) std::clamp (choice, 0, 2);
    const float db = noise ? noiseDb[index] : verbDb[index];
    return juce::exactlyEqual (db, 0.0f) ? 1.0f : std::pow (10.0f, db / 20.0f);
}
