#pragma once

#include "MsegData.h"
#include "ProcessorModule.h"
#include "AutoGain.h"
#include "BloomReverb.h"
#include "EnvelopeRunner.h"
#include "GritNoise.h"
#include "ModalReverb.h"
#include "NoiseDecorrelator.h"
#include "NoiseSource.h"
#include "ReverbFeed.h"
#include "RubbleNoise.h"
#include "RumbleFilterSection.h"
#include "TriggerDetector.h"
#include "WallReverb.h"

#include <array>
#include <atomic>
#include <vector>

/** The heart of the signal chain: detects kicks, restarts two tempo-synced envelopes on each
    one, makes a low rumble tail from a gated reverb of the kick or from a noise source, shapes
    it with the drive and the filter section, gives it the envelope's amplitude and a high cut
    swept by the second envelope, and mixes it with the dry kick under an automatic gain.

    Everything in process() runs on the audio thread without allocating, locking or waiting:
    parameters are read once per block through cached atomic pointers, and the telemetry block
    and the envelopes are written with plain atomic stores.
*/
class RumbleEngine : public ProcessorModule
{
public:
    RumbleEngine();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float> sidechain) override;
    void reset() override;
    void onBypass() override    { reset(); }

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void bindParameters (juce::AudioProcessorValueTreeState& state) override;
    void setTransport (double bpm, double ppq, bool playing) override;
    void setTelemetry (EngineTelemetry* t) override    { telemetry = t; }

    juce::String getName() const override    { return "Rumble"; }

    int getNumEnvelopes() const override    { return numEnvelopes; }
    ModEnvelope* getEnvelope (int index) override;

    /** Builds the attack-hold-release shape from the five shape parameters (cycle fractions
        and a curve of -1..1) into an envelope; the points stay at least 1/128 apart and the
        release always ends before the cycle does.
    */
    static void applyAhr (ModEnvelope& envelope, float start, float attack, float hold, float release, float curve) noexcept;

    static constexpr int numEnvelopes = 2;

private:
    //==============================================================================
    /** The parameters the engine reads, in binding order. */
    enum Param
    {
        envThresh, trigSource, env1Div, rmbSize, fltCutoff, fltRes, fltLoCut, fltLoRes, fltDrive, fltChar,
        rmbMix, mixLvl, srcType, verbType, nzType, nzMove, nzGrain, nzMode, nzCrunch, nzCenter, nzBed,
        nzDensity, nzSize, nzClick, nzStereo, rmbMotion, vbFocus, rmbWidth, rmbAuto, autoHoldDb, autoMeas,
        kickTrim, env2Depth, envStart, envAtk, envHold, envRel, envCurve,
        numParams
    };

    struct BoundParameter
    {
        std::atomic<float>* value = nullptr;
        float fallback = 0.0f;
    };

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Raw value of a parameter; its fallback when the parameter is missing or not finite. */
    float read (Param p) const noexcept;
    /** Choice index: the value truncated and clamped into 0 .. count - 1. */
    int readChoice (Param p, int count) const noexcept;
    /** Switch: on above 0.5. */
    bool readBool (Param p) const noexcept    { return read (p) > 0.5f; }

    void processChunk (juce::dsp::AudioBlock<float>& main, juce::dsp::AudioBlock<float>& sidechain);
    void restartSoundPath() noexcept;
    void onTrigger (int measure, bool autoOn) noexcept;
    void handOverReverbSettings() noexcept;
    void handOverNoiseSettings() noexcept;
    void setUpScope() noexcept;
    void writeScope (float kick, float rumble, float output) noexcept;
    void resetScope() noexcept;
    void updateKickInPeak (float level, int numSamples) noexcept;
    float clampFrequency (float hz) const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    int maxBlockSize = 0;

    ModalReverb modalReverb;
    WallReverb wallReverb;
    BloomReverb bloomReverb;
    std::array<IReverb*, 3> reverbs;
    int currentReverbIndex = 0;
    ReverbFeed reverbFeed;

    NoiseSource classicNoise;
    GritNoise gritNoise;
    RubbleNoise rubbleNoise;
    std::array<INoise*, 3> noises;
    int currentNoiseIndex = 0;
    NoiseDecorrelator decorrelator;

    RumbleFilterSection filters;
    juce::dsp::IIR::Coefficients<float>::Ptr lowShelf;
    double lowShelfRate = 0.0;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> sideHighPass;
    int highCutCounter = 0;

    TriggerDetector trigger;

    std::array<ModEnvelope, numEnvelopes> envelopes;
    EnvelopeRunner runners[numEnvelopes] { EnvelopeRunner (envelopes[0]), EnvelopeRunner (envelopes[1]) };
    float level1 = 0.0f, level2 = 0.0f;
    std::array<float, 5> cachedShape { -1.0f, -1.0f, -1.0f, -1.0f, -99.0f };

    double tempo = 120.0, position = 0.0;
    std::atomic<bool> playing { false };
    bool wasPlaying = false;
    bool transportStart = false;

    Smoother kickMix, highCut, lowCut, rumbleLevel, drive, depth, kickTrimGain;
    AutoGain autoGain;
    float cachedKickTrimDb = 0.0f;
    float kickInHold = 0.0f;
    int kickInHoldCounter = 0;
    int cachedSourceType = -1;

    // Scope: three traces (kick, rumble, output) of min, max and last value.
    double scopeColumnPhase = 0.0, scopePosition = 0.0, lastHostPosition = -1.0;
    double scopeColumnIncrement = 0.0, scopePositionIncrement = 0.0;
    bool scopeRuns = false, scopeInitialised = false;
    std::array<float, 3> traceMin {}, traceMax {}, traceLast {};

    juce::AudioBuffer<float> rumbleBuffer, dryKickBuffer, wetBuffer, outputBuffer;
    std::vector<float> level1Values, level2Values, kickMixValues;

    EngineTelemetry* telemetry = nullptr;
    std::array<BoundParameter, numParams> parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RumbleEngine)
};
