#include "PresetManager.h"

#include "PresetFolder.h"
#include "PresetKitConfig.h"

namespace obrun
{

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state,
                              juce::String makerName,
                              juce::String productName,
                              juce::String code,
                              juce::String versionText,
                              FactoryPresetProvider provider)
    : valueTreeState (state),
      maker (std::move (makerName)),
      product (std::move (productName)),
      pluginCode (std::move (code)),
      version (std::move (versionText)),
      factoryPresetProvider (std::move (provider))
{
    // JUCE makes the weak references' shared pointer on first request, without a lock. Host
    // threads ask for one (an edit or a prepare posting a job) while the message thread may be
    // asking too; two pointers made at once would leave one reference never cleared, so it is
    // made here, before any listener is registered or any other thread can see this object.
    masterReference.getSharedPointer (this);

    if (factoryPresetProvider)
        factoryPresets = factoryPresetProvider();

    loadFavourites();
    migrateUserPresets();
    rescan();
    registerParameterListeners (true);
}

PresetManager::~PresetManager()
{
    stopTimer();
    registerParameterListeners (false);
    masterReference.clear();
}

void PresetManager::registerParameterListeners (bool add)
{
    for (const auto& child : valueTreeState.state)
    {
        const auto id = child.getProperty ("id").toString();

        if (id.isEmpty() || valueTreeState.getParameter (id) == nullptr)
            continue;

        if (add)
            valueTreeState.addParameterListener (id, this);
        else
            valueTreeState.removeParameterListener (id, this);
    }
}

//==============================================================================
void PresetManager::parameterChanged (const juce::String&, float)
{
    if (applying.load())
        return;

    if (! modified.exchange (true))
    {
        notifyPending.exchange (true);
        startNotificationTimer();
    }
}

void PresetManager::timerCallback()
{
    if (notifyPending.exchange (false))
        notifyStateChanged();

    // An edit on another thread after this check posts its own start (or finds the timer kept
    // running for the audio thread), so stopping here loses nothing.
    if (! audioRunning.load() && ! notifyPending.load())
        stopTimer();
}

void PresetManager::setAudioRunning (bool running)
{
    audioRunning.exchange (running);

    if (running)
        runNotificationTimer();
}

void PresetManager::startNotificationTimer()
{
    // While audio runs the timer runs, and this may be the audio thread, which must not even ask
    // whether it is the message thread (that takes a lock).
    if (! audioRunning.load())
        runNotificationTimer();
}

void PresetManager::runNotificationTimer()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // A running timer keeps its phase: restarting it would hold back a notification already due.
        if (! isTimerRunning())
            startTimer (presetkit::notifyIntervalMs);

        return;
    }

    postWhileAlive ([] (PresetManager& manager)
    {
        if ((manager.notifyPending.load() || manager.audioRunning.load()) && ! manager.isTimerRunning())
            manager.startTimer (presetkit::notifyIntervalMs);
    });
}

void PresetManager::notifyStateChanged()
{
    runWhileAlive ([] (PresetManager& manager)
    {
        if (manager.onStateChanged)
            manager.onStateChanged();
    });
}

void PresetManager::runOnMessageThread (std::function<void()> job)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        job();
    else
        juce::MessageManager::callAsync (std::move (job));
}

void PresetManager::runWhileAlive (std::function<void (PresetManager&)> job)
{
    runOnMessageThread ([weak = juce::WeakReference<PresetManager> (this), job = std::move (job)]
    {
        if (auto* manager = weak.get())
            job (*manager);
    });
}

void PresetManager::postWhileAlive (std::function<void (PresetManager&)> job)
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<PresetManager> (this), job = std::move (job)]
    {
        if (auto* manager = weak.get())
            job (*manager);
    });
}

//==============================================================================
int PresetManager::indexOfUuid (const juce::String& uuid) const
{
    if (uuid.isEmpty())
        return -1;

    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].uuid == uuid)
            return (int) i;

    return -1;
}

void PresetManager::setCurrentPreset (const juce::String& uuid)
{
    const juce::ScopedLock sl (lock);
    currentIndex = indexOfUuid (uuid);

    if (currentIndex >= 0)
    {
        const auto& entry = entries[(size_t) currentIndex];
        currentUuid = entry.uuid;
        currentName = entry.name;
        currentCategory = entry.category;
    }
    else
    {
        currentUuid = uuid;
        currentName = {};
        currentCategory = {};
    }
}

juce::String PresetManager::getCurrentUuid() const
{
    const juce::ScopedLock sl (lock);
    return currentUuid;
}

juce::String PresetManager::getCurrentName() const
{
    const juce::ScopedLock sl (lock);
    return currentName;
}

juce::String PresetManager::getCurrentCategory() const
{
    const juce::ScopedLock sl (lock);
    return currentCategory;
}

//==============================================================================
juce::File PresetManager::getPresetsFolder() const
{
    return presetsFolder (maker, product);
}

juce::String PresetManager::getStateType() const
{
    return valueTreeState.state.getType().toString();
}

} // namespace obrun
