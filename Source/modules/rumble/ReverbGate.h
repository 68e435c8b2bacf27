#pragma once

#include <juce_core/juce_core.h>

/** The gate around the reverb tail: opens in 3 ms on a kick, closes in 20 ms when the rumble
    envelope ends, and ducks to silence in 3 ms when a new kick arrives while it is open.

    Each time the gate passes through silence (first opening, end of a duck, end of the
    release) it asks its owner to reset the reverb, so no tail of one kick reaches the next.
*/
class ReverbGate
{
public:
    enum State
    {
        idle = 0,
        attack = 1,
        open = 2,
        duck = 3,
        release = 4
    };

    ReverbGate() = default;

    /** Sets the 3 ms and 20 ms ramp steps for the rate, then resets. */
    void prepare (double sampleRate) noexcept;

    /** Closed, at gain 0. */
    void reset() noexcept;

    /** A kick: from idle starts the attack, from any other state ducks first. */
    void trigger() noexcept;

    /** The rumble envelope finished its cycle: an opening or open gate starts its release. */
    void envelopeEnded() noexcept;

    /** Advances the gain by one sample; returns true when the reverb must be reset before it
        runs for this sample.
    */
    bool step() noexcept;

    State getState() const noexcept    { return state; }
    float getGain() const noexcept     { return gain; }

private:
    State state = idle;
    float gain = 0.0f;
    float attackStep = 0.01f;
    float releaseStep = 0.001f;
    bool fresh = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbGate)
};
