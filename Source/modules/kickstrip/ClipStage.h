#pragma once

#include "OversampledClipper.h"

#include <juce_dsp/juce_dsp.h>

/** The kick strip's audio work on pieces of a block: output gain ramped across each piece, an
    8 Hz DC blocker, input and over-ceiling meters, then the oversampled clipper.
*/
class ClipStage
{
public:
    /** What the strip asks of the stage for the next piece. */
    struct Settings
    {
        float outputGainDb = 0.0f;   ///< clamped to +-24 dB when used
        float ceilingDb = 0.0f;
        bool clipOn = true;
        int factor = 8;              ///< 1, 2, 4 or 8; anything else counts as 8
    };

    ClipStage() = default;

    /** Sizes the stage for a rate, a channel count (at most two are processed) and the longest
        piece it will be given, clears it and takes the present settings without gliding. */
    void prepare (double sampleRate, int numChannels, int maxPieceLength) noexcept;

    /** Clears the filters, dry rings and DC blocker, keeping the gain and the meters. Does
        nothing to the clipper before the first prepare(). */
    void reset() noexcept;

    /** Takes new settings; a different factor switches the clipper at once. */
    void setSettings (const Settings& newSettings) noexcept;

    /** The settings last given. */
    const Settings& getSettings() const noexcept    { return settings; }

    /** Processes a piece in place (up to two channels), in parts of at most the prepared length;
        the output gain ramps from its previous value to the new one across each part. */
    void process (juce::dsp::AudioBlock<float> piece) noexcept;

    /** Peak level of the last processed piece in dB (-120 for silence). */
    float getInputDb() const noexcept    { return inputDb; }

    /** How far the last piece went above the ceiling in dB (-120 while clipping is off). */
    float getOverDb() const noexcept     { return overDb; }

    /** The clipper's latency for the factor in use; safe to call from any thread. */
    int getLatencySamples() const noexcept    { return clipper.getLatencySamples(); }

    /** The clipper, for inspection. */
    const OversampledClipper& getClipper() const noexcept    { return clipper; }

private:
    void applySettingsToClipper() noexcept;
    void processPart (float* const* channels, int numChannels, int numSamples) noexcept;
    static float gainForDb (float db) noexcept;

    Settings settings;
    double sampleRate = 0.0;
    int numChannels = 2;
    int maxPiece = 512;
    float inputDb = -120.0f, overDb = -120.0f;
    float gain = 1.0f;
    float dcPole = 0.0f;
    std::array<float, 2> dcX1 {}, dcY1 {};
    OversampledClipper clipper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipStage)
};
