/*
 * Runs the kick strip's per-block audio work. prepare() fixes the rate, channel count, part length
 * and DC-blocker pole, and sets the gain without a glide. process() cuts each piece into parts of
 * at most the prepared length. Each part is run through processPart: gain ramp, DC blocker,
 * meters, then the clipper. Ceiling and clip switch reach the clipper at the next part, while a
 * factor change is applied in setSettings at once.
 */
#include "ClipStage.h"

#include <cmath>

namespace
{
    constexpr double dcCornerHz = 8.0;
    constexpr float silentPeak = 1.0e-6f;
    constexpr float silentDb = -120.0f;
}

float ClipStage::gainForDb (float db) noexcept
{
    return std::pow (10.0f, juce::jlimit (-24.0f, 24.0f, db) / 20.0f);
}

void ClipStage::prepare (double newSampleRate, int newNumChannels, int maxPieceLength) noexcept
{
    // A rate that is not finite or not positive falls back to 48000, so the pole and the clipper
    // always get a usable rate.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    numChannels = juce::jmax (newNumChannels, 1);
    maxPiece = juce::jmax (maxPieceLength, 1);
    // One-pole coefficient e^(-2*pi*8/fs); at 48 kHz that is about 0.99895.
    dcPole = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * dcCornerHz / sampleRate);
    gain = gainForDb (settings.outputGainDb);
    reset();
}

void ClipStage::reset() noexcept
{
    if (sampleRate > 0.0)
    {
        // The clipper is given no more channels than it supports.
        clipper.prepare (sampleRate, juce::jmin (numChannels, OversampledClipper::maxChannels), settings.factor);
        applySettingsToClipper();
    }

    dcX1.fill (0.0f);
    dcY1.fill (0.0f);
}

void ClipStage::setSettings (const Settings& newSettings) noexcept
{
    const bool factorChanged = newSettings.factor != settings.factor;
    settings = newSettings;

    // Only a factor change is pushed here; a new ceiling or clip switch reaches the clipper when
    // the next part is processed.
    if (factorChanged && sampleRate > 0.0)
        applySettingsToClipper();
}

void ClipStage::applySettingsToClipper() noexcept
{
    clipper.setFactor (settings.factor);
    clipper.setTargets (settings.ceilingDb, settings.clipOn);
}

void ClipStage::process (juce::dsp::AudioBlock<float> piece) noexcept
{
    // At most two channels, matching the pointer array and the two-entry DC state.
    const int channels = juce::jmin ((int) piece.getNumChannels(), 2);
    const int length = (int) piece.getNumSamples();

    if (sampleRate <= 0.0 || channels == 0 || length == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // Starting at -120 and taking the maximum over parts makes the meters report the loudest part
    // of the whole piece.
    float maxInputDb = silentDb, maxOverDb = silentDb;

    // Example: length 1200 with maxPiece 512 gives parts of 512, 512 and 176.
    for (int start = 0; start < length; start += maxPiece)
    {
        const int n = juce::jmin (maxPiece, length - start);
        float* pointers[2] {};

        for (int c = 0; c < channels; ++c)
            pointers[c] = piece.getChannelPointer ((size_t) c) + start;

        processPart (pointers, channels, n);
        maxInputDb = juce::jmax (maxInputDb, inputDb);
        maxOverDb = juce::jmax (maxOverDb, overDb);
    }

    inputDb = maxInputDb;
    overDb = maxOverDb;
}

void ClipStage::processPart (float* const* channels, int channelCount, int n) noexcept
{
    // Output gain, ramped across the part.
    const float target = gainForDb (settings.outputGainDb);

    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= gain + (float) i * (target - gain) / (float) n;

    gain = target;

    // DC blocker.
    for (int c = 0; c < channelCount; ++c)
    {
        float x1 = dcX1[(size_t) c], y1 = dcY1[(size_t) c];

        for (int i = 0; i < n; ++i)
        {
            const float x = channels[c][i];
            // y = x - x[-1] + p*y[-1], a first-order high-pass with a zero at DC. The per-channel
            // state carries across parts and pieces.
            const float y = x - x1 + dcPole * y1;
            x1 = x;
            y1 = y;
            channels[c][i] = y;
        }

        dcX1[(size_t) c] = x1;
        dcY1[(size_t) c] = y1;
    }

    // Meters: what reaches the clipper, and how far it goes above the ceiling.
    float peak = 0.0f;

    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < n; ++i)
            peak = juce::jmax (peak, std::abs (channels[c][i]));

    // Peaks at or below 1e-6 report -120; others are floored at -100. Example: a peak of 0.5 gives
    // about -6.02 dB.
    inputDb = peak > silentPeak ? juce::jmax (20.0f * std::log10 (peak), -100.0f) : silentDb;
    // Measured after gain and DC blocking, before clipping. Input -3 with ceiling -6 gives 3 dB
    // over; it is negative when the peak stays under the ceiling.
    overDb = settings.clipOn ? inputDb - settings.ceilingDb : silentDb;

    applySettingsToClipper();
    clipper.process (channels, channelCount, n);
}
