#pragma once

#include "TestEnvironment.h"

/** The plug-in's UI settings file in the test run's home, which an editor reads as it opens:
    written within a scope and removed as it ends, so that later cases find none, as on a new
    account. */
struct ScopedUiSettings
{
    ScopedUiSettings()   { file.getParentDirectory().createDirectory(); }
    ~ScopedUiSettings()  { file.deleteFile(); }

    ScopedUiSettings (const ScopedUiSettings&) = delete;
    ScopedUiSettings& operator= (const ScopedUiSettings&) = delete;

    bool write (const juce::String& json) const    { return file.replaceWithText (json); }

    /** Settings that hold nothing but the theme ("dark" or "white"). */
    bool writeTheme (const char* theme) const      { return write ("{\"theme\": \"" + juce::String (theme) + "\"}"); }

    const juce::File file = TestEnvironment::getHome().getChildFile (".config/OBRUN/Drumvane Vove/ui-settings.json");
};
