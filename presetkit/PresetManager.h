#pragma once

#include "PresetEntry.h"
#include "PresetFilter.h"
#include "PresetSelection.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace obrun
{

/** The preset library of one plug-in instance: the catalogue of factory and user presets with
    their favourite marks, the browser filter and the stepping cycle derived from it, the current
    preset and its modified mark.

    Everything but parameterChanged() runs on the message thread. parameterChanged() may be called
    from any thread, the audio thread included, and only touches atomic flags.
*/
class PresetManager : public juce::AudioProcessorValueTreeState::Listener,
                      public juce::Timer
{
public:
    /** One read-only preset handed over by the factory preset provider. */
    struct FactoryPreset
    {
        juce::String uuid;          /**< Stable identifier, e.g. "factory-init-0001". */
        juce::String name;          /**< Display name. */
        juce::String category;      /**< Category text. */
        juce::StringArray tags;     /**< Tag texts. */
        juce::String author;        /**< Author text. */
        juce::String description;   /**< Description text. */
        juce::String stateXml;      /**< The parameter state as XML text, parsed again at every load. */
    };

    using FactoryPresetProvider = std::function<std::vector<FactoryPreset>()>;

    /** Builds the catalogue: takes the factory presets from the provider (called once, now), reads
        the favourites, converts old-format user presets once, scans the presets folder and listens
        to every parameter of the state. The notification timer starts with the first edit. */
    PresetManager (juce::AudioProcessorValueTreeState& state,
                   juce::String maker,
                   juce::String product,
                   juce::String pluginCode,
                   juce::String version,
                   FactoryPresetProvider factoryPresetProvider);

    /** Stops the timer and stops listening; jobs still queued for this manager then do nothing.
        Nothing is written. */
    ~PresetManager() override;

    //==============================================================================
    /** Called on the message thread after every change of the preset state. The editor sets it
        and clears it again; empty while no editor exists. */
    std::function<void()> onStateChanged;

    /** Gives the parameter state to store in a preset; when empty, savers copy the state. */
    std::function<juce::ValueTree()> presetStateProvider;

    /** Applies a loaded parameter state; when empty, the state is replaced directly. */
    std::function<void (const juce::ValueTree&)> presetStateApplier;

    //==============================================================================
    /** Marks the current preset modified on the first edit after a clean state, and has the
        notification delivered by the timer's next tick, within one timer period. Wait-free while
        audio runs. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Delivers a pending modified notification; stops the timer when there is nothing left to
        deliver and audio is not running. */
    void timerCallback() override;

    /** Tells the manager whether the host may be processing audio (between its prepare and
        release calls), so that edits may arrive on the audio thread. Any thread.

        An edit made on the message thread starts the notification timer itself, and one made on
        another thread while audio is stopped posts the start there. The audio thread may neither
        lock nor allocate, so it cannot do either: while audio may run, the timer keeps ticking
        and picks its edits up as before. An idle, stopped instance thus runs no timer at all. */
    void setAudioRunning (bool running);

    /** Calls onStateChanged on the message thread: at once when called there, otherwise later.
        The callback is looked up when the notification runs. */
    void notifyStateChanged();

    /** Runs the job at once when called on the message thread, otherwise posts it there. Jobs that
        touch a manager must hold a weak reference to it. */
    static void runOnMessageThread (std::function<void()> job);

    //==============================================================================
    /** Rebuilds the catalogue from the factory records and the presets folder; keeps the current
        preset by uuid. Sends no notification. */
    void rescan();

    /** Reloads the favourites and rescans when the presets folder changed since the last rescan. */
    void refreshIfFolderChanged();

    /** Rebuilds the browse order and the filtered cycle. Sends no notification. */
    void rebuildCycle();

    /** Stores the filter and rebuilds the cycle (at once on the message thread). No notification. */
    void setFilter (const PresetFilter& newFilter);

    /** A copy of the browser filter. */
    PresetFilter getFilter() const;

    /** The uuids of the entries in the cycle, in cycle order. */
    juce::StringArray getCycleUuids() const;

    /** Position of the current preset within the cycle; -1 when none or filtered out. */
    int cycleIndexOfCurrent() const;

    /** The signature of the presets folder: one line per preset file and one for the favourites
        file, each "relative path|last-write ms|size", sorted, joined with "\n". */
    juce::String computeFolderSignature() const;

    //==============================================================================
    /** Reads the favourites file; lines with a tab are old category-and-name keys. */
    void loadFavourites();

    /** Writes the favourite uuids, one a line (CRLF), replacing the file only once written whole.
        False when the file could not be replaced; it then keeps what it held. */
    bool saveFavourites();

    /** Turns old category-and-name favourites into uuids of the entries they name. */
    void migrateLegacyFavourites();

    /** Converts bare-state user preset files into preset documents, once per presets folder. */
    void migrateUserPresets();

    /** The old favourites key of a preset: category, a tab, name. */
    static juce::String legacyFavouriteKey (const juce::String& category, const juce::String& name);

    //==============================================================================
    /** Index of the first entry with exactly this uuid; -1 when empty or not found. */
    int indexOfUuid (const juce::String& uuid) const;

    /** Makes the preset with this uuid current; an unknown uuid is kept with empty name and category. */
    void setCurrentPreset (const juce::String& uuid);

    //==============================================================================
    /** Loads a preset: reads its user file or stored state text, applies the state (through
        presetStateApplier, at once on the message thread), makes it current and notifies.
        False, with nothing changed, when the uuid is unknown or no state could be read. A state
        whose type is not the parameter state's is not applied, but the preset still becomes
        current. */
    bool loadPresetByUuid (const juce::String& uuid);

    /** Loads the preset `step` places away from the current one in the cycle, or in the whole
        browse order when nothing passes the filter; wraps around at both ends. From outside the
        list, +1 lands on the first entry and -1 on the last. Refreshes the list first when the
        presets folder changed. */
    void stepPreset (int step);

    /** Saves the current parameters as a user preset directly in the presets folder, named after
        the name made legal for a file name. Saving under the name of an existing file (letter
        case aside) replaces it and keeps the uuid it is listed under. On success the preset
        becomes current and unmodified. Fails with "Invalid name", "Could not serialize state",
        "Could not write file", or 'Same file name as "<name>"' when the typed name had to lose
        characters to become a file name and then names an existing preset's file. */
    juce::Result saveUserPreset (const juce::String& name,
                                 const juce::String& category,
                                 const juce::StringArray& tags,
                                 const juce::String& description,
                                 const juce::String& author);

    /** Renames a user preset's file (in its own folder) and its stored name; keeps its uuid,
        metadata and state. False for factory presets, unknown uuids, empty names, a name that is
        taken, and when the files could not be changed. */
    bool renameUserPreset (const juce::String& uuid, const juce::String& newName);

    /** Deletes a user preset's file and its favourite mark. False for factory presets, unknown
        uuids and a file that could not be deleted. */
    bool deleteUserPreset (const juce::String& uuid);

    /** Marks or unmarks a uuid as favourite, keeping marks other instances wrote meanwhile.
        False for an empty uuid and when the favourites file could not be written; the mark then
        holds for this instance only, and the file keeps what it held. */
    bool setFavourite (const juce::String& uuid, bool on);

    /** Successful saves of this uuid since this manager was created. */
    int getSaveCount (const juce::String& uuid) const;

    //==============================================================================
    /** The preset state the page shows: "current", "filter", "cycle" and "presets", in this order. */
    juce::var buildPresetStateVar() const;

    //==============================================================================
    /** The session for the host state: a "SESSION" tree with the current uuid, its modified
        mark and the browser filter. */
    juce::ValueTree writeSessionState() const;

    /** Restores a session written by writeSessionState (after the parameters were applied, so
        the session's modified mark wins). Without a valid session no preset is current. The
        work runs on the message thread. */
    void readSessionState (const juce::ValueTree& session);

    /** The current preset, its modified mark and its save count, for an undo entry. */
    PresetSelection snapshotSelection() const;

    /** Puts back the preset selection of an undo entry, right after its parameters were applied.
        A preset saved again since the entry was taken counts as modified. */
    void restoreHostSnapshot (const PresetSelection& selection);

    //==============================================================================
    /** The user's presets folder for this maker and product. */
    juce::File getPresetsFolder() const;

    /** ".favourites" in the presets folder. */
    juce::File favouritesFile() const;

    /** ".migrated" in the presets folder. */
    juce::File migrationMarkerFile() const;

    /** The catalogue in list order. */
    const std::vector<PresetEntry>& getEntries() const noexcept    { return entries; }

    /** The factory records as the provider returned them. */
    const std::vector<FactoryPreset>& getFactoryPresets() const noexcept    { return factoryPresets; }

    /** Favourite uuids in case-sensitive order. */
    const std::set<juce::String>& getFavourites() const noexcept    { return favourites; }

    /** Indices into getEntries() of the entries that pass the filter, in browse order. */
    const std::vector<int>& getCycle() const noexcept    { return cycle; }

    /** All indices into getEntries(), in browse order. */
    const std::vector<int>& getCycleOrder() const noexcept    { return cycleOrder; }

    /** The folder signature taken at the last rescan. */
    const juce::String& getFolderSignature() const noexcept    { return folderSignature; }

    juce::String getCurrentUuid() const;
    juce::String getCurrentName() const;
    juce::String getCurrentCategory() const;
    int getCurrentIndex() const noexcept    { return currentIndex; }

    /** True when the current preset was edited since it was loaded or saved. */
    bool isModified() const noexcept    { return modified.load(); }

    const juce::String& getMaker() const noexcept         { return maker; }
    const juce::String& getProduct() const noexcept       { return product; }
    const juce::String& getPluginCode() const noexcept    { return pluginCode; }
    const juce::String& getVersion() const noexcept       { return version; }

    /** The type of the parameter state tree ("PARAMS"): the tag of a preset's state element. */
    juce::String getStateType() const;

private:
    //==============================================================================
    void scanUserPresets();

    /** Gives every user entry whose uuid an entry before it in list order already carries the
        uuid of its place ("user:" and its relative path). */
    void giveCopiesTheirPlaceUuids (size_t firstUserEntry, const std::vector<juce::String>& placeUuids);

    /** Index of the entry listed for this file; -1 when none. */
    int indexOfFile (const juce::File& file) const;
    void registerParameterListeners (bool add);

    /** After an edit: has the notification timer run, unless audio runs (it then runs already,
        and the caller may be the audio thread). */
    void startNotificationTimer();

    /** Has the notification timer run: at once on the message thread, posted from another one.
        Never on the audio thread. */
    void runNotificationTimer();

    /** Applies a loaded state (at once on the message thread) with edits muted until the queue
        has caught up. */
    void applyStateAsync (juce::ValueTree state);

    /** Makes no preset current and clears the modified mark. */
    void clearCurrentPreset();

    /** The session restore proper: filter, current preset, modified mark. */
    void restoreSession (const PresetFilter& sessionFilter, const juce::String& uuid, bool sessionModified);

    /** Runs the job on the message thread (at once when already there) if this manager still
        exists by then. */
    void runWhileAlive (std::function<void (PresetManager&)> job);

    /** Always queues the job on the message thread, also when called there; it runs only if this
        manager still exists by then. */
    void postWhileAlive (std::function<void (PresetManager&)> job);

    //==============================================================================
    juce::AudioProcessorValueTreeState& valueTreeState;
    const juce::String maker, product, pluginCode, version;
    FactoryPresetProvider factoryPresetProvider;
    std::vector<FactoryPreset> factoryPresets;

    std::vector<PresetEntry> entries;
    std::set<juce::String> favourites;
    std::set<juce::String> legacyFavouriteKeys;

    juce::String currentUuid, currentName, currentCategory;
    int currentIndex = -1;

    std::map<juce::String, int> saveCounts;
    juce::String folderSignature;
    PresetFilter filter;
    std::vector<int> cycle;
    std::vector<int> cycleOrder;

    juce::CriticalSection lock;
    std::atomic<bool> modified { false };
    std::atomic<bool> applying { false };
    std::atomic<bool> notifyPending { false };
    std::atomic<bool> audioRunning { false };

    juce::WeakReference<PresetManager>::Master masterReference;
    friend class juce::WeakReference<PresetManager>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace obrun
