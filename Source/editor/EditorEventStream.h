#pragma once

#include "DrumvaneVoveAudioProcessor.h"
#include "MsegData.h"
#include "ScopeStream.h"
#include "SpectrumAnalyser.h"

#include <array>
#include <functional>
#include <vector>

/** Streams the processor's live state to the page on the editor's 33 ms tick.

    Each tick reads the telemetry block and the envelope lanes once, compares them with what it
    sent last and sends only what moved: "meter", "fft", "scope", "msegState", "mseg" and "viz",
    at most one of each ("msegState" at most once per lane). Everything runs on the message
    thread. Change tracking advances while the browser is hidden (what would have been sent is
    dropped, never queued); the page asks for the shapes again with "msegPull".
*/
class EditorEventStream
{
public:
    using Emitter = std::function<void (const juce::Identifier& eventId, const juce::var& payload)>;

    /** Collects the lane list (each module's envelopes in module order); emit sends to the page. */
    EditorEventStream (DrumvaneVoveAudioProcessor& processor, Emitter emit, std::function<bool()> isBrowserVisible);

    /** Releases a scope subscription that is still held. */
    ~EditorEventStream();

    /** Everything the editor's tick sends after the keyboard hand-back. */
    void tick();

    /** The page listens from nothing (it has just loaded): the next tick sends the meter, the
        motion and the silhouettes whether they moved or not. */
    void forgetWhatWasSent();

    /** "msegPull": sends every lane's shape, leaving the lanes' dirty flags alone. */
    void emitMsegState();

    /** Sends "msegState" for one lane; nothing for a lane number outside the list. */
    void emitMsegState (int lane);

    /** "fftView": switches the spectrum work on or off. */
    void setSpectrumView (bool on);

    /** "scopeView": subscribes to or unsubscribes from the scope columns. */
    void setScopeView (bool on);

    /** The envelopes shown by the page; a lane's position is its "index" in the events. */
    const std::vector<ModEnvelope*>& getLanes() const noexcept;

    //==============================================================================
    /** The "on" of an "fftView" payload: a missing "on", or a payload that is no object, is on. */
    static bool spectrumViewFromPayload (const juce::var& payload);

    /** The "on" of a "scopeView" payload: a missing "on", or a payload that is no object, is off. */
    static bool scopeViewFromPayload (const juce::var& payload);

    /** Tick step: sends "meter" when a level, the onset count or the play state moved. */
    void emitMeter();

    /** Tick step: sends "fft" when the spectrum moved. */
    void emitSpectrum();

    /** Tick step: sends "scope" with the columns written since the last one. */
    void emitScope();

    SpectrumAnalyser& getSpectrumAnalyser() noexcept    { return spectrum; }
    ScopeStream& getScopeStream() noexcept              { return scope; }

    /** Called between copying the kick silhouettes and checking their counter again; lets a
        test publish a new silhouette in the middle of a copy. */
    std::function<void()> afterSilhouetteCopy;

private:
    struct MeterValues
    {
        float lane = -1.0f, kick = -1.0f, clip = -1.0f, clipOver = -1.0f,
              in = -1.0f, kin = -1.0f, kinPk = -1.0f, suggestDb = -1.0f, autoDb = -999.0f;
        int32_t onset = -1;
        bool playing = false;
    };

    bool browserVisible() const;
    void send (const juce::Identifier& eventId, const juce::var& payload);
    MeterValues readMeter() const noexcept;
    bool meterMoved (const MeterValues& now) const noexcept;
    void emitShapes();
    void emitMotion();
    void emitSilhouettes();

    DrumvaneVoveAudioProcessor& processor;
    EngineTelemetry& telemetry;
    Emitter emit;
    std::function<bool()> isBrowserVisible;
    std::vector<ModEnvelope*> lanes;

    MeterValues lastMeter;
    bool meterSentOnce = false;
    std::vector<float> lastPhases, lastBeats;
    float lastTempo = -1.0f;
    int32_t lastWaveCount = 0;
    std::vector<std::array<float, (size_t) ModEnvelope::waveBins>> waveCopy;

    SpectrumAnalyser spectrum;
    ScopeStream scope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorEventStream)
};
