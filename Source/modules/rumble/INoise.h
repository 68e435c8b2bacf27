#pragma once

#include "ParamInfo.h"

#include <juce_dsp/juce_dsp.h>

/** A noise generator the rumble engine can use as its source: mono, one sample at a time.

    Every generator draws from its own fixed seed, and the engine restarts it with hitStart() on
    each kick, so every kick gets the same noise. Parameters are set by slot index; paramInfo()
    names the parameter ID behind each slot so the engine can hand its settings over by name.
    prepare() runs on the message thread with audio stopped; every other call runs on the audio
    thread and must not allocate, lock or wait.
*/
class INoise
{
public:
    virtual ~INoise() = default;

    /** Takes spec.sampleRate (the only field used), derives the rate-dependent values, puts the
        generator back to its seed and clears the audio state. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** Clears the audio state; parameters and the generator's position stay. */
    virtual void reset() = 0;

    /** Puts the random generator back to its fixed seed. */
    virtual void reseed() = 0;

    /** Restarts the noise: reset(), then reseed(). Called on every kick. */
    virtual void hitStart()
    {
        reset();
        reseed();
    }

    /** Stores the value of parameter slot index (0..2); other indices are ignored. */
    virtual void setParam (int index, float value) = 0;

    /** Names parameter slot index: record 0 for a negative index, min (index, 3) otherwise;
        slot 3 is the empty record. */
    virtual const ParamInfo& paramInfo (int index) const = 0;

    /** A slow control value the engine uses to sweep the high cut (0 when the generator has
        none). */
    virtual float modulation() const = 0;

    /** Returns the next mono noise sample. */
    virtual float processSample() = 0;
};
