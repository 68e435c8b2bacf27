/*
 * Checks how the processor's saved state carries the preset session: the selected uuid, its
 * modified mark, the favourite flag and the browser filter, stored as a SESSION child of the state
 * tree. The fixture writes two user presets and offers helpers to save and restore state, decode a
 * saved block into a ValueTree, and re-encode an edited tree. Other helpers set a parameter by its
 * plain value and build a filter that only Deep passes. The tests cover the saved layout, round
 * trips with and without edits, states lacking a session, a session naming a deleted preset, and a
 * block that is not state at all.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "HostStateReader.h"
#include "ParamID.h"
#include "PresetOperationsSupport.h"

using namespace presettest;

namespace
{
    class HostSession : public PresetFolderFixture
    {
    protected:
        void SetUp() override
        {
            PresetFolderFixture::SetUp();
            markMigrated();
            // Deep lies in the Bass folder and carries the tag low, so bassFilter matches it;
            // Other, at the top of the folder, does not.
            writeFile ("Bass/Deep.preset", userPresetText ("u-deep", "Deep", 1.3f, "tags=\"low,wide\""));
            writeFile ("Other.preset", userPresetText ("u-other", "Other", 0.2f));
        }

        static juce::MemoryBlock save (DrumvaneVoveAudioProcessor& p)
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            return block;
        }

        static void restore (DrumvaneVoveAudioProcessor& p, const juce::MemoryBlock& block)
        {
            p.setStateInformation (block.getData(), (int) block.getSize());
        }

        static juce::ValueTree savedTree (DrumvaneVoveAudioProcessor& p)
        {
            const auto block = save (p);
            auto xml = HostStateReader::readXml (block.getData(), (int) block.getSize());
            // Gives an invalid tree when the block cannot be read as XML, so a test's checks then
            // fail instead of dereferencing null.
            return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        }

        static juce::MemoryBlock blockOf (const juce::ValueTree& tree)
        {
            juce::MemoryBlock block;
            // The reverse of savedTree, so a test can edit the tree and hand it back as a host
            // would.
            juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
            return block;
        }

        static void setPlain (DrumvaneVoveAudioProcessor& p, const juce::String& id, float value)
        {
            auto* param = p.getValueTreeState().getParameter (id);
            // The parameter takes a normalised value, so a plain value such as -30 for envThresh
            // is converted through that parameter's own range first.
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }

        static obrun::PresetFilter bassFilter()
        {
            obrun::PresetFilter filter;
            filter.cat = "Bass";
            filter.tags = { "low" };
            filter.source = "user";
            return filter;
        }
    };
}

TEST_F (HostSession, SavedStateEndsWithTheSession)
{
    DrumvaneVoveAudioProcessor p;
    auto& m = p.getPresetManager();
    ASSERT_TRUE (m.loadPresetByUuid ("u-deep"));
    pumpMessages (10);
    setPlain (p, ParamID::envThresh, -30.0f);
    m.setFilter (bassFilter());

    const auto tree = savedTree (p);
    ASSERT_GT (tree.getNumChildren(), 0);
    const auto session = tree.getChild (tree.getNumChildren() - 1);
    ASSERT_EQ (session.getType().toString(), "SESSION");
    EXPECT_EQ (tree.getChildWithName ("SESSION"), session) << "one session, the last child";
    EXPECT_EQ (session["uuid"].toString(), "u-deep");
    // Modified is "1" because envThresh was moved after the preset loaded.
    EXPECT_EQ (session["modified"].toString(), "1");
    EXPECT_EQ (session["fav"].toString(), "0");
    EXPECT_EQ (session["cat"].toString(), "Bass");
    EXPECT_EQ (session["tags"].toString(), "low");
    EXPECT_EQ (session["source"].toString(), "user");

    // The session belongs to the host state only; the preset state built from the same processor
    // must not contain it.
    EXPECT_FALSE (p.getPresetState().getChildWithName ("SESSION").isValid()) << "presets never carry it";
}

TEST_F (HostSession, RoundTripRestoresTheSelectionAndTheModifiedMarkAsSaved)
{
    for (const bool edited : { false, true })
    {
        SCOPED_TRACE (edited ? "edited" : "clean");
        juce::MemoryBlock block;

        {
            DrumvaneVoveAudioProcessor source;
            auto& m = source.getPresetManager();
            ASSERT_TRUE (m.loadPresetByUuid ("u-deep"));
            pumpMessages (10);

            if (edited)
                setPlain (source, ParamID::envThresh, -30.0f);

            m.setFilter (bassFilter());
            block = save (source);
        }

        // The target sits elsewhere, so applying the state moves its parameters, which on its
        // own would count as an edit.
        DrumvaneVoveAudioProcessor target;
        auto& m = target.getPresetManager();
        ASSERT_TRUE (m.loadPresetByUuid ("u-other"));
        pumpMessages (10);
        // Moving envThresh marks the target as modified on Other before the restore, so the checks
        // below show the saved mark replacing that one.
        setPlain (target, ParamID::envThresh, -10.0f);
        int notified = 0;
        // Counts state-change notifications; the restore must send at least one.
        m.onStateChanged = [&notified] { ++notified; };

        restore (target, block);

        EXPECT_EQ (m.getCurrentUuid(), "u-deep");
        EXPECT_EQ (m.getCurrentName(), "Deep");
        EXPECT_EQ (m.getCurrentCategory(), "Bass");
        EXPECT_EQ (m.isModified(), edited);
        EXPECT_EQ (m.getFilter(), bassFilter());
        // Only Deep passes the Bass, low and user filter, so the cycle holds just its uuid and the
        // current preset sits at index 0.
        EXPECT_EQ (m.getCycleUuids(), juce::StringArray { "u-deep" });
        EXPECT_EQ (m.cycleIndexOfCurrent(), 0);
        EXPECT_GE (notified, 1);
        // 1.3 is the value given for Deep in SetUp, which shows that the restored parameters are
        // Deep's.
        EXPECT_NEAR (target.getValueTreeState().getRawParameterValue (ParamID::mixLvl)->load(), 1.3f, 1.0e-6f);

        // Letting the message loop run gives any queued parameter callbacks their turn, and none
        // of them may change the mark.
        pumpMessages (120);
        EXPECT_EQ (m.isModified(), edited) << "nothing left over turns the mark on later";

        // Saving again gives the same session.
        const auto again = savedTree (target).getChildWithName ("SESSION");
        EXPECT_EQ (again["uuid"].toString(), "u-deep");
        EXPECT_EQ (again["modified"].toString(), edited ? "1" : "0");
    }
}

TEST_F (HostSession, StateWithoutSessionClearsTheSelectionAndKeepsTheFilter)
{
    DrumvaneVoveAudioProcessor p;
    auto& m = p.getPresetManager();
    ASSERT_TRUE (m.loadPresetByUuid ("u-deep"));
    pumpMessages (10);
    setPlain (p, ParamID::envThresh, -30.0f);
    m.setFilter (bassFilter());

    auto tree = savedTree (p);
    // Without its session child, the tree holds only what a state saved without a session would
    // hold.
    tree.removeChild (tree.getChildWithName ("SESSION"), nullptr);
    setPlain (p, ParamID::envThresh, -20.0f);
    restore (p, blockOf (tree));

    // Restoring such a state clears the selection and the mark, yet the filter set earlier on this
    // instance stays.
    EXPECT_EQ (m.getCurrentUuid(), "");
    EXPECT_EQ (m.getCurrentIndex(), -1);
    EXPECT_FALSE (m.isModified());
    EXPECT_EQ (m.getFilter(), bassFilter());
}

TEST_F (HostSession, SessionNamingADeletedPresetLeavesNoneCurrentWithTheSavedFilter)
{
    juce::MemoryBlock block;

    {
        DrumvaneVoveAudioProcessor source;
        ASSERT_TRUE (source.getPresetManager().loadPresetByUuid ("u-other"));
        pumpMessages (10);
        setPlain (source, ParamID::envThresh, -30.0f);
        source.getPresetManager().setFilter (bassFilter());
        block = save (source);
    }

    // The saved session still names u-other, which no longer exists when the target restores it.
    folder().getChildFile ("Other.preset").deleteFile();

    DrumvaneVoveAudioProcessor target;
    restore (target, block);
    auto& m = target.getPresetManager();
    // The missing preset leaves nothing current and nothing modified, while the filter is still
    // taken from the session.
    EXPECT_EQ (m.getCurrentUuid(), "");
    EXPECT_FALSE (m.isModified());
    EXPECT_EQ (m.getFilter(), bassFilter());
}

TEST_F (HostSession, IgnoredBlockKeepsTheSelection)
{
    DrumvaneVoveAudioProcessor p;
    auto& m = p.getPresetManager();
    ASSERT_TRUE (m.loadPresetByUuid ("u-deep"));

    const char junk[] = "VC2!garbage";
    // sizeof counts the terminating null, so 12 bytes are passed; a block the processor cannot
    // read must leave the loaded preset selected.
    p.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (m.getCurrentUuid(), "u-deep");
}
