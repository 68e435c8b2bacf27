/*
 * Holds the three ID tables and builds one relay per ID in table order; the attachments reach
 * these relays by the same positions, so a row moved in a table moves both sides together. addTo
 * then hands every relay, and last the receiver, to the web view options.
 */
#include "ParameterRelays.h"

#include "ParamID.h"

// The array sizes are fixed in the header declarations, so adding an ID here means changing the
// count there as well.
const std::array<const char*, 31> ParameterRelays::sliderIds {
    ParamID::envThresh, ParamID::rmbSize, ParamID::rmbMix, ParamID::rmbMotion, ParamID::vbFocus,
    ParamID::rmbWidth, ParamID::fltCutoff, ParamID::fltRes, ParamID::fltLoCut, ParamID::fltLoRes,
    ParamID::fltDrive, ParamID::mixLvl, ParamID::kickClipCeil, ParamID::kickOut, ParamID::nzMove,
    ParamID::nzGrain, ParamID::nzCrunch, ParamID::nzCenter, ParamID::nzBed, ParamID::nzDensity,
    ParamID::nzSize, ParamID::nzClick, ParamID::nzStereo, ParamID::env2Depth, ParamID::envStart,
    ParamID::envAtk, ParamID::envHold, ParamID::envRel, ParamID::envCurve, ParamID::kickTrim,
    ParamID::autoHoldDb
};

const std::array<const char*, 9> ParameterRelays::comboBoxIds {
    ParamID::trigSource, ParamID::env1Div, ParamID::srcType, ParamID::verbType, ParamID::nzType,
    ParamID::nzMode, ParamID::fltChar, ParamID::kickClipOs, ParamID::autoMeas
};

const std::array<const char*, 2> ParameterRelays::toggleIds { ParamID::kickClipOn, ParamID::rmbAuto };

// Each relay is named by its parameter ID, the name through which the page finds that control.
ParameterRelays::ParameterRelays()
{
    for (const auto* id : sliderIds)
        sliders.push_back (std::make_unique<juce::WebSliderRelay> (id));

    for (const auto* id : comboBoxIds)
        comboBoxes.push_back (std::make_unique<juce::WebComboBoxRelay> (id));

    for (const auto* id : toggleIds)
        toggles.push_back (std::make_unique<juce::WebToggleButtonRelay> (id));
}

// The body runs before any member is destroyed, so every relay is gone before the receiver; within
// each list the newest goes first.
ParameterRelays::~ParameterRelays()
{
    while (! toggles.empty())       toggles.pop_back();
    while (! comboBoxes.empty())    comboBoxes.pop_back();
    while (! sliders.empty())       sliders.pop_back();
}

// Each withOptionsFrom returns new options, so result is reassigned at every step; the receiver is
// added after every relay.
juce::WebBrowserComponent::Options ParameterRelays::addTo (const juce::WebBrowserComponent::Options& options)
{
    auto result = options;

    for (auto& r : sliders)       result = result.withOptionsFrom (*r);
    for (auto& r : comboBoxes)    result = result.withOptionsFrom (*r);
    for (auto& r : toggles)       result = result.withOptionsFrom (*r);

    return result.withOptionsFrom (receiver);
}
