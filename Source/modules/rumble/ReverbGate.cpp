/*
 * Runs the gate's five-state machine. trigger and envelopeEnded only change the state. step,
 * called once per sample, moves the gain by the 3 ms or 20 ms ramp and reports when the reverb
 * must be reset: at the first attack step after idle, or when a duck or release reaches zero.
 */
#include "ReverbGate.h"

void ReverbGate::prepare (double sampleRate) noexcept
{
    // At 48 kHz the attack step is 1/144 per sample and the release step is 1/960.
    attackStep = (float) (1.0 / (0.003 * sampleRate));
    releaseStep = (float) (1.0 / (0.02 * sampleRate));
    reset();
}

void ReverbGate::reset() noexcept
{
    state = idle;
    gain = 0.0f;
    fresh = false;
}

void ReverbGate::trigger() noexcept
{
    if (state == idle)
    {
        // fresh makes the first attack step request a reverb reset.
        fresh = true;
        gain = 0.0f;
        state = attack;
    }
    else
    {
        // A kick during attack, open, duck or release ducks from the current gain; the duck then
        // re-enters attack with a reset.
        state = duck;
    }
}

void ReverbGate::envelopeEnded() noexcept
{
    if (state == attack || state == open)
        state = release;
}

bool ReverbGate::step() noexcept
{
    bool resetReverb = false;

    switch (state)
    {
        case idle:
            gain = 0.0f;
            break;

        case attack:
            if (fresh)
            {
                fresh = false;
                resetReverb = true;
            }

            gain += attackStep;

            if (gain >= 1.0f)
            {
                gain = 1.0f;
                state = open;
            }
            break;

        case open:
            gain = 1.0f;
            break;

        case duck:
            gain -= attackStep;

            if (gain <= 0.0f)
            {
                gain = 0.0f;
                state = attack;
                resetReverb = true;
            }
            break;

        case release:
            gain -= releaseStep;

            if (gain <= 0.0f)
            {
                gain = 0.0f;
                state = idle;
                resetReverb = true;
            }
            break;
    }

    return resetReverb;
}
