/*
 * Binds each relay to the layout parameter of the same ID, pairing them by table position in three
 * lists, one per control kind, and tears the attachments down in the reverse of the order they
 * were built.
 */
#include "ParameterAttachments.h"

// state.getParameter is dereferenced as it comes, so every ID in the three tables must name a
// parameter of the layout; index i joins the relay and parameter built from the same table row.
ParameterAttachments::ParameterAttachments (ParameterRelays& relays, juce::AudioProcessorValueTreeState& state)
{
    // Every relay ID names a parameter of the layout; a test holds the two tables together.
    for (size_t i = 0; i < ParameterRelays::sliderIds.size(); ++i)
        sliders.push_back (std::make_unique<juce::WebSliderParameterAttachment> (*state.getParameter (ParameterRelays::sliderIds[i]),
                                                                                 relays.getSlider (i), nullptr));

    for (size_t i = 0; i < ParameterRelays::comboBoxIds.size(); ++i)
        comboBoxes.push_back (std::make_unique<juce::WebComboBoxParameterAttachment> (*state.getParameter (ParameterRelays::comboBoxIds[i]),
                                                                                      relays.getComboBox (i), nullptr));

    for (size_t i = 0; i < ParameterRelays::toggleIds.size(); ++i)
        toggles.push_back (std::make_unique<juce::WebToggleButtonParameterAttachment> (*state.getParameter (ParameterRelays::toggleIds[i]),
                                                                                       relays.getToggle (i), nullptr));
}

// Popping from the back fixes the order inside each list too: the last attachment built is the
// first destroyed.
ParameterAttachments::~ParameterAttachments()
{
    while (! toggles.empty())       toggles.pop_back();
    while (! comboBoxes.empty())    comboBoxes.pop_back();
    while (! sliders.empty())       sliders.pop_back();
}
