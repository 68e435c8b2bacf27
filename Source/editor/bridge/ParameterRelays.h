#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>
#include <vector>

/** The page's way to the parameters: one relay per page-visible parameter, named by its ID, and
    the receiver through which a page could report the parameter under the mouse.

    "rmb_trim" and "host_bypass" have no relay: no page control can move them.
*/
class ParameterRelays
{
public:
    /** Parameter IDs of the slider, combo-box and toggle relays, in the order they are built,
        handed to the web view and attached. */
    static const std::array<const char*, 31> sliderIds;
    static const std::array<const char*, 9> comboBoxIds;
    static const std::array<const char*, 2> toggleIds;

    ParameterRelays();

    /** Destroys the relays last one first, after the receiver. */
    ~ParameterRelays();

    /** The options with every relay (table order) and then the receiver added. */
    juce::WebBrowserComponent::Options addTo (const juce::WebBrowserComponent::Options& options);

    juce::WebSliderRelay& getSlider (size_t index)          { return *sliders[index]; }
    juce::WebComboBoxRelay& getComboBox (size_t index)      { return *comboBoxes[index]; }
    juce::WebToggleButtonRelay& getToggle (size_t index)    { return *toggles[index]; }

    /** The parameter the page last reported under the mouse; -1 when none. */
    int getControlParameterIndex() const    { return receiver.getControlParameterIndex(); }

private:
    std::vector<std::unique_ptr<juce::WebSliderRelay>> sliders;
    std::vector<std::unique_ptr<juce::WebComboBoxRelay>> comboBoxes;
    std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> toggles;
    juce::WebControlParameterIndexReceiver receiver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterRelays)
};
