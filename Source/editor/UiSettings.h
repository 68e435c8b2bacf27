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

/** What became of a setting given to writeUiSetting. */
enum class UiSettingWrite
{
    stored,     /**< The file holds it. */
    refused,    /**< It could never be read back from the file (an empty key, a number JSON
                     cannot carry, more nesting or members than the reader takes, a file too
                     large to read); nothing was written. */
    failed      /**< The file could not be written, or is there but could not be read just now;
                     what it held is still there under its name. */
};

/** Stores one setting (a key that exists keeps its place, a new one goes last) under the
    process-wide settings lock. A file that was read and found damaged (not UTF-8, not a
    settings object, text after it), or a link or pipe in its place, is first moved aside as
    "ui-settings.json.bad" in one step that replaces an older copy only by succeeding, so that a
    write never costs the settings the reader could not make sense of; should anything after
    that move fail, the file is put back. A file that is there but cannot be opened or read at
    the moment (no permission, too many open files, an I/O error) is left exactly as it is and
    nothing is written.
*/
UiSettingWrite writeUiSetting (const juce::String& key, const juce::var& value);

/** Stores "editorW" and "editorH" unless the file already holds exactly this size, in which case
    nothing is written. Returns false when a needed write failed or was refused.
*/
bool storeEditorSize (int width, int height);
