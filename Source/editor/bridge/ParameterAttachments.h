#pragma once

#include "ParameterRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Binds every relay to the parameter of its ID, without an undo manager. On construction each
    attachment sends its parameter's value to the relay; from then on page edits reach the
    parameter wrapped in gestures, and parameter changes from any source reach the page.
*/
class ParameterAttachments
{
public:
    ParameterAttachments (ParameterRelays& relays, juce::AudioProcessorValueTreeState& state);

    /** Destroys the attachments last one first. */
    ~ParameterAttachments();

private:
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliders;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboBoxes;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterAttachments)
};
