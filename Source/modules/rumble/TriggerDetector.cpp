/*
 * Detects kick onsets: prepare() turns the rate into the follower release, the average factor and
 * the hold-off, setThreshold() turns dB into trigger and rearm levels, and processSample() updates
 * follower and average before testing the fire and re-arm conditions.
 */
#include "TriggerDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
    float levelFromDb (float db) noexcept
    {
        // Anything at or below -100 dB counts as silence; e.g. -20 dB gives 0.1.
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    }
}

void TriggerDetector::prepare (double sampleRate) noexcept
{
    peakRelease = (float) std::exp (-1.0 / (0.03 * sampleRate));
    averageFactor = (float) (1.0 - std::exp (-1.0 / (0.15 * sampleRate)));
    holdOff = (int) (0.03 * sampleRate);
    reset();
}

void TriggerDetector::reset() noexcept
{
    peak = 0.0f;
    average = 0.0f;
    armed = true;
    holdOffCounter = holdOff + 1;
}

void TriggerDetector::setThreshold (float thresholdDb) noexcept
{
    if (juce::exactlyEqual (thresholdDb, cachedThreshold))
        return;

    cachedThreshold = thresholdDb;
    triggerLevel = levelFromDb (thresholdDb);
    rearmLevel = levelFromDb (thresholdDb - 10.0f);
}

bool TriggerDetector::processSample (float d) noexcept
{
    const float a = std::abs (d);
    peak = std::max (peak * peakRelease, a);
    average += (peak - average) * averageFactor;
    // The min caps the counter at holdOff + 1, so it cannot overflow during a long gap.
    holdOffCounter = std::min (holdOffCounter, holdOff) + 1;

    if (armed && peak > triggerLevel && peak > 2.0f * average && holdOffCounter > holdOff)
    {
        armed = false;
        holdOffCounter = 0;
        return true;
    }

    if (peak < rearmLevel || peak < 1.41f * average)
        armed = true;

    return false;
}
