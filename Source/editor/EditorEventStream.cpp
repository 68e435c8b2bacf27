/*
 * Runs the editor's streaming tick. tick() calls the meter, spectrum, scope and shape steps every
 * time, then the motion and silhouette steps only when there is a lane. Each step reads atomics
 * written by the engine and compares them with what it stored after its last send. It updates that
 * store whether or not the browser is visible, and it emits only while the browser is visible.
 * forgetWhatWasSent() resets the meter, motion and silhouette stores, and the constructor fixes
 * the lane list and sizes waveCopy to match it.
 */
#include "EditorEventStream.h"

#include <cmath>

namespace
{
    // The event names the page listens for; each step sends under exactly one of them.
    const juce::Identifier meterEvent ("meter");
    const juce::Identifier fftEvent ("fft");
    const juce::Identifier scopeEvent ("scope");
    const juce::Identifier msegStateEvent ("msegState");
    const juce::Identifier msegEvent ("mseg");
    const juce::Identifier vizEvent ("viz");

    /** True when a and b are more than limit apart; a NaN difference always is. */
    bool movedBy (float a, float b, float limit) noexcept
    {
        // Written as a negated <= because any comparison with NaN is false: with a = 0.5 and b =
        // NaN the difference is NaN, so the result is true and the value counts as moved.
        return ! (std::abs (a - b) <= limit);
    }

    // Turns a float block into a var array of doubles, reserving count slots first so the adds do
    // not reallocate.
    juce::var numbers (const float* values, size_t count)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) count);

        for (size_t i = 0; i < count; ++i)
            list.add ((double) values[i]);

        return list;
    }

    // Uses "on" only when the payload is an object that has that property; anything else falls
    // back to the caller's default.
    bool viewFromPayload (const juce::var& payload, bool whenMissing)
    {
        if (auto* object = payload.getDynamicObject())
            if (object->hasProperty ("on"))
                return (bool) object->getProperty ("on");

        return whenMissing;
    }
}

EditorEventStream::EditorEventStream (DrumvaneVoveAudioProcessor& p, Emitter emitter, std::function<bool()> visible)
    : processor (p),
      telemetry (p.getTelemetry()),
      emit (std::move (emitter)),
      isBrowserVisible (std::move (visible)),
      spectrum (p.getTelemetry()),
      scope (p.getTelemetry())
{
    // Envelopes that come back null are skipped, so a lane's index can differ from its envelope
    // number within its module. The pointers are dereferenced on every tick, so they must stay
    // valid as long as this stream exists.
    for (auto& module : processor.getModules())
        for (int i = 0; i < module->getNumEnvelopes(); ++i)
            if (auto* envelope = module->getEnvelope (i))
                lanes.push_back (envelope);

    // One silhouette row per lane, indexed by the same lane number as lanes.
    waveCopy.resize (lanes.size());
}

EditorEventStream::~EditorEventStream() = default;

const std::vector<ModEnvelope*>& EditorEventStream::getLanes() const noexcept    { return lanes; }

bool EditorEventStream::spectrumViewFromPayload (const juce::var& payload)    { return viewFromPayload (payload, true); }
bool EditorEventStream::scopeViewFromPayload (const juce::var& payload)       { return viewFromPayload (payload, false); }

bool EditorEventStream::browserVisible() const
{
    // With no visibility callback, the page is treated as always visible.
    return isBrowserVisible == nullptr || isBrowserVisible();
}

void EditorEventStream::send (const juce::Identifier& eventId, const juce::var& payload)
{
    // With no emitter the event is dropped, but the caller's change tracking has already advanced.
    if (emit != nullptr)
        emit (eventId, payload);
}

void EditorEventStream::forgetWhatWasSent()
{
    meterSentOnce = false;
    // An empty lastPhases no longer matches the lane count, so emitMotion refills it with -1; any
    // real phase then differs by more than its threshold.
    lastPhases.clear();
    lastBeats.clear();
    lastTempo = -1.0f;
    // Any wave count other than 0 now differs, so emitSilhouettes copies and sends again.
    lastWaveCount = 0;
}

//==============================================================================
void EditorEventStream::tick()
{
    emitMeter();
    emitSpectrum();
    emitScope();
    emitShapes();

    // emitMotion and emitSilhouettes both read lanes.front(), so they need at least one lane.
    if (lanes.empty())
        return;

    emitMotion();
    emitSilhouettes();
}

//==============================================================================
EditorEventStream::MeterValues EditorEventStream::readMeter() const noexcept
{
    // Each field is loaded on its own, so the engine may write between loads and the set is not
    // one consistent snapshot.
    constexpr auto relaxed = std::memory_order_relaxed;

    MeterValues v;
    v.lane = telemetry.laneLevel.load (relaxed);
    v.kick = telemetry.kickLevel.load (relaxed);
    v.clip = telemetry.clipInputDb.load (relaxed);
    v.clipOver = telemetry.clipOverDb.load (relaxed);
    v.in = telemetry.keyLevel.load (relaxed);
    v.kin = telemetry.kickInLevel.load (relaxed);
    v.kinPk = telemetry.kickInPeak.load (relaxed);
    v.onset = telemetry.onsetCount.load();
    v.suggestDb = telemetry.suggestedGainDb.load (relaxed);
    v.autoDb = telemetry.autoGainDb.load (relaxed);
    v.playing = telemetry.isPlaying.load (relaxed);
    return v;
}

bool EditorEventStream::meterMoved (const MeterValues& now) const noexcept
{
    // Linear levels move at 0.001 and dB values at 0.05: a clip of -12.00 read as -12.04 is
    // unchanged, while -12.06 is sent.
    constexpr float levelStep = 0.001f;
    constexpr float dbStep = 0.05f;
    const auto& last = lastMeter;

    // Before the first send this short-circuits to true; the play state and the onset count are
    // compared exactly.
    return ! meterSentOnce
        || now.playing != last.playing
        || now.onset != last.onset
        || movedBy (now.lane, last.lane, levelStep)
        || movedBy (now.kick, last.kick, levelStep)
        || movedBy (now.in, last.in, levelStep)
        || movedBy (now.kin, last.kin, levelStep)
        || movedBy (now.kinPk, last.kinPk, levelStep)
        || movedBy (now.clip, last.clip, dbStep)
        || movedBy (now.clipOver, last.clipOver, dbStep)
        || movedBy (now.suggestDb, last.suggestDb, dbStep)
        || movedBy (now.autoDb, last.autoDb, dbStep);
}

void EditorEventStream::emitMeter()
{
    const auto now = readMeter();

    // The position moves on every block while playing; on its own it is no reason to send.
    if (! meterMoved (now))
        return;

    if (browserVisible())
    {
        juce::DynamicObject::Ptr payload = new juce::DynamicObject();
        payload->setProperty ("lane", (double) now.lane);
        payload->setProperty ("kick", (double) now.kick);
        payload->setProperty ("clip", (double) now.clip);
        payload->setProperty ("clipOver", (double) now.clipOver);
        payload->setProperty ("in", (double) now.in);
        payload->setProperty ("kin", (double) now.kin);
        payload->setProperty ("kinPk", (double) now.kinPk);
        payload->setProperty ("onset", (int) now.onset);
        payload->setProperty ("suggestDb", (double) now.suggestDb);
        payload->setProperty ("autoDb", (double) now.autoDb);
        // Read fresh and never stored or compared, so the position rides along only with a send
        // caused by something else.
        payload->setProperty ("ppq", telemetry.ppqPosition.load (std::memory_order_relaxed));
        payload->setProperty ("playing", now.playing);
        send (meterEvent, juce::var (payload.get()));
    }

    // Stored even while hidden, so a change made during that time is absorbed rather than sent
    // later.
    lastMeter = now;
    meterSentOnce = true;
}

//==============================================================================
void EditorEventStream::setSpectrumView (bool on)
{
    spectrum.setEnabled (on);
}

void EditorEventStream::emitSpectrum()
{
    // False when the analyser is off, its ring is not yet filled, a silent frame repeats or no
    // band moved; only true leaves new values in getLastSent().
    if (! spectrum.process (processor.getSampleRate()))
        return;

    if (browserVisible())
    {
        const auto& bands = spectrum.getLastSent();
        juce::DynamicObject::Ptr payload = new juce::DynamicObject();
        payload->setProperty ("bins", numbers (bands.data(), bands.size()));
        send (fftEvent, juce::var (payload.get()));
    }
}

//==============================================================================
void EditorEventStream::setScopeView (bool on)
{
    scope.setView (on);
}

void EditorEventStream::emitScope()
{
    // read() runs first and advances the scope tracking even when the browser is hidden; the
    // visibility check only decides whether this frame is sent.
    if (scope.read() && browserVisible())
        send (scopeEvent, scope.makePayload());
}

//==============================================================================
void EditorEventStream::emitMsegState()
{
    for (int lane = 0; lane < (int) lanes.size(); ++lane)
        emitMsegState (lane);
}

void EditorEventStream::emitMsegState (int lane)
{
    // Checks the range and visibility here, so the "msegPull" loop and emitShapes can both pass
    // any lane number.
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()) || ! browserVisible())
        return;

    const auto& envelope = *lanes[(size_t) lane];
    // Clamped to [0, maxPoints] so that a stored count outside that range never reads past the
    // points array.
    const int count = juce::jlimit (0, ModEnvelope::maxPoints, (int) envelope.pointCount.load());

    juce::Array<juce::var> knots;

    for (int i = 0; i < count; ++i)
    {
        const auto& point = envelope.points[(size_t) i];
        juce::DynamicObject::Ptr knot = new juce::DynamicObject();
        knot->setProperty ("x", (double) point.x.load());
        knot->setProperty ("y", (double) point.y.load());
        knot->setProperty ("bias", (double) point.bias.load());
        knots.add (juce::var (knot.get()));
    }

    juce::DynamicObject::Ptr payload = new juce::DynamicObject();
    payload->setProperty ("index", lane);
    payload->setProperty ("knots", std::move (knots));
    send (msegStateEvent, juce::var (payload.get()));
}

void EditorEventStream::emitShapes()
{
    // The engine stores 1 after each rebuild; taking it as 2 marks the shape as handled even when
    // the browser is hidden, so a hidden page learns shapes only by pulling them.
    for (int lane = 0; lane < (int) lanes.size(); ++lane)
    {
        // Set inside the loop because a failed compare_exchange writes the current value into
        // expected; a flag of 0 or 2 is left as it is and sends nothing.
        int32_t expected = 1;

        if (lanes[(size_t) lane]->dirty.compare_exchange_strong (expected, 2))
            emitMsegState (lane);
    }
}

//==============================================================================
void EditorEventStream::emitMotion()
{
    // This size mismatch happens on the first call and after forgetWhatWasSent(); the -1 entries
    // make every lane count as moved.
    if (lastPhases.size() != lanes.size() || lastBeats.size() != lanes.size())
    {
        lastPhases.assign (lanes.size(), -1.0f);
        lastBeats.assign (lanes.size(), -1.0f);
    }

    // The tempo is taken from the first lane only and stands for every lane.
    const float bpm = lanes.front()->bpm.load();
    bool due = movedBy (bpm, lastTempo, 0.01f);

    // The loop stops at the first lane that moved; phase uses a 0.001 threshold and length in
    // beats uses 0.0001.
    for (size_t i = 0; i < lanes.size() && ! due; ++i)
        due = movedBy (lanes[i]->phase.load(), lastPhases[i], 0.001f)
           || movedBy (lanes[i]->lengthBeats.load(), lastBeats[i], 0.0001f);

    if (! due)
        return;

    // Every lane is read again, so the stored and sent values are those of this moment rather than
    // those compared above.
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        lastPhases[i] = lanes[i]->phase.load();
        lastBeats[i] = lanes[i]->lengthBeats.load();
    }

    lastTempo = bpm;

    if (browserVisible())
    {
        juce::DynamicObject::Ptr payload = new juce::DynamicObject();
        payload->setProperty ("phase", numbers (lastPhases.data(), lastPhases.size()));
        payload->setProperty ("beats", numbers (lastBeats.data(), lastBeats.size()));
        payload->setProperty ("bpm", (double) lastTempo);
        send (msegEvent, juce::var (payload.get()));
    }
}

void EditorEventStream::emitSilhouettes()
{
    // The first lane's counter stands for every lane's silhouette; one change copies them all.
    const int32_t count = lanes.front()->waveCount.load();

    if (count == lastWaveCount)
        return;

    // Each bin is a separate atomic load, so the engine can write a new silhouette in the middle
    // of this copy.
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        for (size_t bin = 0; bin < (size_t) ModEnvelope::waveBins; ++bin)
            waveCopy[lane][bin] = lanes[lane]->wave[bin].load();

    if (afterSilhouetteCopy != nullptr)
        afterSilhouetteCopy();

    // A trigger during the copy may have mixed two silhouettes; the next tick copies again.
    if (lanes.front()->waveCount.load() != count)
        return;

    // Recorded only after a copy whose counter did not change; a hidden page also marks the
    // silhouette as handled.
    lastWaveCount = count;

    if (browserVisible())
    {
        juce::Array<juce::var> waves;

        for (const auto& wave : waveCopy)
            waves.add (numbers (wave.data(), wave.size()));

        juce::DynamicObject::Ptr payload = new juce::DynamicObject();
        payload->setProperty ("wave", std::move (waves));
        send (vizEvent, juce::var (payload.get()));
    }
}
