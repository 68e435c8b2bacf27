#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>

/** Keeps the rumble at the loudness of the kick.

    Between two kicks it measures the kick (after the kick trim) and the rumble (after the
    filters and the envelope amplitude, before the rumble level) as mean energy, as the
    loudest 50 ms, or K-weighted. At every kick the difference becomes the suggestion, and
    while automatic gain is on the gain moves half-way towards it (or jumps there after a
    restart). While it is off the gain stays at the hold value.
*/
class AutoGain
{
public:
    enum Measure
    {
        beatEnergy = 0,
        peakLoudness = 1,
        kLoudness = 2
    };

    AutoGain();

    /** Designs the K-weighting, starts the gain at the hold value and clears the window. */
    void prepare (double sampleRate, float holdDb, bool on);

    /** Clears the window, the short-term levels and the filters; the gain jumps to its target.
        The gain in dB, the suggestion and the on/off memory stay.
    */
    void reset() noexcept;

    /** Once per block before the samples: picks the gain in use (returned, in dB) from the
        on switch and the hold value, and sets the gain smoother's target.
    */
    float beginBlock (bool on, float holdDb) noexcept;

    /** True while the gain differs from unity or is still gliding; otherwise the rumble passes
        without the gain stage.
    */
    bool isActive() const noexcept;

    /** Next linear gain factor of the smoother. */
    float nextGain() noexcept    { return gainSmoother.getNextValue(); }

    /** The next valid measurement jumps straight to its difference (new source). */
    void restartMeasurement() noexcept;

    /** A kick: evaluates the window that just ended, then starts a new one. */
    void measureAtTrigger (int measure, bool on) noexcept;

    /** Adds one trigger detector sample (stands in for a silent kick). */
    void addDetector (float d) noexcept    { detectorSum += (double) d * (double) d; }

    /** Adds one dry-kick sample pair and counts the sample. */
    void addKick (float left, float right) noexcept;

    /** Adds one rumble sample pair (already counted by addKick). */
    void addRumble (float left, float right) noexcept;

    float getGainDb() const noexcept         { return gainDb; }
    float getSuggestedDb() const noexcept    { return suggestedDb; }
    uint32_t getSampleCount() const noexcept { return sampleCount; }

    /** Power to decibels as the meters show it: 10 log10 (max (1e-12, power)). */
    static double powerToDb (double power) noexcept;

private:
    using Filter = juce::dsp::IIR::Filter<float>;

    /** One signal's measurements over the window: smoothed energy and its peak (the loudest
        50 ms), mean energy, and mean K-weighted energy. */
    struct Loudness
    {
        Filter shelf, highPass;
        float level = 0.0f, peak = 0.0f;
        double sum = 0.0, kSum = 0.0;

        void add (float left, float right, float smoothing) noexcept
        {
            const float e = (left * left + right * right) * 0.5f;
            level += (e - level) * smoothing;
            peak = std::max (peak, level);
            sum += (double) e;

            const float k = highPass.processSample (shelf.processSample ((left + right) * 0.5f));
            kSum += (double) k * (double) k;
        }

        /** The measure's level in dB over n samples. */
        double db (int measure, double n) const noexcept;

        void clearLevels() noexcept     { level = peak = 0.0f; }
        void resetFilters() noexcept    { shelf.reset(); highPass.reset(); }
    };

    void clearWindow() noexcept;

    double sampleRate = 48000.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother;

    float gainDb = 0.0f;
    float suggestedDb = 0.0f;
    bool wasOn = false;
    bool fresh = false;

    float levelCoefficient = 0.0f;
    Loudness kick, rumble;
    double detectorSum = 0.0;
    uint32_t sampleCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGain)
};
