#pragma once

#include <juce_core/juce_core.h>

/** Decides, sample by sample, when a kick starts.

    A peak follower (30 ms release) must rise above the threshold and above twice its own slow
    (150 ms) average; after a trigger the detector stays disarmed until the peak falls 10 dB
    below the threshold or close to the average, and two triggers are always more than 30 ms
    apart. A steady tone therefore triggers once, at its onset.
*/
class TriggerDetector
{
public:
    TriggerDetector() = default;

    /** Derives the follower factors and the hold-off from the rate, then resets. */
    void prepare (double sampleRate) noexcept;

    /** Zeroes the follower and the average and re-arms, so the next qualifying sample fires. */
    void reset() noexcept;

    /** Sets the threshold in dB; the levels are recomputed only when the value changes. */
    void setThreshold (float thresholdDb) noexcept;

    /** Feeds one detector sample; returns true when it fires a trigger. */
    bool processSample (float d) noexcept;

    float getTriggerLevel() const noexcept    { return triggerLevel; }
    float getRearmLevel() const noexcept      { return rearmLevel; }
    int getHoldOff() const noexcept           { return holdOff; }
    bool isArmed() const noexcept             { return armed; }

private:
    float peakRelease = 0.99930579f;   // exp (-1 / (0.03 * 48000))
    float averageFactor = 0.00013888f; // 1 - exp (-1 / (0.15 * 48000))
    int holdOff = 1440;

    float triggerLevel = 0.04f;
    float rearmLevel = 0.012f;
    float cachedThreshold = 1.0f;

    float peak = 0.0f;
    float average = 0.0f;
    bool armed = true;
    int holdOffCounter = 1000000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerDetector)
};
