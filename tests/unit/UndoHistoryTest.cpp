/*
 * Tests the processor's undo history: markUndo stores a snapshot of parameters and preset
 * selection, and undo and redo move snapshots between an undo stack and a redo stack while the
 * preset manager's selection and modified flag follow. Before each test the fixture marks the
 * folder migrated and writes two user presets, then builds a fresh processor, so every test starts
 * with empty stacks. Tests change parameters through host-notifying setters and read plain values
 * back from the value tree state. settle pumps messages so that an apply's posted clearing runs
 * before checks that depend on it.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"
#include "PresetOperationsSupport.h"

#include <cmath>

using namespace presettest;

namespace
{
    class UndoHistory : public PresetFolderFixture
    {
    protected:
        // The preset files are written before the processor is built, so they already exist when
        // it and its preset manager are constructed.
        void SetUp() override
        {
            PresetFolderFixture::SetUp();
            markMigrated();
            writeFile ("One.preset", userPresetText ("u-one", "One", 0.8f));
            writeFile ("Two.preset", userPresetText ("u-two", "Two", 1.2f));
            processor = std::make_unique<DrumvaneVoveAudioProcessor>();
        }

        void TearDown() override
        {
            // The processor is destroyed before the base teardown runs, while the preset folder is
            // still in place.
            processor.reset();
            PresetFolderFixture::TearDown();
        }

        DrumvaneVoveAudioProcessor& p()          { return *processor; }
        obrun::PresetManager& presets()          { return processor->getPresetManager(); }

        // Reads the plain, denormalised value from the parameter's atomic raw value.
        float plain (const juce::String& id)    { return p().getValueTreeState().getRawParameterValue (id)->load(); }

        void setPlain (const juce::String& id, float value)
        {
            auto* param = p().getValueTreeState().getParameter (id);
            // Converts the plain value to the 0..1 range and sets it with host notification, the
            // same path a host or editor edit takes.
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }

        /** Settles an apply: its posted clearing message runs. */
        static void settle()    { pumpMessages (10); }

        // Finds the child whose "id" is mixLvl in the snapshot's tree and reads its "value"
        // property.
        static float storedMix (const StateSnapshot& s)
        {
            return (float) s.state.getChildWithProperty ("id", ParamID::mixLvl)["value"];
        }

        std::unique_ptr<DrumvaneVoveAudioProcessor> processor;
    };
}

TEST_F (UndoHistory, StartsEmpty)
{
    EXPECT_FALSE (p().canUndo());
    EXPECT_FALSE (p().canRedo());
    EXPECT_FALSE (p().undo());
    EXPECT_FALSE (p().redo());
}

TEST_F (UndoHistory, MarkChangeUndoRedo)
{
    setPlain (ParamID::mixLvl, 0.3f);
    p().markUndo();
    // The single entry equals the current parameters, so undo has nothing to go back to until
    // something changes.
    EXPECT_FALSE (p().canUndo()) << "one entry equal to the present state";

    setPlain (ParamID::mixLvl, 1.5f);
    EXPECT_TRUE (p().canUndo());

    // Undo installs the 0.3 entry and moves the 1.5 state onto the redo stack.
    ASSERT_TRUE (p().undo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.3f);
    EXPECT_TRUE (p().canRedo());
    EXPECT_FALSE (p().canUndo());

    ASSERT_TRUE (p().redo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 1.5f);
    EXPECT_FALSE (p().canRedo());
    EXPECT_TRUE (p().canUndo());

    ASSERT_TRUE (p().undo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.3f);
}

TEST_F (UndoHistory, TwoMarksWithoutChangeLeaveOneEntryWithTheSecondSelection)
{
    p().markUndo();
    presets().setCurrentPreset ("u-one");
    // The second mark follows no parameter change, so it replaces the first entry rather than
    // adding one, and takes the new selection "u-one".
    p().markUndo();

    ASSERT_EQ (p().getUndoStack().size(), 1u);
    EXPECT_EQ (p().getUndoStack().back().presetUuid, "u-one");
}

TEST_F (UndoHistory, SeventyMarksKeepTheNewestSixtyFour)
{
    std::vector<float> values;

    for (int i = 0; i < 70; ++i)
    {
        setPlain (ParamID::mixLvl, 0.01f * (float) (i + 1));
        // The value is read back rather than computed, so any rounding by the parameter range does
        // not break the float comparisons.
        values.push_back (plain (ParamID::mixLvl));
        p().markUndo();
    }

    const auto& stack = p().getUndoStack();
    ASSERT_EQ (stack.size(), DrumvaneVoveAudioProcessor::maxHistoryEntries);
    // Seventy marks against a cap of 64 drop the first 70 - 64 = 6, so the oldest kept entry holds
    // values[6].
    EXPECT_FLOAT_EQ (storedMix (stack.front()), values[6]) << "the six oldest are gone";
    EXPECT_FLOAT_EQ (storedMix (stack.back()), values[69]);

    int undone = 0;
    while (p().undo())
        ++undone;

    // 64 entries, minus the newest one that equals the present state, leave 63 undos, and each one
    // pushes onto the redo stack.
    EXPECT_EQ (undone, 63) << "the newest entry equals the present state and is dropped";
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), values[6]);
    EXPECT_EQ (p().getRedoStack().size(), 63u);
}

TEST_F (UndoHistory, MarkingAfterUndoKeepsRedoUntilSomethingChanged)
{
    setPlain (ParamID::mixLvl, 0.2f);   // A
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.4f);   // B
    p().markUndo();

    ASSERT_TRUE (p().undo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.2f);
    ASSERT_EQ (p().getRedoStack().size(), 1u);
    EXPECT_FLOAT_EQ (storedMix (p().getRedoStack().back()), 0.4f);

    // This mark follows an undo with no edit in between, so the redo entry B survives.
    p().markUndo();
    EXPECT_TRUE (p().canRedo()) << "nothing changed since the undo";

    setPlain (ParamID::mixLvl, 0.6f);   // C
    // Marking after the real change C discards the redo stack.
    p().markUndo();
    EXPECT_FALSE (p().canRedo());
    EXPECT_FALSE (p().redo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.6f);
}

TEST_F (UndoHistory, KeptStateIsTheInstalledOneSoAKickTrimDoesNotLoseTheRedo)
{
    // The stored entry carries a kick trim that every apply resets to 0.
    setPlain (ParamID::kickTrim, -6.0f);
    setPlain (ParamID::mixLvl, 0.2f);
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.4f);

    // The apply resets kickTrim to 0, so the installed state differs from the stored entry, which
    // had -6.
    ASSERT_TRUE (p().undo());
    EXPECT_EQ (plain (ParamID::kickTrim), 0.0f);
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.2f);

    // The comparison uses the state as it was installed, with trim 0, so this mark sees no change
    // and keeps the redo.
    p().markUndo();   // the page marks before the next edit; nothing changed yet
    EXPECT_TRUE (p().canRedo());

    ASSERT_TRUE (p().redo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.4f);
    EXPECT_EQ (plain (ParamID::kickTrim), 0.0f);

    p().markUndo();
    EXPECT_TRUE (p().canUndo());
    ASSERT_TRUE (p().undo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.2f);
}

TEST_F (UndoHistory, MarkWithoutChangeThenUndoDropsTheEqualEntry)
{
    // The entry equals the present state; undo removes it and returns false instead of installing
    // it again.
    p().markUndo();
    EXPECT_FALSE (p().undo()) << "the only entry equals the present state";
    EXPECT_FALSE (p().canUndo());
    EXPECT_TRUE (p().getUndoStack().empty()) << "the stale entry stays removed";
    EXPECT_FALSE (p().canRedo());

    setPlain (ParamID::mixLvl, 0.2f);
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.7f);
    p().markUndo();

    ASSERT_TRUE (p().undo());
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.2f) << "the state before the equal entry";
}

TEST_F (UndoHistory, UndoKeepsTheHostBypassAndZeroesTheKickTrim)
{
    setPlain (ParamID::mixLvl, 0.2f);
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.4f);

    setPlain (ParamID::hostBypass, 1.0f);
    setPlain (ParamID::kickTrim, 3.0f);
    // hostBypass keeps its current value through undo and redo, while kickTrim is zeroed on each
    // apply.
    ASSERT_TRUE (p().undo());
    EXPECT_EQ (plain (ParamID::hostBypass), 1.0f);
    EXPECT_EQ (plain (ParamID::kickTrim), 0.0f);

    setPlain (ParamID::hostBypass, 0.0f);
    setPlain (ParamID::kickTrim, -3.0f);
    ASSERT_TRUE (p().redo());
    EXPECT_EQ (plain (ParamID::hostBypass), 0.0f);
    EXPECT_EQ (plain (ParamID::kickTrim), 0.0f);
    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), 0.4f);
}

TEST_F (UndoHistory, UndoAndRedoPutBackThePresetSelection)
{
    p().markUndo();                                     // S0: no preset, defaults
    ASSERT_TRUE (presets().loadPresetByUuid ("u-one"));
    settle();
    // Loading a preset does not add to the undo stack or clear the redo stack; only markUndo
    // records history.
    EXPECT_TRUE (p().getUndoStack().size() == 1 && ! p().canRedo()) << "a load neither pushes nor clears";
    p().markUndo();                                     // S1: One, clean
    setPlain (ParamID::envThresh, -30.0f);
    ASSERT_TRUE (presets().isModified());
    p().markUndo();                                     // S2: One, modified
    ASSERT_TRUE (presets().loadPresetByUuid ("u-two"));
    settle();
    const auto twoMix = plain (ParamID::mixLvl);

    struct Step
    {
        bool undo;
        const char* uuid;
        bool modified;
        float threshold;   // NaN: the default
    };

    // NaN serves as the "default threshold" marker, tested with std::isnan below because NaN never
    // compares equal.
    const auto def = std::nanf ("");
    // Walks back from the "u-two" load through S2, S1 and S0, then forward again through S1 and S2
    // to the "u-two" state.
    const Step steps[] = {
        { true,  "u-one", true,  -30.0f },
        { true,  "u-one", false, def },
        { true,  "",      false, def },
        { false, "u-one", false, def },
        { false, "u-one", true,  -30.0f },
        { false, "u-two", false, def },
    };

    const auto defaultThreshold = [this]
    {
        auto* param = p().getValueTreeState().getParameter (ParamID::envThresh);
        // The default is stored normalised, so it is converted to a plain value to compare with
        // plain().
        return param->convertFrom0to1 (param->getDefaultValue());
    }();

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.undo ? "undo to " : "redo to ") + step.uuid);
        int notified = 0;
        presets().onStateChanged = [&notified] { ++notified; };

        ASSERT_TRUE (step.undo ? p().undo() : p().redo());

        EXPECT_EQ (presets().getCurrentUuid(), step.uuid);
        EXPECT_EQ (presets().isModified(), step.modified);
        // Each undo or redo fires the preset manager's state-change callback exactly once.
        EXPECT_EQ (notified, 1);
        EXPECT_FLOAT_EQ (plain (ParamID::envThresh), std::isnan (step.threshold) ? defaultThreshold : step.threshold);
        settle();
        // The check repeats after settle so that parameter changes made by the apply itself, once
        // their messages run, still leave the modified flag as expected.
        EXPECT_EQ (presets().isModified(), step.modified) << "the apply's own changes never count as edits";
    }

    EXPECT_FLOAT_EQ (plain (ParamID::mixLvl), twoMix);
    EXPECT_FALSE (p().redo());
}

TEST_F (UndoHistory, UndoToAnEntryTakenBetweenTwoSavesShowsModified)
{
    // A save followed by a mark makes the entry clean for the first save.
    ASSERT_TRUE (presets().saveUserPreset ("Mine", {}, {}, {}, {}).wasOk());
    p().markUndo();                             // saved once, clean
    setPlain (ParamID::mixLvl, 1.1f);
    ASSERT_TRUE (presets().saveUserPreset ("Mine", {}, {}, {}, {}).wasOk());
    ASSERT_FALSE (presets().isModified());

    ASSERT_TRUE (p().undo());
    EXPECT_EQ (presets().getCurrentName(), "Mine");
    // Undo restores the parameters from the first save, but the file now holds the second save, so
    // the preset reads as modified.
    EXPECT_TRUE (presets().isModified()) << "the file holds the second save, the parameters the first";

    ASSERT_TRUE (p().redo());
    EXPECT_FALSE (presets().isModified());
}

TEST_F (UndoHistory, RestoringTheHostStateEmptiesTheHistory)
{
    juce::MemoryBlock saved;
    p().getStateInformation (saved);

    setPlain (ParamID::mixLvl, 0.2f);
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.4f);
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.6f);
    p().markUndo();
    ASSERT_TRUE (p().undo());
    ASSERT_TRUE (p().canUndo() && p().canRedo());

    // A block that is not ours changes nothing, the history included.
    const char junk[] = "not a state block at all";
    // The fixed string is not a valid state block, so it is rejected and the history is kept.
    p().setStateInformation (junk, (int) sizeof (junk));
    EXPECT_TRUE (p().canUndo() && p().canRedo());

    // Restoring a real host state clears both stacks.
    p().setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (p().canUndo());
    EXPECT_FALSE (p().canRedo());
    EXPECT_FALSE (p().undo());
    EXPECT_FALSE (p().redo());

    // The next cycle starts clean: a mark right away does not clear a redo that is no longer there,
    // and a change after it can be undone.
    p().markUndo();
    setPlain (ParamID::mixLvl, 0.9f);
    // The mark right after the restore records the restored mix, so the 0.9 change can be undone.
    ASSERT_TRUE (p().undo());
    EXPECT_NE (plain (ParamID::mixLvl), 0.9f);
}
