#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A parameter the host is told it cannot automate; everything else is the base class's.

    Used for settings that belong to the session rather than to a performance (automatic-gain
    hold and measure, oversampling factor).
*/
template <typename Parameter>
class Setup : public Parameter
{
public:
    using Parameter::Parameter;

    bool isAutomatable() const override    { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Setup)
};
