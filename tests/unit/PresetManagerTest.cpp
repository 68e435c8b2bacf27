#include "AllocationCounter.h"
#include "DrumvaneVoveAudioProcessor.h"
#include "PresetTestSupport.h"

#include <thread>

using namespace presettest;

namespace
{
    using PresetManagerLifecycle = PresetFolderFixture;

    void runOnOtherThread (std::function<void()> job)
    {
        std::thread t (std::move (job));
        t.join();
    }
}

TEST_F (PresetManagerLifecycle, ProviderIsCalledOnceAtConstruction)
{
    int calls = 0;
    obrun::PresetManager m (host.state, "OBRUN", "Drumvane Vove", "DrvL", "1.0.3", [&calls]
    {
        ++calls;
        return std::vector<obrun::PresetManager::FactoryPreset> { factoryRecord ("f-1", "One", "C") };
    });

    EXPECT_EQ (calls, 1);
    ASSERT_EQ (m.getFactoryPresets().size(), 1u);
    m.rescan();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (m.getEntries().size(), 1u);

    obrun::PresetManager none (host.state, "OBRUN", "Drumvane Vove", "DrvL", "1.0.3", nullptr);
    EXPECT_TRUE (none.getEntries().empty());
}

TEST_F (PresetManagerLifecycle, FirstEditAfterACleanStateNotifiesOnce)
{
    auto m = makeManager();
    int notified = 0;
    m->onStateChanged = [&notified] { ++notified; };

    EXPECT_FALSE (m->isModified());
    pumpMessages (120);
    EXPECT_EQ (notified, 0);

    host.moveParameter ("host_bypass", 1.0f);   // the bypass counts as an edit too
    EXPECT_TRUE (m->isModified());
    host.moveParameter ("mix_lvl", 0.9f);
    host.moveParameter ("verb_type", 1.0f);

    ASSERT_TRUE (pumpUntil ([&notified] { return notified > 0; })) << "the timer delivers the notification";
    EXPECT_EQ (notified, 1);

    host.moveParameter ("mix_lvl", 0.1f);
    pumpMessages (120);
    EXPECT_EQ (notified, 1) << "still modified: later edits ask for nothing";
}

TEST_F (PresetManagerLifecycle, EditsFromAnotherThreadAreCountedWithoutAnEditor)
{
    auto m = makeManager();

    runOnOtherThread ([this] { host.moveParameter ("mix_lvl", 0.2f); });
    EXPECT_TRUE (m->isModified());

    m->timerCallback();   // no editor: the notification runs and does nothing
    drainMessageQueue();

    int notified = 0;
    m->onStateChanged = [&notified] { ++notified; };
    m->timerCallback();
    EXPECT_EQ (notified, 0) << "the pending notification was consumed";
}

TEST_F (PresetManagerLifecycle, TimerRunsOnlyWhileANotificationIsDue)
{
    // Audio stopped: an edit on the message thread starts the timer itself, one made elsewhere
    // posts the start; either way the timer rests again once the notification is out.
    for (const bool elsewhere : { false, true })
    {
        SCOPED_TRACE (elsewhere ? "edit on another thread" : "edit on the message thread");
        auto m = makeManager();
        int notified = 0;
        m->onStateChanged = [&notified] { ++notified; };

        pumpMessages (120);
        EXPECT_FALSE (m->isTimerRunning()) << "an idle instance wakes the host's loop for nothing";

        const auto value = elsewhere ? 0.2f : 0.8f;

        if (elsewhere)
            runOnOtherThread ([this, value] { host.moveParameter ("mix_lvl", value); });
        else
            host.moveParameter ("mix_lvl", value);

        EXPECT_EQ (notified, 0) << "delivered by the timer, not inside the edit";
        ASSERT_TRUE (pumpUntil ([&notified] { return notified > 0; }));
        ASSERT_TRUE (pumpUntil ([&m] { return ! m->isTimerRunning(); }));

        host.moveParameter ("verb_type", elsewhere ? 0.0f : 1.0f);
        pumpMessages (120);
        EXPECT_EQ (notified, 1);
        EXPECT_FALSE (m->isTimerRunning()) << "still modified: nothing more is due";
    }
}

TEST_F (PresetManagerLifecycle, WhileAudioRunsTheTimerTicksForEditsOfTheAudioThread)
{
    auto m = makeManager();
    int notified = 0;
    m->onStateChanged = [&notified] { ++notified; };

    m->setAudioRunning (true);
    EXPECT_TRUE (m->isTimerRunning());

    // The audio thread can neither post nor start a timer: the edit only sets the flags.
    std::int64_t allocations = -1, locks = -1;
    const juce::String id ("mix_lvl");
    runOnOtherThread ([&]
    {
        AllocationCounter::Scope scope;
        m->parameterChanged (id, 0.4f);
        allocations = scope.allocations();
        locks = scope.locks();
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (m->isModified());
    ASSERT_TRUE (pumpUntil ([&notified] { return notified > 0; })) << "the running timer delivers it";

    pumpMessages (120);
    EXPECT_EQ (notified, 1);
    EXPECT_TRUE (m->isTimerRunning()) << "audio still runs";

    m->setAudioRunning (false);
    ASSERT_TRUE (pumpUntil ([&m] { return ! m->isTimerRunning(); }));

    // Started from another thread, as some hosts prepare on their audio device's thread.
    runOnOtherThread ([&m] { m->setAudioRunning (true); });
    ASSERT_TRUE (pumpUntil ([&m] { return m->isTimerRunning(); }));
}

TEST_F (PresetManagerLifecycle, NotifyRunsAtOnceOnTheMessageThreadAndLaterElsewhere)
{
    auto m = makeManager();
    int notified = 0;
    m->onStateChanged = [&notified] { ++notified; };

    m->notifyStateChanged();
    EXPECT_EQ (notified, 1);

    runOnOtherThread ([&m] { m->notifyStateChanged(); });
    EXPECT_EQ (notified, 1);
    drainMessageQueue();
    EXPECT_EQ (notified, 2);

    // The callback is looked up when the job runs, not when it was posted.
    int replaced = 0;
    runOnOtherThread ([&m] { m->notifyStateChanged(); });
    m->onStateChanged = [&replaced] { ++replaced; };
    drainMessageQueue();
    EXPECT_EQ (notified, 2);
    EXPECT_EQ (replaced, 1);
}

TEST_F (PresetManagerLifecycle, WeakReferencesTakenOnAnotherThreadShareTheOneMadeAtConstruction)
{
    // Made lazily, the shared pointer would be created by whichever thread asked first, racing
    // the message thread; made by the constructor, a host thread's reference only counts it.
    auto m = makeManager();
    std::int64_t allocations = -1;
    juce::WeakReference<obrun::PresetManager> fromHostThread;

    runOnOtherThread ([&]
    {
        AllocationCounter::Scope scope;
        juce::WeakReference<obrun::PresetManager> weak (m.get());
        allocations = scope.allocations();
        fromHostThread = weak;
    });

    EXPECT_EQ (allocations, 0) << "the shared pointer was made on the host thread";
    EXPECT_EQ (fromHostThread.get(), m.get());
    m.reset();
    EXPECT_EQ (fromHostThread.get(), nullptr);
}

TEST_F (PresetManagerLifecycle, JobsQueuedForADestroyedManagerDoNothing)
{
    auto m = makeManager();
    int notified = 0;
    m->onStateChanged = [&notified] { ++notified; };

    obrun::PresetFilter filter;
    filter.fav = true;

    runOnOtherThread ([&m, filter]
    {
        m->notifyStateChanged();
        m->setFilter (filter);
    });

    m.reset();
    drainMessageQueue();
    EXPECT_EQ (notified, 0);

    // Listeners are gone with the manager.
    host.moveParameter ("mix_lvl", 0.3f);
}

TEST_F (PresetManagerLifecycle, FilterSetFromAnotherThreadArrivesOnTheMessageThread)
{
    markMigrated();
    writeFile (".favourites", "f-b");
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X"), factoryRecord ("f-b", "B", "X") });

    obrun::PresetFilter filter;
    filter.fav = true;
    runOnOtherThread ([&m, filter] { m->setFilter (filter); });

    EXPECT_EQ (m->getCycle().size(), 2u);
    drainMessageQueue();
    EXPECT_EQ (m->getFilter(), filter);
    EXPECT_EQ (m->getCycleUuids(), juce::StringArray { "f-b" });
}

TEST_F (PresetManagerLifecycle, ProcessorOwnsAWiredManager)
{
    DrumvaneVoveAudioProcessor processor;
    auto& m = processor.getPresetManager();

    EXPECT_EQ (m.getMaker(), "OBRUN");
    EXPECT_EQ (m.getProduct(), "Drumvane Vove");
    EXPECT_EQ (m.getPluginCode(), "DrvL");
    EXPECT_EQ (m.getVersion(), "1.0.3");
    EXPECT_EQ (m.getStateType(), "PARAMS");
    EXPECT_EQ (m.getFactoryPresets().size(), 56u);
    EXPECT_TRUE (obrun::presetsFolder ("OBRUN", "Drumvane Vove").getChildFile (".migrated").existsAsFile());

    ASSERT_TRUE (m.presetStateProvider != nullptr);
    ASSERT_TRUE (m.presetStateApplier != nullptr);

    const auto state = m.presetStateProvider();
    EXPECT_EQ (state.getType().toString(), "PARAMS");
    EXPECT_FALSE (state.getChildWithProperty ("id", "host_bypass").isValid());
    EXPECT_TRUE (state.getChildWithProperty ("id", "mix_lvl").isValid());

    // Applying keeps the host's bypass and reaches the parameters.
    auto* bypass = processor.getValueTreeState().getParameter ("host_bypass");
    bypass->setValueNotifyingHost (1.0f);
    auto changed = state.createCopy();
    auto mix = changed.getChildWithProperty ("id", "mix_lvl");
    auto* mixParam = processor.getValueTreeState().getParameter ("mix_lvl");
    const float target = mixParam->getValue() > 0.5f ? 0.0f : 1.0f;
    mix.setProperty ("value", mixParam->convertFrom0to1 (target), nullptr);
    m.presetStateApplier (changed);
    EXPECT_FLOAT_EQ (mixParam->getValue(), target);
    EXPECT_GT (bypass->getValue(), 0.5f);

    // Audio runs between prepare and release, and the notification timer ticks with it.
    ASSERT_TRUE (pumpUntil ([&m] { return ! m.isTimerRunning(); }));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (m.isTimerRunning());
    processor.releaseResources();
    ASSERT_TRUE (pumpUntil ([&m] { return ! m.isTimerRunning(); }));
}
