/*
 * Checks how the preset manager saves and restores its selection with a session. writeSessionState
 * produces a "SESSION" tree of six attributes. readSessionState restores the current preset, the
 * modified flag and the filter, and defers to the message thread when called from another thread.
 * snapshotSelection and restoreHostSnapshot carry the uuid, the modified flag and a save count.
 * Each test folder holds one user preset "Mine", and makeStandardManager adds two factory records.
 */
#include "PresetOperationsSupport.h"

#include <thread>

using namespace presettest;

namespace
{
    // Fixture: a migrated folder holding "u-mine", plus helpers that build session trees and list
    // their attribute names.
    class PresetSession : public PresetFolderFixture
    {
    protected:
        void SetUp() override
        {
            PresetFolderFixture::SetUp();
            markMigrated();
            writeFile ("Mine.preset", userPresetText ("u-mine", "Mine", 0.3f));
        }

        std::unique_ptr<obrun::PresetManager> makeStandardManager()
        {
            // The factory "Init" preset and "B" are the entries the session rows refer to, besides
            // the user preset "u-mine".
            return makeManager ({ factoryRecord ("factory-init-0001", "Init", "Essentials"), factoryRecord ("f-b", "B", "X") });
        }

        // Every attribute is passed as a string, so rows can supply malformed numbers and raw tag
        // text.
        static juce::ValueTree session (const juce::String& uuid, const juce::String& modified, const juce::String& fav,
                                        const juce::String& cat, const juce::String& tags, const juce::String& source)
        {
            juce::ValueTree s ("SESSION");
            s.setProperty ("uuid", uuid, nullptr);
            s.setProperty ("modified", modified, nullptr);
            s.setProperty ("fav", fav, nullptr);
            s.setProperty ("cat", cat, nullptr);
            s.setProperty ("tags", tags, nullptr);
            s.setProperty ("source", source, nullptr);
            return s;
        }

        // Property names in stored order, so the test can check both which attributes are written
        // and their order.
        static juce::StringArray attributeNames (const juce::ValueTree& tree)
        {
            juce::StringArray names;
            for (int i = 0; i < tree.getNumProperties(); ++i)
                names.add (tree.getPropertyName (i).toString());
            return names;
        }
    };
}

TEST_F (PresetSession, WritesSixAttributesInOrder)
{
    auto m = makeStandardManager();

    auto written = m->writeSessionState();
    EXPECT_EQ (written.getType().toString(), "SESSION");
    EXPECT_EQ (attributeNames (written), (juce::StringArray { "uuid", "modified", "fav", "cat", "tags", "source" }));
    // With nothing selected and an empty filter, every attribute is still written; the flags read
    // "0".
    EXPECT_EQ (written.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()).trim(),
               "<SESSION uuid=\"\" modified=\"0\" fav=\"0\" cat=\"\" tags=\"\" source=\"\"/>");

    obrun::PresetFilter filter;
    filter.fav = true;
    filter.cat = "Bass";
    // Joining the tags with a bare comma gives "deep, wide", with the space belonging to " wide";
    // reading the session back keeps that leading space.
    filter.tags = { "deep", " wide" };
    filter.source = "user";
    m->setFilter (filter);
    m->setCurrentPreset ("u-mine");
    // The edit after selecting "u-mine" makes modified read "1".
    host.moveParameter ("mix_lvl", 0.9f);

    written = m->writeSessionState();
    EXPECT_EQ (written.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()).trim(),
               "<SESSION uuid=\"u-mine\" modified=\"1\" fav=\"1\" cat=\"Bass\" tags=\"deep, wide\" source=\"user\"/>");
}

TEST_F (PresetSession, ReadTable)
{
    // A filter that a row without a valid session must leave in place.
    obrun::PresetFilter keptFilter;
    keptFilter.cat = "Kept";

    struct Row
    {
        const char* description;
        juce::ValueTree session;
        const char* uuid;
        bool modified;
        bool fav;
        const char* cat;
        juce::StringArray tags;
        const char* source;
    };

    // Tag text is split on commas: "a, b,,c" gives "a", " b", "", "c", and the blank piece is
    // dropped. Any nonzero number reads as true, e.g. "7" and "2". An unknown uuid leaves no
    // current preset and forces modified off, while the filter is still restored.
    const Row rows[] = {
        { "the Init preset, modified, empty filter",
          session ("factory-init-0001", "1", "0", "", "", ""),           "factory-init-0001", true,  false, "", {}, "" },
        { "not modified",
          session ("u-mine", "0", "1", "C", "a", "user"),                 "u-mine",  false, true,  "C", { "a" }, "user" },
        { "four tag pieces, a blank one dropped, a leading space kept",
          session ("f-b", "7", "2", "", "a, b,,c", "factory"),            "f-b",     true,  true,  "", { "a", " b", "c" }, "factory" },
        { "blank-only pieces dropped",
          session ("f-b", "0", "0", "", " , \t,x", ""),                   "f-b",     false, false, "", { "x" }, "" },
        { "a deleted preset: none current, not modified, the saved filter",
          session ("u-deleted", "1", "1", "Bass", "", "user"),            "",        false, true,  "Bass", {}, "user" },
        { "no preset: modified cannot be set",
          session ("", "1", "0", "", "", ""),                             "",        false, false, "", {}, "" },
        { "malformed numbers read as 0",
          session ("f-b", "yes", "true", "", "", ""),                     "f-b",     false, false, "", {}, "" },
        { "missing attributes take their defaults",
          juce::ValueTree ("SESSION"),                                    "",        false, false, "", {}, "" },
        { "no session: none current, filter kept",
          juce::ValueTree(),                                              "",        false, false, "Kept", {}, "" },
        { "another type counts as no session",
          juce::ValueTree ("Session", { { "uuid", "f-b" }, { "cat", "C" } }),
                                                                          "",        false, false, "Kept", {}, "" },
    };

    auto m = makeStandardManager();
    NotificationCounter notes (*m);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        // Each row starts from the kept filter, the Init preset and a random edit, so the state is
        // modified and every restored field has to be written by the read.
        m->setFilter (keptFilter);
        m->setCurrentPreset ("factory-init-0001");
        host.moveParameter ("mix_lvl", juce::Random::getSystemRandom().nextFloat());
        notes.count = 0;

        m->readSessionState (row.session);

        EXPECT_EQ (m->getCurrentUuid(), row.uuid);
        EXPECT_EQ (m->getCurrentIndex(), m->indexOfUuid (row.uuid));
        EXPECT_EQ (m->isModified(), row.modified);
        // Every read sends exactly one notification, including reads of an invalid or wrongly
        // typed tree.
        EXPECT_EQ (notes.count, 1);

        const auto filter = m->getFilter();
        EXPECT_EQ (filter.fav, row.fav);
        EXPECT_EQ (filter.cat, row.cat);
        EXPECT_EQ (filter.tags, row.tags);
        EXPECT_EQ (filter.source, row.source);
        // The cycle in the published state must have as many entries as getCycle, so it reflects
        // the restored filter.
        EXPECT_EQ (m->buildPresetStateVar()["cycle"].getArray()->size(), (int) m->getCycle().size())
            << "the cycle follows the restored filter";
    }
}

TEST_F (PresetSession, ReadFromAnotherThreadLandsOnTheMessageThread)
{
    auto m = makeStandardManager();
    const auto s = session ("u-mine", "1", "0", "", "", "");

    // Called off the message thread, the read changes nothing at once; it takes effect only when
    // the queue runs.
    std::thread t ([&m, s] { m->readSessionState (s); });
    t.join();
    EXPECT_EQ (m->getCurrentUuid(), "");

    drainMessageQueue();
    EXPECT_EQ (m->getCurrentUuid(), "u-mine");
    EXPECT_TRUE (m->isModified());

    // Queued for a manager that is gone: nothing happens.
    std::thread t2 ([&m, s] { m->readSessionState (s); m->readSessionState ({}); });
    t2.join();
    // The queued reads are still pending when the manager is destroyed; draining the queue
    // afterwards must not touch the destroyed manager.
    m.reset();
    drainMessageQueue();
}

TEST_F (PresetSession, SessionRoundTripsThroughItsWriter)
{
    auto a = makeStandardManager();
    obrun::PresetFilter filter;
    filter.tags = { "one", " two" };
    filter.cat = "X";
    a->setFilter (filter);
    a->setCurrentPreset ("f-b");

    const auto written = a->writeSessionState();
    a.reset();

    auto b = makeStandardManager();
    // Converting to XML and back stands in for how the session is stored; the filter, including
    // the leading space in " two", must compare equal.
    b->readSessionState (juce::ValueTree::fromXml (*written.createXml()));
    EXPECT_EQ (b->getFilter(), filter);
    EXPECT_EQ (b->getCurrentUuid(), "f-b");
    // Nothing was edited before writing, so the restored state is clean.
    EXPECT_FALSE (b->isModified());
}

//==============================================================================
TEST_F (PresetSession, SnapshotSelectionTakesUuidFlagAndSaveCount)
{
    auto m = makeStandardManager();
    // With nothing selected, the snapshot is empty, clean and has a save count of 0.
    auto selection = m->snapshotSelection();
    EXPECT_EQ (selection.presetUuid, "");
    EXPECT_FALSE (selection.presetModified);
    EXPECT_EQ (selection.presetSaveCount, 0);

    // Saving twice under one name keeps one uuid whose save count is 2, and the edit afterwards
    // sets the modified flag.
    ASSERT_TRUE (m->saveUserPreset ("Saved", {}, {}, {}, {}).wasOk());
    ASSERT_TRUE (m->saveUserPreset ("Saved", {}, {}, {}, {}).wasOk());
    host.moveParameter ("mix_lvl", 0.1f);

    selection = m->snapshotSelection();
    EXPECT_EQ (selection.presetUuid, m->getCurrentUuid());
    EXPECT_TRUE (selection.presetModified);
    EXPECT_EQ (selection.presetSaveCount, 2);
}

TEST_F (PresetSession, RestoreHostSnapshotTable)
{
    auto m = makeStandardManager();
    // The preset is saved once, so its save count is 1, which the rows compare against.
    ASSERT_TRUE (m->saveUserPreset ("Saved", {}, {}, {}, {}).wasOk());
    const auto saved = m->getCurrentUuid();   // saved once

    struct Row
    {
        const char* description;
        // A preset selection given as uuid, modified flag and save count.
        obrun::PresetSelection selection;
        const char* uuid;
        bool modified;
    };

    // The restored preset is modified if the flag is set or if the snapshot's save count differs
    // from the preset's current count. For example, snapshot 0 against the saved preset's 1 gives
    // modified, while 1 against 1 gives clean. With no current preset, or with one that is gone,
    // modified is always off.
    const Row rows[] = {
        { "clean preset",                    { "f-b", false, 0 },              "f-b", false },
        { "modified preset",                 { "f-b", true, 0 },               "f-b", true },
        { "saved since the entry",           { saved.toRawUTF8(), false, 0 },  saved.toRawUTF8(), true },
        { "same save count",                 { saved.toRawUTF8(), false, 1 },  saved.toRawUTF8(), false },
        { "unknown count differs too",       { "f-b", false, 3 },              "f-b", true },
        { "no preset",                       { "", true, 0 },                  "", false },
        { "a preset that is gone",           { "u-gone", true, 0 },            "", false },
    };

    NotificationCounter notes (*m);
    float edit = 0.1f;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);

        // The previous row's restore has queued the end of its mute; run the queue up to here,
        // whatever the machine's load, so the edit below counts.
        drainMessageQueue();
        m->setCurrentPreset ("factory-init-0001");
        // Each row's edit value is new, so the move registers and the state is modified before the
        // restore.
        host.moveParameter ("mix_lvl", edit);
        ASSERT_TRUE (m->isModified());
        notes.count = 0;

        m->restoreHostSnapshot (row.selection);

        EXPECT_EQ (m->getCurrentUuid(), row.uuid);
        EXPECT_EQ (m->isModified(), row.modified);
        // A restore sends exactly one notification, whatever the row.
        EXPECT_EQ (notes.count, 1);

        // The edit pending from before the restore is dropped, and changes are muted until the
        // queue has run. Each value differs from the last, so every move reaches the listener.
        host.moveParameter ("mix_lvl", edit + 0.05f);
        EXPECT_EQ (m->isModified(), row.modified);
        m->timerCallback();
        // Neither the dropped edit nor the muted move added a notification.
        EXPECT_EQ (notes.count, 1);
        edit += 0.1f;
    }

    drainMessageQueue();
    host.moveParameter ("mix_lvl", 0.01f);
    // After the queue has run, a move counts as an edit again and sets the modified flag.
    EXPECT_TRUE (m->isModified()) << "edits count again once the queue ran";
}
