#pragma once

#include "UiSettings.h"
#include "WebViewFixture.h"

/** The user's own presets in the browser, the bar and the name dialog. Each test starts with
    an empty presets folder and no settings file, and leaves them so. */
class UserPresetsWebViewTest : public WebViewFixture
{
protected:
    void SetUp() override
    {
        WebViewFixture::SetUp();

        if (processor != nullptr)
            presetsFolder = processor->getPresetManager().getPresetsFolder();
    }

    void TearDown() override
    {
        WebViewFixture::TearDown();

        if (presetsFolder != juce::File())
            presetsFolder.deleteRecursively();

        uiSettingsFile().deleteFile();
    }

    /** A new instance and its editor, as a host makes them after the files changed. */
    void restart()
    {
        closeEditor();
        processor = std::make_unique<DrumvaneVoveAudioProcessor>();
        ASSERT_TRUE (openEditor()) << "the new page does not answer: a message on the bridge was lost";
    }

    const obrun::PresetEntry* entryNamed (const juce::String& name) const
    {
        for (const auto& entry : processor->getPresetManager().getEntries())
            if (entry.name == name)
                return &entry;

        return nullptr;
    }

    const obrun::PresetEntry* entryWithUuid (const juce::String& uuid) const
    {
        const auto index = processor->getPresetManager().indexOfUuid (uuid);
        return index >= 0 ? &processor->getPresetManager().getEntries()[(size_t) index] : nullptr;
    }

    static juce::String rowPart (const juce::String& uuid, const juce::String& part)
    {
        return "document.querySelector ('#poResults .po-row[data-uuid=\"' + " + asciiLiteral (uuid) + " + '\"] " + part + "')";
    }

    bool dialogOpen (bool open)
    {
        return waitForScript (juce::String (open ? "" : "! ") + "document.getElementById ('dlgBackdrop').classList.contains ('open')");
    }

    juce::File presetsFolder;
};
