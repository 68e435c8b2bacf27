/*
 * Checks the preset manager's load, step, save, rename, delete and favourite operations against a
 * real presets folder set up by the shared fixture. Each test writes preset files and factory
 * records, builds a manager with makeManager, drives it, then checks the current selection, the
 * modified flag, the notification count from NotificationCounter and what is left on disk. Many
 * tests are tables whose rows run in a loop under SCOPED_TRACE and reset the manager first.
 * drainMessageQueue runs between steps because a load posts a message, and edits are not counted
 * until that message has run.
 */
#include "PresetOperationsSupport.h"

#include <cmath>
#include <set>

using namespace presettest;

namespace
{
    // Fixture for every operation test: the folder is marked migrated before any manager is built,
    // and the helpers read the live parameter, entries and files.
    class PresetOperations : public PresetFolderFixture
    {
    protected:
        void SetUp() override
        {
            PresetFolderFixture::SetUp();
            markMigrated();
        }

        // Reads the live raw value of "mix_lvl", so a test can tell whether a load actually
        // applied a state tree or left the parameters alone.
        float mix() const    { return host.state.getRawParameterValue ("mix_lvl")->load(); }

        // Returns a pointer into the manager's entry vector, or nullptr when indexOfUuid reports a
        // negative index. The pointer is only good until the entries change.
        static const obrun::PresetEntry* find (const obrun::PresetManager& m, const juce::String& uuid)
        {
            const auto index = m.indexOfUuid (uuid);
            return index < 0 ? nullptr : &m.getEntries()[(size_t) index];
        }

        // Lists the uuids in entry order, so a table can compare the catalogue before and after a
        // failing operation.
        static juce::StringArray uuids (const obrun::PresetManager& m)
        {
            juce::StringArray result;
            for (const auto& e : m.getEntries())
                result.add (e.uuid);
            return result;
        }

        /** Every file below the presets folder but the favourites and the marker, temporary
            files included. */
        static juce::StringArray presetFiles()
        {
            juce::StringArray names;
            // The search is recursive, so files in sub-folders such as "Bass/" are included and
            // reported by their path relative to the presets folder.
            for (const auto& f : folder().findChildFiles (juce::File::findFiles, true, "*"))
                if (f.getFileName() != ".favourites" && f.getFileName() != ".migrated")
                    names.add (f.getRelativePathFrom (folder()));
            // A case-sensitive sort keeps comparisons stable. For example, 'S' (0x53) sorts before
            // 'a' (0x61), so "Spaced Out.preset" comes before "abc.preset".
            names.sort (false);
            return names;
        }
    };

    // Builds a factory record and replaces its state XML, so a table can offer a broken, an empty
    // or a lower-case-rooted factory state.
    obrun::PresetManager::FactoryPreset factoryWithState (const juce::String& uuid, const juce::String& name,
                                                          const juce::String& category, const juce::String& stateXml)
    {
        auto record = factoryRecord (uuid, name, category);
        record.stateXml = stateXml;
        return record;
    }
}

//==============================================================================
// Load

TEST_F (PresetOperations, LoadTable)
{
    // "Lower" passes "params" as the last argument, giving its state a lower-case tree that the
    // table expects to become current without being applied.
    writeFile ("Good.preset", userPresetText ("u-good", "Good", 0.8f));
    writeFile ("Lower.preset", userPresetText ("u-lower", "Lower", 0.9f, {}, "params"));
    writeFile ("Corrupt.preset", userPresetText ("u-corrupt", "Corrupt", 0.7f));
    writeFile ("Gone.preset", userPresetText ("u-gone", "Gone", 0.7f));

    // "f-broken" has unclosed XML and "f-empty" has no state; the table expects both to fail to
    // load.
    auto m = makeManager ({ factoryRecord ("f-ok", "Factory", "X"),   // mix 0.25
                            factoryWithState ("f-broken", "Broken", "X", "<PARAMS><unclosed"),
                            factoryWithState ("f-empty", "Empty", "X", {}),
                            factoryWithState ("f-lower", "LowerF", "X", "<params><PARAM id=\"mix_lvl\" value=\"0.1\"/></params>") });

    // Changed behind the manager's back after the scan listed them.
    writeFile ("Corrupt.preset", "<ObrunPreset><PARAMS");
    // The scan already listed "Gone", so the manager still has an entry whose file no longer
    // exists.
    folder().getChildFile ("Gone.preset").deleteFile();

    // One row per uuid: whether the load should succeed and what mix should read afterwards.
    struct Row
    {
        const char* uuid;
        bool loaded;
        float mixAfter;   // NaN: unchanged
    };

    // NaN marks "unchanged". It is tested with isnan because NaN never compares equal to anything.
    const float unchanged = std::nanf ("");
    const Row rows[] = {
        { "u-good",    true,  0.8f },
        { "f-ok",      true,  0.25f },
        { "u-lower",   true,  unchanged },   // made current, but a "params" tree is not applied
        { "f-lower",   true,  unchanged },
        { "unknown",   false, unchanged },
        { "",          false, unchanged },
        { "U-GOOD",    false, unchanged },   // uuids compare case-sensitively
        { "u-corrupt", false, unchanged },
        { "u-gone",    false, unchanged },
        { "f-broken",  false, unchanged },
        { "f-empty",   false, unchanged },
    };

    NotificationCounter notes (*m);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.uuid);
        drainMessageQueue();   // lets the previous apply finish
        // Moving to 0.4 first guarantees the value changes even when the previous row left mix at
        // 0.5, so the listener sees an edit and the state becomes modified.
        host.moveParameter ("mix_lvl", 0.4f);
        host.moveParameter ("mix_lvl", 0.5f);
        // "before" is not in the catalogue. It serves as a marker that a failed load must leave
        // current.
        m->setCurrentPreset ("before");
        // Every row starts out modified, so a load that clears the flag is visible.
        ASSERT_TRUE (m->isModified());
        notes.count = 0;

        // Both the returned flag and the side effects below are checked; on failure, current,
        // modified and notifications must all stay as they were.
        EXPECT_EQ (m->loadPresetByUuid (row.uuid), row.loaded);

        // For an "unchanged" row, mix must still hold the 0.5 set just above.
        if (std::isnan (row.mixAfter))
            EXPECT_FLOAT_EQ (mix(), 0.5f);
        else
            EXPECT_NEAR (mix(), row.mixAfter, 1.0e-6f);

        if (row.loaded)
        {
            EXPECT_EQ (m->getCurrentUuid(), row.uuid);
            // Dereferences find's pointer, which is only valid because a successful load implies
            // the uuid is in the entries.
            EXPECT_EQ (m->getCurrentName(), find (*m, row.uuid)->name);
            EXPECT_EQ (m->getCurrentIndex(), m->indexOfUuid (row.uuid));
            EXPECT_EQ (notes.count, 1);
            // A tree that was not applied leaves the flags alone.
            EXPECT_EQ (m->isModified(), std::isnan (row.mixAfter));
        }
        else
        {
            EXPECT_EQ (m->getCurrentUuid(), "before");
            EXPECT_EQ (notes.count, 0);
            EXPECT_TRUE (m->isModified());
        }
    }
}

TEST_F (PresetOperations, LoadGoesThroughTheApplierWithACopyAndMutesEditsUntilTheQueueRan)
{
    writeFile ("P.preset", userPresetText ("u-p", "P", 0.8f));
    auto m = makeManager();

    juce::ValueTree applied;
    int calls = 0;
    // The applier records the tree it was given and applies a copy to the host. The expectations
    // below show that one load calls it exactly once and that its own parameter moves do not count
    // as edits.
    m->presetStateApplier = [&] (const juce::ValueTree& tree)
    {
        ++calls;
        applied = tree;
        host.state.replaceState (tree.createCopy());
        host.moveParameter ("verb_type", 1.0f);   // an applier may move parameters itself
    };

    // Makes an edit first, so the load has a modified flag to clear and a pending notification to
    // drop.
    host.moveParameter ("mix_lvl", 0.1f);
    ASSERT_TRUE (m->isModified());
    m->timerCallback();   // delivers the edit's notification before anyone counts
    // Empties the queue so leftover messages cannot land inside the counted section.
    drainMessageQueue();

    NotificationCounter notes (*m);
    ASSERT_TRUE (m->loadPresetByUuid ("u-p"));
    EXPECT_EQ (calls, 1) << "applied at once on the message thread";
    // The applier receives the preset's "PARAMS" tree, whose first child carries the 0.8 written
    // by userPresetText.
    EXPECT_EQ (applied.getType().toString(), "PARAMS");
    EXPECT_EQ (applied.getChild (0)["value"].toString(), "0.8");
    EXPECT_NEAR (mix(), 0.8f, 1.0e-6f);
    // The flag is cleared although the applier itself moved "verb_type", because moves made during
    // the apply belong to the apply.
    EXPECT_FALSE (m->isModified());
    EXPECT_EQ (notes.count, 1);

    // Until the posted clearing message has run, changes are the apply's, not edits.
    host.moveParameter ("mix_lvl", 0.3f);
    EXPECT_FALSE (m->isModified());
    m->timerCallback();
    // The muted move left no pending notification, so the timer has nothing to send.
    EXPECT_EQ (notes.count, 1) << "nothing pending either";

    // Once the posted message has run, moves count as edits again: the flag is set and the timer
    // sends a second notification.
    drainMessageQueue();
    host.moveParameter ("mix_lvl", 0.4f);
    EXPECT_TRUE (m->isModified());
    m->timerCallback();
    EXPECT_EQ (notes.count, 2);
}

//==============================================================================
// Step

TEST_F (PresetOperations, StepTable)
{
    // Browse order A, B, C (factory, by name); categories X, X, Y.
    auto m = makeManager ({ factoryRecord ("f-c", "C", "Y"), factoryRecord ("f-a", "A", "X"), factoryRecord ("f-b", "B", "X") });

    // One step scenario: the filter to set, the starting uuid, the step size and the uuid expected
    // afterwards.
    struct Row
    {
        const char* description;
        const char* start;       // current before the step; "" for none
        const char* category;    // filter category
        const char* source;      // filter source
        int step;
        const char* expected;
    };

    // Worked cases: in cycle X = A, B, +3 from position 0 gives 3 mod 2 = 1, which is B. Over A,
    // B, C, -7 from 0 gives 2 (since -7 = -3·3 + 2), which is C. From C, which is outside cycle X,
    // +1 goes to the first entry (A) and -1 to the last (B). The table expects source "Factory" to
    // pass nothing, so stepping falls back to the whole order and goes from B to C.
    const Row rows[] = {
        { "+1 from none: first",                   "",    "",  "",        1,  "f-a" },
        { "-1 from none: last",                    "",    "",  "",        -1, "f-c" },
        { "+1 from the last wraps",                "f-c", "",  "",        1,  "f-a" },
        { "-1 from the first wraps",               "f-a", "",  "",        -1, "f-c" },
        { "+1 in the middle",                      "f-a", "",  "",        1,  "f-b" },
        { "+3 in a cycle of 2 from position 0",    "f-a", "X", "",        3,  "f-b" },
        { "-7 in a list of 3 from position 0",     "f-a", "",  "",        -7, "f-c" },
        { "+1 from outside the filtered cycle",    "f-c", "X", "",        1,  "f-a" },
        { "-1 from outside the filtered cycle",    "f-c", "X", "",        -1, "f-b" },
        { "nothing passes: whole browse order",    "f-b", "",  "Factory", 1,  "f-c" },
        { "unknown current counts as outside",     "zz",  "",  "",        -1, "f-c" },
        { "step 0 does nothing",                   "f-b", "",  "",        0,  "f-b" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        obrun::PresetFilter filter;
        filter.cat = row.category;
        filter.source = row.source;
        // The filter is set before the current preset, so each row's start is judged against that
        // row's cycle.
        m->setFilter (filter);
        m->setCurrentPreset (row.start);
        // Setting mix to 0.9 lets the check after the step tell whether the target's 0.25 was
        // applied; for step 0 it must stay 0.9.
        host.moveParameter ("mix_lvl", 0.9f);

        m->stepPreset (row.step);

        EXPECT_EQ (m->getCurrentUuid(), row.expected);
        EXPECT_NEAR (mix(), row.step == 0 ? 0.9f : 0.25f, 1.0e-6f) << "the target was loaded";
        // Lets this load's posted message run, so rows do not leak mute state into each other.
        drainMessageQueue();
    }
}

// "Later.preset" is written after the manager's scan, yet stepping from f-a is expected to reach
// and load it, so a step must see files added since the last scan.
TEST_F (PresetOperations, StepPicksUpFilesAddedSinceTheLastScan)
{
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X") });
    m->setCurrentPreset ("f-a");

    writeFile ("Later.preset", userPresetText ("u-later", "Later", 0.6f));
    m->stepPreset (1);

    EXPECT_EQ (m->getCurrentUuid(), "u-later");
    EXPECT_NEAR (mix(), 0.6f, 1.0e-6f);
}

// With no entries at all, neither direction changes current or notifies.
TEST_F (PresetOperations, StepInAnEmptyCatalogueDoesNothing)
{
    auto m = makeManager();
    NotificationCounter notes (*m);
    m->stepPreset (1);
    m->stepPreset (-1);
    EXPECT_EQ (m->getCurrentUuid(), "");
    EXPECT_EQ (notes.count, 0);
}

//==============================================================================
// Save

TEST_F (PresetOperations, SavingTheSameNameTwiceKeepsOneFileAndOneUuid)
{
    auto m = makeManager();
    NotificationCounter notes (*m);

    // Makes the state modified, so the save can be seen clearing the flag.
    host.moveParameter ("mix_lvl", 0.2f);
    ASSERT_TRUE (m->isModified());

    // Category, description and author are padded with spaces here, and the expectations below
    // require them stored trimmed.
    const auto first = m->saveUserPreset ("My Kick", "  Bass ", { "punchy", "deep" }, " A long one. ", "  Me ");
    ASSERT_TRUE (first.wasOk()) << first.getErrorMessage();
    EXPECT_EQ (first.getErrorMessage(), "");

    const auto file = folder().getChildFile ("My Kick.preset");
    const auto written = readBack (file);
    ASSERT_TRUE (written.has_value());
    const auto uuid = written->info.uuid;

    // The uuid must already be in juce::Uuid's canonical dashed form: 36 characters that survive a
    // round trip through juce::Uuid unchanged.
    EXPECT_TRUE (juce::Uuid (uuid).toDashedString() == uuid && uuid.length() == 36) << uuid;
    EXPECT_EQ (written->info.name, "My Kick");
    EXPECT_EQ (written->info.category, "Bass");
    EXPECT_EQ (written->info.tags, (juce::StringArray { "punchy", "deep" }));
    EXPECT_EQ (written->info.description, "A long one.");
    EXPECT_EQ (written->info.author, "Me");
    // The plugin identity fields are expected to be filled by the manager, since none of them is
    // passed to saveUserPreset.
    EXPECT_EQ (written->info.plugin, "DrvL");
    EXPECT_EQ (written->info.pluginName, "Drumvane Vove");
    EXPECT_EQ (written->info.pluginVersion, "1.0.3");
    EXPECT_TRUE (written->info.created.isNotEmpty());
    // The written state holds the live 0.2, because no provider is set and the parameter state is
    // copied.
    EXPECT_FLOAT_EQ (written->state.getChildWithProperty ("id", "mix_lvl")["value"].toString().getFloatValue(), 0.2f);

    EXPECT_EQ (m->getCurrentUuid(), uuid);
    EXPECT_EQ (m->getCurrentName(), "My Kick");
    EXPECT_EQ (m->getCurrentCategory(), "Bass");
    EXPECT_FALSE (m->isModified());
    EXPECT_EQ (m->getSaveCount (uuid), 1);
    EXPECT_EQ (notes.count, 1);

    // The second save under the same name must reuse the uuid, replace all metadata with the new
    // arguments, raise the save count to 2, and still leave one file and one entry.
    host.moveParameter ("mix_lvl", 0.6f);
    const auto second = m->saveUserPreset ("My Kick", "Other", {}, {}, {});
    ASSERT_TRUE (second.wasOk());

    const auto rewritten = readBack (file);
    ASSERT_TRUE (rewritten.has_value());
    EXPECT_EQ (rewritten->info.uuid, uuid);
    EXPECT_EQ (rewritten->info.category, "Other") << "the old metadata is not kept";
    EXPECT_TRUE (rewritten->info.tags.isEmpty());
    EXPECT_EQ (m->getSaveCount (uuid), 2);
    EXPECT_EQ (presetFiles(), juce::StringArray { "My Kick.preset" });
    EXPECT_EQ (uuids (*m), juce::StringArray { uuid });
}

TEST_F (PresetOperations, SaveStoresWhatTheProviderGives)
{
    auto m = makeManager();
    // The provider's tree has one PARAM child. The written file holds exactly that child, with
    // none of the host's other parameters.
    m->presetStateProvider = []
    {
        juce::ValueTree tree ("PARAMS");
        tree.setProperty ("stateVersion", 1, nullptr);
        tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "mix_lvl", nullptr).setProperty ("value", 0.125, nullptr), nullptr);
        return tree;
    };

    ASSERT_TRUE (m->saveUserPreset ("Provided", {}, {}, {}, {}).wasOk());
    const auto written = readBack (folder().getChildFile ("Provided.preset"));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->state.getNumChildren(), 1);
    EXPECT_EQ (written->state.getChild (0)["value"].toString(), "0.125");

    // Without a provider the parameter state itself is copied, bypass and all.
    m->presetStateProvider = nullptr;
    ASSERT_TRUE (m->saveUserPreset ("Copied", {}, {}, {}, {}).wasOk());
    const auto copied = readBack (folder().getChildFile ("Copied.preset"));
    ASSERT_TRUE (copied.has_value());
    // "host_bypass" appears only when the whole parameter state is copied, so its presence shows
    // that no provider was used.
    EXPECT_TRUE (copied->state.getChildWithProperty ("id", "host_bypass").isValid());
}

TEST_F (PresetOperations, SaveMakesTheNameLegalForAFile)
{
    auto m = makeManager();
    // "a/b:c" loses its illegal characters and becomes "abc", both as the file name and as the
    // stored name. "  Spaced Out  " is trimmed.
    ASSERT_TRUE (m->saveUserPreset ("a/b:c", {}, {}, {}, {}).wasOk());
    ASSERT_TRUE (m->saveUserPreset ("  Spaced Out  ", {}, {}, {}, {}).wasOk());

    EXPECT_EQ (presetFiles(), (juce::StringArray { "Spaced Out.preset", "abc.preset" }));
    EXPECT_EQ (readBack (folder().getChildFile ("abc.preset"))->info.name, "abc");
    EXPECT_EQ (m->getCurrentName(), "Spaced Out");
}

TEST_F (PresetOperations, SavingOverAnUnreadableFileGivesANewUuid)
{
    writeFile ("Broken.preset", "not a preset");
    writeFile ("Bare.preset", bareStateText());
    auto m = makeManager();

    // Neither file yields a uuid to keep, so each save is expected to write a fresh 36-character
    // one.
    ASSERT_TRUE (m->saveUserPreset ("Broken", {}, {}, {}, {}).wasOk());
    ASSERT_TRUE (m->saveUserPreset ("Bare", {}, {}, {}, {}).wasOk());

    for (auto name : { "Broken.preset", "Bare.preset" })
    {
        const auto written = readBack (folder().getChildFile (name));
        ASSERT_TRUE (written.has_value()) << name;
        EXPECT_EQ (written->info.uuid.length(), 36) << name;
    }
}

TEST_F (PresetOperations, SaveFailureTable)
{
    writeFile ("Kick.preset", userPresetText ("u-kick", "Kick", 0.3f));
    // A directory named like a preset file makes the write of "Taken" fail.
    folder().getChildFile ("Taken.preset").createDirectory();

    struct Row
    {
        const char* name;
        bool invalidState;
        const char* error;
    };

    const Row rows[] = {
        { "",        false, "Invalid name" },
        { "   ",     false, "Invalid name" },
        { "?:/*",    false, "Invalid name" },
        { " ? ",     false, "Invalid name" },
        { "Kick?",   false, "Same file name as \"Kick\"" },   // would silently replace the preset "Kick"
        { "Kick:",   false, "Same file name as \"Kick\"" },
        { " kick# ", false, "Same file name as \"Kick\"" },   // and so would its other letter case
        { "Fresh",   true,  "Could not serialize state" },
        { "Taken",   false, "Could not write file" },
    };

    auto m = makeManager();
    const auto entriesBefore = uuids (*m);
    NotificationCounter notes (*m);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The rows that need it get a provider returning an invalid ValueTree; the others clear
        // the provider, so the parameter state is copied.
        m->presetStateProvider = row.invalidState ? std::function<juce::ValueTree()> ([] { return juce::ValueTree(); })
                                                  : nullptr;
        // Each row starts from the same current preset and a modified state, so any change by the
        // failed save would show in the checks below.
        m->setCurrentPreset ("before");
        host.moveParameter ("mix_lvl", 0.9f);
        ASSERT_TRUE (m->isModified());

        const auto result = m->saveUserPreset (row.name, "Cat", {}, {}, {});

        // Every row must fail with the exact message and leave current, modified, the entries and
        // the notification count unchanged.
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), row.error);
        EXPECT_EQ (m->getCurrentUuid(), "before");
        EXPECT_TRUE (m->isModified());
        EXPECT_EQ (uuids (*m), entriesBefore);
        EXPECT_EQ (notes.count, 0);
    }

    EXPECT_EQ (presetFiles(), juce::StringArray { "Kick.preset" }) << "nothing written, not even temporary files";
    EXPECT_TRUE (folder().getChildFile ("Taken.preset").isDirectory());
    // The existing "Kick" file must keep its uuid, and its save count stays 0 because every save
    // aimed at it was refused.
    EXPECT_EQ (readBack (folder().getChildFile ("Kick.preset"))->info.uuid, "u-kick");
    EXPECT_EQ (m->getSaveCount ("u-kick"), 0);

    // The plain name still replaces its own file, as the page asked the user first.
    ASSERT_TRUE (m->saveUserPreset ("Kick", {}, {}, {}, {}).wasOk());
    // Typed exactly, the name passes and counts as that preset's first save.
    EXPECT_EQ (m->getSaveCount ("u-kick"), 1);
}

TEST_F (PresetOperations, SavingANameThatDiffersOnlyInLetterCaseReplacesThatFileAndKeepsItsUuid)
{
    writeFile ("Sub.preset", userPresetText ("u-sub", "Sub", 0.3f));
    auto m = makeManager();

    // The page has just asked "save again to overwrite", comparing the names without case.
    host.moveParameter ("mix_lvl", 0.6f);
    // "sub" differs from "Sub" only in case, so it replaces "Sub.preset". The file name keeps its
    // capital, while the stored name becomes "sub" and the uuid "u-sub" is kept.
    ASSERT_TRUE (m->saveUserPreset ("sub", {}, {}, {}, {}).wasOk());

    EXPECT_EQ (presetFiles(), juce::StringArray { "Sub.preset" });
    const auto written = readBack (folder().getChildFile ("Sub.preset"));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->info.uuid, "u-sub");
    EXPECT_EQ (written->info.name, "sub");
    EXPECT_EQ (uuids (*m), juce::StringArray { "u-sub" });
    EXPECT_EQ (m->getCurrentUuid(), "u-sub");
    EXPECT_EQ (m->getSaveCount ("u-sub"), 1);
}

// A typed name may replace an existing file only if cleaning leaves it unchanged. "Kick #2" cleans
// to "Kick 2" each time, so the second save is refused even though the first one created that
// file.
TEST_F (PresetOperations, SavingTheSameTypedNameTwiceWhenItLostCharactersNamesTheClash)
{
    auto m = makeManager();
    ASSERT_TRUE (m->saveUserPreset ("Kick #2", {}, {}, {}, {}).wasOk());
    EXPECT_EQ (m->getCurrentName(), "Kick 2");

    const auto again = m->saveUserPreset ("Kick #2", {}, {}, {}, {});
    EXPECT_TRUE (again.failed());
    EXPECT_EQ (again.getErrorMessage(), "Same file name as \"Kick 2\"");
    EXPECT_EQ (presetFiles(), juce::StringArray { "Kick 2.preset" });
}

//==============================================================================
// Copies that carry another file's uuid

TEST_F (PresetOperations, CopiesCarryingOneUuidAreEachReachableAndSavedToTheFileThatWasLoaded)
{
    // One preset file to write: relative path, stored uuid and name.
    struct File
    {
        const char* path;
        const char* uuid;
        const char* name;
    };

    // One layout of files sharing a uuid. "keeper" is the file expected to keep the real uuid, or
    // null when a factory entry keeps it.
    struct Row
    {
        const char* description;
        std::vector<File> files;   // the first is the one saved to
        const char* keeper;        // the entry lookups found until now: first in list order
    };

    // In each row the keeper's path sorts first by plain character order among the copies. For
    // example, a space (0x20) sorts before a dot (0x2E), which puts "Alpha copy 2.preset" ahead of
    // "Alpha copy.preset". In the last row the factory "f-one" keeps its uuid.
    const Row rows[] = {
        { "a sync tool's conflicted copy beside the original",
          { { "Alpha.preset", "u-alpha", "Alpha" }, { "Alpha (conflicted copy).preset", "u-alpha", "Alpha" } },
          "Alpha (conflicted copy).preset" },
        { "a copy in a sub-folder",
          { { "Alpha.preset", "u-alpha", "Alpha" }, { "Old/Alpha.preset", "u-alpha", "Alpha" } },
          "Alpha.preset" },
        { "three copies",
          { { "Alpha.preset", "u-alpha", "Alpha" }, { "Alpha copy.preset", "u-alpha", "Alpha" },
            { "Alpha copy 2.preset", "u-alpha", "Alpha" } },
          "Alpha copy 2.preset" },
        { "a user file carrying a factory uuid",
          { { "Fake.preset", "f-one", "Fake" } },
          nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        // Every row starts from an empty, re-marked folder whose favourites list both contested
        // uuids.
        clearFolder();
        markMigrated();
        writeFile (".favourites", "u-alpha\r\nf-one");

        // Each file gets its own mix value, 0.1, 0.2, 0.3, so the files' states differ.
        float value = 0.1f;
        for (const auto& f : row.files)
        {
            writeFile (f.path, userPresetText (f.uuid, f.name, value));
            value += 0.1f;
        }

        auto m = makeManager ({ factoryRecord ("f-one", "One", "X") });
        const auto& entries = m->getEntries();
        // Every file plus the single factory record must be listed, with no file dropped because
        // of a repeated uuid.
        ASSERT_EQ (entries.size(), row.files.size() + 1) << "every file is listed";

        std::set<juce::String> distinct;
        for (const auto& e : entries)
            distinct.insert (e.uuid);
        EXPECT_EQ (distinct.size(), entries.size()) << "no two entries share a uuid";

        for (const auto& e : entries)
        {
            if (! e.isUser())
                continue;

            const auto relative = e.file.getRelativePathFrom (folder());
            const bool keeps = row.keeper != nullptr && relative == row.keeper;
            // Every other user file is listed under "user:" plus its relative path, e.g.
            // "user:Old/Alpha.preset".
            EXPECT_EQ (e.uuid, keeps ? juce::String ("u-alpha") : "user:" + relative) << relative;
            // The favourites file stores uuids, so only the entry that kept "u-alpha" is marked.
            EXPECT_EQ (e.favorite, keeps) << relative << ": a favourite of the first file still marks it";
        }

        if (row.keeper != nullptr)
        {
            // A session naming the shared uuid must select the keeper, the same file that lookups
            // found before.
            m->readSessionState (juce::ValueTree ("SESSION", { { "uuid", "u-alpha" } }));
            EXPECT_EQ (entries[(size_t) m->getCurrentIndex()].file.getRelativePathFrom (folder()), row.keeper)
                << "a session naming the uuid finds the same file as before";
        }

        // Stepping from no preset reaches every entry once.
        m->setCurrentPreset ({});
        std::set<juce::String> visited;
        // Stepping n times from no preset must visit all n distinct uuids, so no copy is hidden
        // from browsing.
        for (size_t i = 0; i < entries.size(); ++i)
        {
            m->stepPreset (1);
            visited.insert (m->getCurrentUuid());
        }
        EXPECT_EQ (visited, distinct);

        // Load the first file, change it and save it under its own name: the save reaches that
        // file, and loading it again gives the saved values.
        const auto target = folder().getChildFile (row.files.front().path);
        // Finds the uuid the first file is listed under; for a non-keeper this is its derived
        // "user:" form.
        const auto targetUuid = [&]
        {
            for (const auto& e : entries)
                if (e.file == target)
                    return e.uuid;
            return juce::String();
        }();

        ASSERT_TRUE (m->loadPresetByUuid (targetUuid));
        host.moveParameter ("mix_lvl", 0.77f);
        // Saving under the file's own name must hit the loaded file. For a non-keeper, the derived
        // "user:" uuid is what ends up written inside it.
        ASSERT_TRUE (m->saveUserPreset (row.files.front().name, {}, {}, {}, {}).wasOk());
        EXPECT_EQ (m->getCurrentUuid(), targetUuid);
        EXPECT_EQ (entries.size(), row.files.size() + 1) << "no file added";
        EXPECT_EQ (readBack (target)->info.uuid, targetUuid);

        // Loading another preset and then the target again proves the saved 0.77 is read back from
        // that file.
        ASSERT_TRUE (m->loadPresetByUuid ("f-one"));
        ASSERT_TRUE (m->loadPresetByUuid (targetUuid));
        EXPECT_NEAR (mix(), 0.77f, 1.0e-6f);
        // Clears the posted message before the next row rebuilds the folder and manager.
        drainMessageQueue();
    }
}

//==============================================================================
// Rename

TEST_F (PresetOperations, RenameKeepsUuidMetadataAndStateAndFollowsTheCurrentPreset)
{
    // The preset sits in a sub-folder and carries full metadata, so the rename must keep both the
    // folder and every attribute.
    writeFile ("Bass/Old.preset", userPresetText ("u-old", "Old", 0.3f,
                                                  "category=\"Low\" tags=\"a,b\" author=\"Ann\" description=\"Desc\" "
                                                  "pluginName=\"Drumvane Vove\" pluginVersion=\"0.9\" created=\"2020-01-01T00:00:00.000Z\""));
    auto m = makeManager();
    ASSERT_TRUE (m->loadPresetByUuid ("u-old"));
    host.moveParameter ("mix_lvl", 0.7f);   // modified stays as it is through a rename
    // Running the queue ends the load's mute, so the next move counts as a real edit.
    drainMessageQueue();
    host.moveParameter ("mix_lvl", 0.71f);
    ASSERT_TRUE (m->isModified());
    NotificationCounter notes (*m);

    // " New: Name " is trimmed and loses its colon, giving the file "New Name.preset" in the same
    // "Bass" folder.
    ASSERT_TRUE (m->renameUserPreset ("u-old", " New: Name "));

    EXPECT_EQ (presetFiles(), juce::StringArray { "Bass/New Name.preset" });
    const auto renamed = readBack (folder().getChildFile ("Bass/New Name.preset"));
    ASSERT_TRUE (renamed.has_value());
    EXPECT_EQ (renamed->info.uuid, "u-old");
    EXPECT_EQ (renamed->info.name, "New Name");
    EXPECT_EQ (renamed->info.category, "Low");
    EXPECT_EQ (renamed->info.tags, (juce::StringArray { "a", "b" }));
    EXPECT_EQ (renamed->info.author, "Ann");
    EXPECT_EQ (renamed->info.description, "Desc");
    EXPECT_EQ (renamed->info.pluginVersion, "0.9") << "the writer's identity is carried along";
    EXPECT_EQ (renamed->info.created, "2020-01-01T00:00:00.000Z");
    EXPECT_EQ (renamed->state.getChild (0)["value"].toString(), "0.3");

    EXPECT_EQ (m->getCurrentUuid(), "u-old");
    EXPECT_EQ (m->getCurrentName(), "New Name");
    EXPECT_EQ (m->getCurrentIndex(), m->indexOfUuid ("u-old"));
    // A rename leaves the modified flag as it was and sends one notification.
    EXPECT_TRUE (m->isModified());
    EXPECT_EQ (notes.count, 1);
}

TEST_F (PresetOperations, RenameOfAFileWithoutUuidWritesTheUuidItWasListedUnder)
{
    // With no uuid in the file, the preset is listed under its derived "user:Plain.preset".
    writeFile ("Plain.preset", userPresetText ({}, "Plain", 0.3f));
    writeFile ("Other.preset", userPresetText ("u-other", "Other", 0.3f));
    auto m = makeManager();
    m->setCurrentPreset ("u-other");
    ASSERT_NE (m->indexOfUuid ("user:Plain.preset"), -1);

    // The new path would derive a different uuid, so writing the listed one into the file keeps
    // the entry findable, as the check below confirms.
    ASSERT_TRUE (m->renameUserPreset ("user:Plain.preset", "Renamed"));

    const auto renamed = readBack (folder().getChildFile ("Renamed.preset"));
    ASSERT_TRUE (renamed.has_value());
    EXPECT_EQ (renamed->info.uuid, "user:Plain.preset");
    EXPECT_NE (m->indexOfUuid ("user:Plain.preset"), -1);
    EXPECT_EQ (m->getCurrentUuid(), "u-other") << "another preset stays current";
    EXPECT_EQ (m->getCurrentName(), "Other");
}

TEST_F (PresetOperations, RenameOfAnUnreadableListedFileMovesIt)
{
    writeFile ("Odd.preset", userPresetText ("u-odd", "Odd", 0.3f));
    auto m = makeManager();
    // The file becomes unreadable after the scan; the rename is expected to move its bytes
    // unchanged rather than rewrite them.
    writeFile ("Odd.preset", "garbage");

    ASSERT_TRUE (m->renameUserPreset ("u-odd", "Even"));
    EXPECT_EQ (presetFiles(), juce::StringArray { "Even.preset" });
    EXPECT_EQ (folder().getChildFile ("Even.preset").loadFileAsString(), "garbage");
}

TEST_F (PresetOperations, RenameFailureTable)
{
    writeFile ("Mine.preset", userPresetText ("u-mine", "Mine", 0.3f));
    writeFile ("Taken.preset", userPresetText ("u-taken", "Taken", 0.3f));
    // A directory with a preset's name blocks renaming onto "Folder".
    folder().getChildFile ("Folder.preset").createDirectory();

    struct Row
    {
        const char* uuid;
        const char* name;
    };

    const Row rows[] = {
        { "unknown", "Anything" },
        { "",        "Anything" },
        { "f-a",     "Anything" },   // factory presets are read-only
        { "u-mine",  "" },
        { "u-mine",  " ?* " },
        { "u-mine",  "Mine" },       // its own name
        { "u-mine",  "Taken" },
        { "u-mine",  "Taken?" },     // the same file once made legal
        { "u-mine",  "Folder" },
    };

    auto m = makeManager ({ factoryRecord ("f-a", "A", "X") });
    m->setCurrentPreset ("u-mine");
    const auto before = uuids (*m);
    NotificationCounter notes (*m);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.uuid) + " -> " + row.name);
        // Every row must fail; the catalogue, current name, notifications and files are checked
        // once after the loop.
        EXPECT_FALSE (m->renameUserPreset (row.uuid, row.name));
    }

    EXPECT_EQ (uuids (*m), before);
    EXPECT_EQ (m->getCurrentName(), "Mine");
    EXPECT_EQ (notes.count, 0);
    EXPECT_EQ (presetFiles(), (juce::StringArray { "Mine.preset", "Taken.preset" }));
    EXPECT_EQ (readBack (folder().getChildFile ("Taken.preset"))->info.uuid, "u-taken");
}

TEST_F (PresetOperations, RenameThatCannotRemoveTheOldFileFailsAndLeavesOneFile)
{
    const auto old = writeFile ("Stuck.preset", userPresetText ("u-stuck", "Stuck", 0.3f));
    auto m = makeManager();

    {
        // ImmutableFile makes the file undeletable while in scope; where the platform cannot do
        // that, the test is skipped.
        ImmutableFile guard (old);

        if (! guard.isActive())
            GTEST_SKIP() << "cannot make a file undeletable here";

        EXPECT_FALSE (m->renameUserPreset ("u-stuck", "Freed"));
        // A rename that copies and then cannot remove the old file must not leave a second file
        // carrying the same uuid.
        EXPECT_EQ (presetFiles(), juce::StringArray { "Stuck.preset" }) << "no second file under the same uuid";
    }

    // Once the guard is released, a fresh scan still finds only the original preset.
    m->rescan();
    EXPECT_EQ (uuids (*m), juce::StringArray { "u-stuck" });
}

//==============================================================================
// Delete

TEST_F (PresetOperations, DeleteRemovesFileAndFavouriteAndClearsTheCurrentPreset)
{
    writeFile ("Gone.preset", userPresetText ("u-gone", "Gone", 0.3f));
    writeFile ("Kept.preset", userPresetText ("u-kept", "Kept", 0.3f));
    // Both presets start as favourites, and "Gone" is also made current and modified below.
    writeFile (".favourites", "u-gone\r\nu-kept");
    auto m = makeManager();

    m->setCurrentPreset ("u-gone");
    host.moveParameter ("mix_lvl", 0.9f);
    ASSERT_TRUE (m->isModified());

    // Another instance marks a favourite meanwhile.
    writeFile (".favourites", "u-gone\r\nu-kept\r\nelsewhere");
    NotificationCounter notes (*m);

    ASSERT_TRUE (m->deleteUserPreset ("u-gone"));
    EXPECT_FALSE (folder().getChildFile ("Gone.preset").exists());
    EXPECT_EQ (uuids (*m), juce::StringArray { "u-kept" });
    EXPECT_EQ (m->getCurrentUuid(), "");
    EXPECT_EQ (m->getCurrentIndex(), -1);
    EXPECT_TRUE (m->isModified()) << "the modified mark is left alone";
    // The favourites file is re-read before writing, so the mark added by another instance
    // survives while "u-gone" is removed; the lines come out in sorted order.
    EXPECT_EQ (folder().getChildFile (".favourites").loadFileAsString(), "elsewhere\r\nu-kept");
    EXPECT_EQ (notes.count, 1);

    // Deleting a preset that is not current keeps the current one.
    m->setCurrentPreset ("u-kept");
    writeFile ("Third.preset", userPresetText ("u-third", "Third", 0.3f));
    // The rescan makes "Third" a listed entry before it is deleted.
    m->rescan();
    ASSERT_TRUE (m->deleteUserPreset ("u-third"));
    EXPECT_EQ (m->getCurrentUuid(), "u-kept");
    // The current index is recomputed after the entry above it is removed.
    EXPECT_EQ (m->getCurrentIndex(), m->indexOfUuid ("u-kept"));
}

TEST_F (PresetOperations, DeleteFailureTable)
{
    const auto stuck = writeFile ("Stuck.preset", userPresetText ("u-stuck", "Stuck", 0.3f));
    writeFile (".favourites", "u-stuck");
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X") });
    m->setCurrentPreset ("u-stuck");
    NotificationCounter notes (*m);

    // An unknown uuid, an empty one and a factory uuid are all refused.
    for (auto uuid : { "unknown", "", "f-a" })
        EXPECT_FALSE (m->deleteUserPreset (uuid)) << uuid;

    {
        ImmutableFile guard (stuck);

        // The check against a stuck file runs only where ImmutableFile could lock it; the state
        // checks below hold either way.
        if (guard.isActive())
        {
            EXPECT_FALSE (m->deleteUserPreset ("u-stuck"));
        }
    }

    EXPECT_TRUE (stuck.existsAsFile());
    // After every refused delete, the entries, current preset, favourite mark, favourites file and
    // notification count are all unchanged.
    EXPECT_EQ (uuids (*m), (juce::StringArray { "f-a", "u-stuck" }));
    EXPECT_EQ (m->getCurrentUuid(), "u-stuck");
    EXPECT_EQ (m->getFavourites().count ("u-stuck"), 1u);
    EXPECT_EQ (folder().getChildFile (".favourites").loadFileAsString(), "u-stuck");
    EXPECT_EQ (notes.count, 0);
}

//==============================================================================
// Favourite

TEST_F (PresetOperations, FavouriteMarksReorderTheCycleAndKeepOtherInstancesMarks)
{
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X"), factoryRecord ("f-b", "B", "X") });
    NotificationCounter notes (*m);
    ASSERT_EQ (m->getCycleUuids(), (juce::StringArray { "f-a", "f-b" }));

    // Another instance's favourites arrive on disk before the call; the expectations below show
    // "X\tA" read back as f-a, the entry with category X and name A.
    writeFile (".favourites", "from-elsewhere\r\nX\tA");   // a mark and an old-style key from another instance
    m->setFavourite ("f-b", true);

    EXPECT_EQ (m->getCycleUuids(), (juce::StringArray { "f-a", "f-b" })) << "both favourites now";
    EXPECT_TRUE (m->getEntries()[(size_t) m->indexOfUuid ("f-b")].favorite);
    EXPECT_TRUE (m->getEntries()[(size_t) m->indexOfUuid ("f-a")].favorite);
    // The rewrite keeps the foreign mark, stores f-a by uuid in place of the old-style key, and
    // sorts the lines.
    EXPECT_EQ (folder().getChildFile (".favourites").loadFileAsString(), "f-a\r\nf-b\r\nfrom-elsewhere");
    EXPECT_EQ (notes.count, 1);

    m->setFavourite ("f-a", false);
    // Favourites come first in the cycle, so once f-a loses its mark, f-b moves ahead of it.
    EXPECT_EQ (m->getCycleUuids(), (juce::StringArray { "f-b", "f-a" })) << "favourites first";
    EXPECT_FALSE (m->getEntries()[(size_t) m->indexOfUuid ("f-a")].favorite);

    // A uuid with no entry is still written to the favourites file.
    m->setFavourite ("no-such-preset", true);
    EXPECT_EQ (folder().getChildFile (".favourites").loadFileAsString(), "f-b\r\nfrom-elsewhere\r\nno-such-preset");

    m->setFavourite ("", true);
    // The three counted notifications come from the calls for f-b, f-a and "no-such-preset".
    EXPECT_EQ (notes.count, 3) << "an empty uuid does nothing";
}
