#pragma once

#include <juce_core/juce_core.h>

/** Band filter centred on the Focus frequency, used at a reverb's input and in its feedback.

    Two one-pole high-passes at focus / order followed by two one-pole low-passes at
    order x focus, scaled so the whole chain passes 0.99 at the focus frequency itself. That
    fixed 0.99 is what lets the reverbs set a loop's decay by its delay gain alone.
*/
class FocusFilter
{
public:
    FocusFilter() = default;

    /** Sets the rate the coefficients are designed for; takes effect at the next setFocus(). */
    void setSampleRate (double newSampleRate) noexcept;

    /** Sets the band's width (corner ratio); the reverbs use 3 in feedback and 4 at the input.
        Takes effect at the next setFocus().
    */
    void setOrder (float newOrder) noexcept;

    /** Redesigns the band around f (clamped to 20..1000 Hz). Safe on the audio thread. */
    void setFocus (float f) noexcept;

    /** Filters one sample. */
    float process (float x) noexcept
    {
        hpState1 += hpCoeff * (x - hpState1);
        x -= hpState1;
        hpState2 += hpCoeff * (x - hpState2);
        x -= hpState2;
        lpState1 += lpCoeff * (x - lpState1);
        x = lpState1;
        lpState2 += lpCoeff * (x - lpState2);
        x = lpState2;
        return x * gain;
    }

    /** Zeroes the four section states. */
    void clear() noexcept;

    /** Coefficient shared by both high-pass sections. */
    float getHighPassCoefficient() const noexcept  { return hpCoeff; }
    /** Coefficient shared by both low-pass sections. */
    float getLowPassCoefficient() const noexcept   { return lpCoeff; }
    /** Output gain that makes the chain pass 0.99 at the focus frequency. */
    float getGain() const noexcept                 { return gain; }

private:
    double sampleRate = 48000.0;
    float hpCoeff = 0.1f, lpCoeff = 0.1f;
    float hpState1 = 0.0f, hpState2 = 0.0f, lpState1 = 0.0f, lpState2 = 0.0f;
    float gain = 1.0f;
    float order = 3.0f;

    JUCE_LEAK_DETECTOR (FocusFilter)
};
