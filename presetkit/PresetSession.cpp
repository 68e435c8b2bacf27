// The preset session carried through the host state, and the preset selection carried through
// the processor's undo history.

#include "PresetManager.h"

namespace obrun
{

namespace
{
    // The type readSessionState expects; a tree that is invalid or of any other type counts as no
    // session at all and clears the current preset.
    const juce::Identifier sessionType ("SESSION");
    const juce::Identifier uuidAttribute ("uuid");
    const juce::Identifier modifiedAttribute ("modified");
    const juce::Identifier favAttribute ("fav");
    const juce::Identifier catAttribute ("cat");
    const juce::Identifier tagsAttribute ("tags");
    const juce::Identifier sourceAttribute ("source");

    // Tags are joined with this on write and split on it on read, so a tag that itself holds a
    // comma comes back as two tags.
    constexpr const char* tagSeparator = ",";

    /** Tags as the session stores them: split at every comma; blank pieces dropped, the others
        kept exactly, so a tag with a leading space survives the round trip. */
    juce::StringArray readSessionTags (const juce::String& text)
    {
        // No quote characters are given, so every comma splits: "a, ,b" gives "a", " " and "b",
        // and the blank middle piece is dropped below.
        juce::StringArray pieces;
        pieces.addTokens (text, tagSeparator, {});

        juce::StringArray tags;

        for (const auto& piece : pieces)
            if (piece.trim().isNotEmpty())
                tags.add (piece);

        return tags;
    }

    bool readFlag (const juce::ValueTree& session, const juce::Identifier& attribute)
    {
        // Flags are written as 1 or 0; reading through the text means a missing attribute gives an
        // empty string, hence 0 and false.
        return session[attribute].toString().getIntValue() != 0;
    }
}

//==============================================================================
juce::ValueTree PresetManager::writeSessionState() const
{
    // Held so the uuid, the modified flag and the filter are taken from one moment.
    const juce::ScopedLock sl (lock);

    juce::ValueTree session (sessionType);
    session.setProperty (uuidAttribute, currentUuid, nullptr);
    session.setProperty (modifiedAttribute, modified.load() ? 1 : 0, nullptr);
    session.setProperty (favAttribute, filter.fav ? 1 : 0, nullptr);
    session.setProperty (catAttribute, filter.cat, nullptr);
    session.setProperty (tagsAttribute, filter.tags.joinIntoString (tagSeparator), nullptr);
    session.setProperty (sourceAttribute, filter.source, nullptr);
    return session;
}

void PresetManager::readSessionState (const juce::ValueTree& session)
{
    if (! session.isValid() || session.getType() != sessionType)
    {
        // Deferred through runWhileAlive like the valid case below.
        runWhileAlive ([] (PresetManager& manager) { manager.clearCurrentPreset(); });
        return;
    }

    // Everything is read out of the tree here, so the deferred call captures plain values rather
    // than the tree.
    PresetFilter sessionFilter;
    sessionFilter.fav = readFlag (session, favAttribute);
    sessionFilter.cat = session[catAttribute].toString();
    sessionFilter.source = session[sourceAttribute].toString();
    sessionFilter.tags = readSessionTags (session[tagsAttribute].toString());

    const auto uuid = session[uuidAttribute].toString();
    const auto sessionModified = readFlag (session, modifiedAttribute);

    runWhileAlive ([sessionFilter, uuid, sessionModified] (PresetManager& manager)
    {
        manager.restoreSession (sessionFilter, uuid, sessionModified);
    });
}

void PresetManager::restoreSession (const PresetFilter& sessionFilter, const juce::String& uuid, bool sessionModified)
{
    {
        const juce::ScopedLock sl (lock);
        // Assigned under the same lock that writeSessionState reads the filter under.
        filter = sessionFilter;
    }

    rebuildCycle();
    // A uuid no longer listed, such as a preset deleted since the session was written, leaves no
    // current preset.
    setCurrentPreset (indexOfUuid (uuid) >= 0 ? uuid : juce::String());
    // Modified only while a preset is current: a session saved as modified whose preset has
    // vanished comes back unmodified.
    modified.exchange (currentIndex >= 0 && sessionModified);
    notifyStateChanged();
}

//==============================================================================
PresetSelection PresetManager::snapshotSelection() const
{
    PresetSelection selection;

    {
        const juce::ScopedLock sl (lock);
        selection.presetUuid = currentUuid;
        selection.presetModified = modified.load();
    }

    selection.presetSaveCount = getSaveCount (selection.presetUuid);
    return selection;
}

void PresetManager::restoreHostSnapshot (const PresetSelection& selection)
{
    // Muted as in applyStateAsync, so the parameter changes of the restored entry are not counted
    // as edits; the mute is lifted by the queued call below.
    applying.exchange (true);

    setCurrentPreset (indexOfUuid (selection.presetUuid) >= 0 ? selection.presetUuid : juce::String());

    // The parameters just restored are those of before any later save, so a preset saved again
    // since the entry was taken differs from its file.
    const auto savedSince = getSaveCount (selection.presetUuid) != selection.presetSaveCount;
    // An entry taken at save count 2 for a preset saved once more since (count 3) comes back
    // modified even if it was clean when taken.
    modified.exchange (currentIndex >= 0 && (selection.presetModified || savedSince));
    notifyPending.exchange (false);

    postWhileAlive ([] (PresetManager& manager) { manager.applying.exchange (false); });
    notifyStateChanged();
}

} // namespace obrun
