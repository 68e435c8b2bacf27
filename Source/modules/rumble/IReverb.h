#pragma once

#include "ParamInfo.h"

#include <juce_dsp/juce_dsp.h>

/** A reverb the rumble engine can feed with the kick: mono in, stereo out, one sample at a time.

    Parameters are set by slot index; paramInfo() names the parameter ID behind each slot so the
    engine can hand its settings over by name. prepare() is the only call that may allocate; every
    other call is made on the audio thread and must not allocate, lock or wait.
*/
class IReverb
{
public:
    virtual ~IReverb() = default;

    /** Sizes every delay line for spec.sampleRate (the only field used), designs the filters,
        sets the coefficients at once and clears the audio state.
    */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** Clears every tail and filter state and sets the coefficients at once; parameters stay. */
    virtual void reset() = 0;

    /** Stores the value of parameter slot index (0..2); other indices are ignored. */
    virtual void setParam (int index, float value) = 0;

    /** Names parameter slot index: record 0 for a negative index, min (index, 3) otherwise;
        slot 3 is the empty record.
    */
    virtual const ParamInfo& paramInfo (int index) const = 0;

    /** Processes one mono input sample into one stereo output sample. */
    virtual void processSample (float in, float& outL, float& outR) = 0;
};
