#pragma once

#include "BlockTimingLog.h"
#include "EngineTelemetry.h"
#include "HostRunLoopKeeper.h"
#include "PresetManager.h"
#include "ProcessorModule.h"
#include "StateSnapshot.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The host-facing processor: owns the signal chain, its parameters and the shared state. */
class DrumvaneVoveAudioProcessor : public juce::AudioProcessor,
                                   private juce::Timer
{
public:
    DrumvaneVoveAudioProcessor();
    ~DrumvaneVoveAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override    { return "Drumvane Vove"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override    { return 5.0; }
    bool acceptsMidi() const override               { return false; }
    bool producesMidi() const override              { return false; }
    bool isMidiEffect() const override              { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                 { return true; }

    int getNumPrograms() override                                    { return 1; }
    int getCurrentProgram() override                                 { return 0; }
    void setCurrentProgram (int) override                            {}
    const juce::String getProgramName (int) override                 { return {}; }
    void changeProgramName (int, const juce::String&) override       {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The VST3 client extensions: they keep a host's run loop alive past the deletion of the
        last instance (HostRunLoopKeeper). */
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;

    //==============================================================================
    /** The parameter state without "host_bypass", for presets and history snapshots. */
    juce::ValueTree getPresetState();

    /** Applies a preset-style state tree, keeping the host's current bypass value. */
    void applyPresetState (const juce::ValueTree& state);

    /** The current state tree with "stateVersion". */
    juce::ValueTree makeState();

    /** Installs a "PARAMS" tree after dropping unknown IDs, filling in defaults and zeroing the kick trim. */
    void applyState (const juce::ValueTree& state);

    //==============================================================================
    /** Marks an undo point: remembers the whole state and the preset selection, unless nothing
        changed since the last mark. Called before every edit the page starts. */
    void markUndo();

    /** Goes back to the last marked state that differs from the present one; the present one
        goes onto the redo stack. Keeps the host's bypass. False when there is nothing to go
        back to. */
    bool undo();

    /** Goes forward again through what undo left; false when there is nothing to redo. */
    bool redo();

    /** True when undo would restore a state different from the present one. */
    bool canUndo();

    /** True when redo has something to restore. */
    bool canRedo() const noexcept    { return ! redoStack.empty(); }

    /** The undo history, newest last (for inspection). */
    const std::vector<StateSnapshot>& getUndoStack() const noexcept    { return undoStack; }

    /** The redo history, newest last (for inspection). */
    const std::vector<StateSnapshot>& getRedoStack() const noexcept    { return redoStack; }

    /** Largest number of entries each history stack keeps; the oldest go first. */
    static constexpr size_t maxHistoryEntries = 64;

    //==============================================================================
    /** All parameters at their defaults, taken once at construction. */
    const juce::ValueTree& getDefaultState() const noexcept    { return defaultState; }

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept    { return valueTreeState; }
    EngineTelemetry& getTelemetry() noexcept                              { return telemetry; }
    const std::vector<std::unique_ptr<ProcessorModule>>& getModules() const noexcept    { return modules; }

    /** The preset library; never null after construction. */
    obrun::PresetManager& getPresetManager() noexcept    { return *presetManager; }

    /** The factory presets offered by every instance, in browser order. */
    std::vector<obrun::PresetManager::FactoryPreset> getFactoryPresets();

    /** True while the processor sits in standby after five seconds of silence. */
    bool isInStandby() const noexcept    { return standby; }

    /** Sample rate of the last prepareToPlay; 0 before the first one. */
    double getPreparedSampleRate() const noexcept    { return preparedSampleRate; }

    /** The opt-in block-timing log, measured by BlockTimingScope in processBlock. */
    BlockTimingLog& getBlockTimingLog() noexcept    { return blockTimingLog; }

    /** Sum of the modules' latencies; refreshes the reported latency and the dry delay. */
    void refreshLatency();

private:
    //==============================================================================
    static BusesProperties makeBuses();
    static std::vector<std::unique_ptr<ProcessorModule>> createModules();
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    template <typename Routine>
    void processInSubBlocks (juce::AudioBuffer<float>& buffer, Routine&& routine);
    void processInternal (juce::AudioBuffer<float>& block);
    void processBypassedInternal (juce::AudioBuffer<float>& block);
    void pushDryDelay (juce::dsp::AudioBlock<float>& main);
    void copyDryInto (juce::dsp::AudioBlock<float>& main, bool mainIsClear);
    void applyBypassCrossfade (juce::dsp::AudioBlock<float>& main);
    void copyToExtraOutputs (juce::AudioBuffer<float>& block, int mainChannels, bool mainIsClear);
    void resetAll();

    StateSnapshot makeSnapshot();
    bool stepHistory (std::vector<StateSnapshot>& from, std::vector<StateSnapshot>& to);

    void timerCallback() override;

    //==============================================================================
    int lastLatencySum = -1;
    std::mutex latencyLock;   // the timer and prepareToPlay can run on different threads on Linux
    std::vector<std::unique_ptr<ProcessorModule>> modules;
    EngineTelemetry telemetry;
    std::vector<StateSnapshot> undoStack, redoStack;
    juce::ValueTree lastAppliedState;
    juce::AudioProcessorValueTreeState valueTreeState;
    std::unique_ptr<obrun::PresetManager> presetManager;
    juce::ValueTree defaultState;

    bool standby = false;
    int silentSamples = 0;
    BlockTimingLog blockTimingLog;

    int preparedBlockSize = 0;
    double preparedSampleRate = 0.0;
    std::atomic<float>* bypassValue = nullptr;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryDelayLines[2];
    int dryDelaySize = 1;
    int dryWritePos = 0;
    std::atomic<int> dryDelaySamples { 0 };
    bool bypassEngaged = false;
    HostRunLoopKeeper hostRunLoopKeeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumvaneVoveAudioProcessor)
};
