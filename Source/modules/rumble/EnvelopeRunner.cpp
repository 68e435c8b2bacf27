/*
 * Drives a ModEnvelope once per kick. trigger() publishes the per-bin input peaks gathered over
 * the last cycle and restarts the phase at 0. step() reads the envelope, records the input peak in
 * the current phase bin and advances until the phase reaches 1.
 */
#include "EnvelopeRunner.h"

#include <algorithm>

void EnvelopeRunner::stop() noexcept
{
    phase = 1.0f;
    running = false;
}

void EnvelopeRunner::clearSilhouette() noexcept
{
    silhouette.fill (0.0f);
}

void EnvelopeRunner::trigger() noexcept
{
    for (size_t i = 0; i < silhouette.size(); ++i)
    {
        // Copies each bin into the shared wave and clears it for the next cycle. The count bump
        // then tells readers a new wave is ready.
        envelope.wave[i].store (silhouette[i]);
        silhouette[i] = 0.0f;
    }

    envelope.waveCount.fetch_add (1);
    phase = 0.0f;
    running = true;
}

float EnvelopeRunner::step (float inputMagnitude, float increment, bool& ended) noexcept
{
    ended = false;

    if (! running)
        return 0.0f;

    const float value = envelope.valueAt (phase);

    // Maps the phase to a bin: with 128 bins, phase 0.5 lands in bin 64.
    const int bin = std::clamp ((int) (phase * (float) ModEnvelope::waveBins), 0, ModEnvelope::waveBins - 1);
    silhouette[(size_t) bin] = std::max (silhouette[(size_t) bin], inputMagnitude);

    phase += increment;

    if (phase >= 1.0f)
    {
        phase = 1.0f;
        running = false;
        ended = true;
    }

    return value;
}

double EnvelopeRunner::beatsForDivision (int index) noexcept
{
    static constexpr double beats[] = { 4.0, 2.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25 };
    return beats[std::clamp (index, 0, 6)];
}

float EnvelopeRunner::incrementFor (double beats, double bpm, double sampleRate) noexcept
{
    // One beat at 120 BPM lasts 500 ms, which is 24000 samples at 48 kHz, so the increment is
    // 1/24000. Tempos below 20 BPM count as 20.
    const double ms = beats * 60000.0 / std::max (bpm, 20.0);
    const double samples = std::max ((double) (float) ms * 0.001 * sampleRate, 1.0);
    return (float) (1.0 / samples);
}
