#pragma once

#include <juce_core/juce_core.h>

/** "ui-settings.json" in the maker-and-product folder of the per-user application data folder:
    the page's display preferences and the editor's size, shared by every instance.
*/
juce::File uiSettingsFile();

/** The settings object; a new empty object when the file is missing, unreadable, not JSON or
    not a JSON object. Never creates the file.
*/
juce::var loadUiSettings();

/** Stores one setting (a key that exists keeps its place, a new one goes last) under the
    process-wide settings lock. Returns false, leaving the file as it was, when it could not be
    written. An empty key is not stored.
*/
bool writeUiSetting (const juce::String& key, const juce::var& value);

/** Stores "editorW" and "editorH" unless the file already holds exactly this size, in which case
    nothing is written. Returns false when a needed write failed.
*/
bool storeEditorSize (int width, int height);
