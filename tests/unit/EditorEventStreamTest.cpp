/*
 * Tests EditorEventStream, which on each tick reads the processor's telemetry and the first
 * module's two envelopes, then hands named events ("meter", "msegState", "mseg", "viz", "scope",
 * "fft") to a send callback. The fixture builds the stream with a callback that records every
 * event into `sent` and a visibility callback that reads `visible`, so each test controls what the
 * stream sees and checks what it sent. Most tests begin with openSettled, which zeroes every
 * watched value and drains the first tick, so any later event comes from the change under test.
 * Tables of rows pin the change thresholds, pulls, hidden-page tracking and scope subscription
 * counting.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "editor/EditorEventStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // One recorded call of the send callback, holding the id as text and the payload var exactly
    // as the stream passed it.
    struct SentEvent
    {
        juce::String id;
        juce::var payload;
    };

    using Names = std::vector<std::string>;

    // Returns the property names of a DynamicObject in stored order, or an empty list for any var
    // that is not an object; tests compare it against ordered lists, so the key order of each
    // payload is checked as well.
    Names keysOf (const juce::var& object)
    {
        Names keys;

        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.push_back (p.name.toString().toStdString());

        return keys;
    }

    bool contains (const Names& names, const std::string& name)
    {
        return std::find (names.begin(), names.end(), name) != names.end();
    }

    // Next float from limit toward 1; every limit used here is below 1, so this is the smallest
    // float strictly above it, and a value exactly at the limit can be tested separately from one
    // just past it.
    float above (float limit)    { return std::nextafter (limit, 1.0f); }

    /** A processor, the stream an editor would own, and a page that records every event. */
    class EventStreamTest : public ::testing::Test
    {
    protected:
        // The stream is built only here, so a test can first set telemetry or envelopes and see
        // them on the first tick; the visibility lambda is read on each tick, so changing
        // `visible` takes effect without rebuilding.
        void open()
        {
            stream = std::make_unique<EditorEventStream> (processor,
                                                          [this] (const juce::Identifier& id, const juce::var& payload)
                                                          {
                                                              sent.push_back ({ id.toString(), payload });
                                                          },
                                                          [this] { return visible; });
        }

        /** One tick; the names of the events it sent, in order. */
        Names tick()
        {
            // Clearing first makes both the returned names and payloadOf describe this tick alone.
            sent.clear();
            stream->tick();

            Names names;

            for (const auto& e : sent)
                names.push_back (e.id.toStdString());

            return names;
        }

        /** Payload of the first event of that name from the last tick; void when none. */
        juce::var payloadOf (const char* id) const
        {
            for (const auto& e : sent)
                if (e.id == id)
                    return e.payload;

            return {};
        }

        // Lane i of the stream's list; the index is not range-checked here.
        ModEnvelope& lane (int i)    { return *stream->getLanes()[(size_t) i]; }

        /** Every level at 0, every lane still; one tick so nothing is due afterwards. */
        void openSettled()
        {
            // The clip levels start elsewhere (the first tick reports -100 and -120), so they are
            // zeroed before the stream takes its first reading.
            for (auto* m : { &telemetry.clipInputDb, &telemetry.clipOverDb })
                m->store (0.0f);

            open();

            // Tempo, phase and length go to zero on both lanes so that all motion values are at
            // rest.
            for (auto* e : stream->getLanes())
            {
                e->bpm = 0.0f;
                e->phase = 0.0f;
                e->lengthBeats = 0.0f;
            }

            // The first tick sends everything that is due; the second must send nothing, which
            // proves the baseline is settled.
            tick();
            ASSERT_TRUE (tick().empty());
        }

        // Members are destroyed in reverse order, so the stream goes first, before `sent` and
        // `visible` that its lambdas use and before the processor it reads; telemetry must follow
        // processor because it is initialised from it.
        DrumvaneVoveAudioProcessor processor;
        EngineTelemetry& telemetry = processor.getTelemetry();
        std::vector<SentEvent> sent;
        bool visible = true;
        std::unique_ptr<EditorEventStream> stream;
    };
}

// The stream's lanes are exactly envelopes 0 and 1 of the first module, compared as pointers.
TEST_F (EventStreamTest, LanesAreTheEnginesEnvelopesInModuleOrder)
{
    open();
    auto& engine = *processor.getModules().front();

    ASSERT_EQ (stream->getLanes().size(), 2u);
    EXPECT_EQ (stream->getLanes()[0], engine.getEnvelope (0));
    EXPECT_EQ (stream->getLanes()[1], engine.getEnvelope (1));
}

// Before open, position and onset count are set so the first meter can be checked to carry them.
TEST_F (EventStreamTest, FirstTickSendsMeterShapesAndMotionThenNothingWhileIdle)
{
    telemetry.ppqPosition = 3.5;
    telemetry.onsetCount = 7;
    open();

    // Order of the first tick: the meter, one msegState per lane (index 0, then 1), and then one
    // mseg holding every lane's motion.
    EXPECT_EQ (tick(), Names ({ "meter", "msegState", "msegState", "mseg" }));

    const auto meter = payloadOf ("meter");
    EXPECT_EQ (keysOf (meter), Names ({ "lane", "kick", "clip", "clipOver", "in", "kin", "kinPk",
                                                    "onset", "suggestDb", "autoDb", "ppq", "playing" }));
    EXPECT_TRUE (meter["clip"].isDouble());
    EXPECT_DOUBLE_EQ ((double) meter["clip"], -100.0);
    EXPECT_DOUBLE_EQ ((double) meter["clipOver"], -120.0);
    EXPECT_TRUE (meter["onset"].isInt());
    EXPECT_EQ ((int) meter["onset"], 7);
    EXPECT_DOUBLE_EQ ((double) meter["ppq"], 3.5);
    EXPECT_TRUE (meter["playing"].isBool());

    EXPECT_EQ ((int) sent[1].payload["index"], 0);
    EXPECT_EQ ((int) sent[2].payload["index"], 1);
    // Once a lane's state has been sent, the stream leaves its dirty flag at 2.
    EXPECT_EQ (lane (0).dirty.load(), 2);
    EXPECT_EQ (lane (1).dirty.load(), 2);

    const auto mseg = payloadOf ("mseg");
    EXPECT_EQ (keysOf (mseg), Names ({ "phase", "beats", "bpm" }));
    EXPECT_EQ (mseg["phase"].size(), 2);
    EXPECT_EQ (mseg["beats"].size(), 2);
    // With default settings the lane-0 tempo reads 120 and lane 1 has a length of one beat.
    EXPECT_DOUBLE_EQ ((double) mseg["bpm"], 120.0);
    EXPECT_DOUBLE_EQ ((double) mseg["beats"][1], 1.0);

    EXPECT_TRUE (tick().empty());
}

// emitMsegState(index) sends one event whose knot list takes its length from pointCount alone,
// clamped to the valid range; indices outside the lane list send nothing.
TEST_F (EventStreamTest, MsegStateCarriesThePointsInUse)
{
    open();
    auto& e = lane (1);
    e.pointCount = 2;
    e.points[0].x = 0.0f;  e.points[0].y = 0.25f; e.points[0].bias = 0.75f;
    e.points[1].x = 0.5f;  e.points[1].y = 1.0f;  e.points[1].bias = 0.5f;
    e.points[1].used = false;   // the flag is for other readers; the count decides

    stream->emitMsegState (1);

    ASSERT_EQ (sent.size(), 1u);
    const auto payload = sent[0].payload;
    EXPECT_EQ (keysOf (payload), Names ({ "index", "knots" }));
    EXPECT_EQ ((int) payload["index"], 1);
    ASSERT_EQ (payload["knots"].size(), 2);
    EXPECT_EQ (keysOf (payload["knots"][0]), Names ({ "x", "y", "bias" }));
    EXPECT_DOUBLE_EQ ((double) payload["knots"][0]["y"], 0.25);
    EXPECT_DOUBLE_EQ ((double) payload["knots"][0]["bias"], 0.75);
    EXPECT_DOUBLE_EQ ((double) payload["knots"][1]["x"], 0.5);

    // A count outside 0..16 is read as the nearest possible one; lanes outside the list send nothing.
    const std::pair<int, int> counts[] = { { 99, ModEnvelope::maxPoints }, { -3, 0 } };

    // Each pair holds a stored count and the knot count expected: 99 gives maxPoints and -3 gives
    // none.
    for (auto [stored, knots] : counts)
    {
        sent.clear();
        e.pointCount = stored;
        stream->emitMsegState (1);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].payload["knots"].size(), knots) << stored;
    }

    sent.clear();
    stream->emitMsegState (2);
    stream->emitMsegState (-1);
    EXPECT_TRUE (sent.empty());
}

// Each row holds a meter key, the telemetry field behind it and its change threshold; from a
// settled zero, a move of exactly the limit sends nothing, while the next float past it sends a
// meter carrying that value.
TEST_F (EventStreamTest, MeterThresholds)
{
    openSettled();

    struct Row
    {
        const char* key;
        // A pointer to member lets one loop drive every field through telemetry.*(row.field).
        std::atomic<float> EngineTelemetry::* field;
        float limit;
    };

    const Row rows[] = {
        { "lane",      &EngineTelemetry::laneLevel,       0.001f },
        { "kick",      &EngineTelemetry::kickLevel,       0.001f },
        { "in",        &EngineTelemetry::keyLevel,        0.001f },
        { "kin",       &EngineTelemetry::kickInLevel,     0.001f },
        { "kinPk",     &EngineTelemetry::kickInPeak,      0.001f },
        { "clip",      &EngineTelemetry::clipInputDb,     0.05f },
        { "clipOver",  &EngineTelemetry::clipOverDb,      0.05f },
        { "suggestDb", &EngineTelemetry::suggestedGainDb, 0.05f },
        { "autoDb",    &EngineTelemetry::autoGainDb,      0.05f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        auto& value = telemetry.*(row.field);

        for (float sign : { 1.0f, -1.0f })
        {
            // Both signs are tried, so the threshold applies to the size of the change whichever
            // way it goes.
            value = sign * row.limit;
            EXPECT_TRUE (tick().empty());

            value = sign * above (row.limit);
            ASSERT_EQ (tick(), Names ({ "meter" }));
            EXPECT_DOUBLE_EQ ((double) payloadOf ("meter")[row.key], (double) (sign * above (row.limit)));

            // Returning to 0 is itself a change larger than the limit, so it sends again and
            // restores the baseline for the next pass.
            value = 0.0f;
            EXPECT_EQ (tick(), Names ({ "meter" }));
        }

        // NaN is expected to send, and leaving NaN for 0 is expected to send too.
        value = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (tick(), Names ({ "meter" }));
        value = 0.0f;
        EXPECT_EQ (tick(), Names ({ "meter" }));
    }
}

// Onset count and play state send on any change at all; the host position never triggers a send,
// though it rides along in each meter.
TEST_F (EventStreamTest, OnsetAndPlayStateAlwaysSendThePositionNever)
{
    openSettled();

    telemetry.ppqPosition = 17.25;
    EXPECT_TRUE (tick().empty());

    ++telemetry.onsetCount;
    ASSERT_EQ (tick(), Names ({ "meter" }));
    EXPECT_EQ ((int) payloadOf ("meter")["onset"], 1);
    EXPECT_DOUBLE_EQ ((double) payloadOf ("meter")["ppq"], 17.25);

    // isPlaying changing from false to true is enough for a meter.
    telemetry.isPlaying = true;
    ASSERT_EQ (tick(), Names ({ "meter" }));
    EXPECT_TRUE ((bool) payloadOf ("meter")["playing"]);

    telemetry.onsetCount = std::numeric_limits<int32_t>::min();   // the count wraps
    EXPECT_EQ (tick(), Names ({ "meter" }));
    EXPECT_TRUE (tick().empty());
}

// Each row sets one watched motion value; the same ladder as the meter applies (limit: nothing,
// just past: one "mseg", NaN: sent, back to 0: sent), and no msegState appears because the shapes
// did not change.
TEST_F (EventStreamTest, MotionThresholds)
{
    openSettled();

    struct Row
    {
        const char* name;
        std::function<void (float)> set;
        float limit;
    };

    const Row rows[] = {
        { "tempo of lane 0",  [this] (float v) { lane (0).bpm = v; },         0.01f },
        { "phase of lane 0",  [this] (float v) { lane (0).phase = v; },       0.001f },
        { "phase of lane 1",  [this] (float v) { lane (1).phase = v; },       0.001f },
        { "length of lane 0", [this] (float v) { lane (0).lengthBeats = v; }, 0.0001f },
        { "length of lane 1", [this] (float v) { lane (1).lengthBeats = v; }, 0.0001f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        row.set (row.limit);
        EXPECT_TRUE (tick().empty());

        row.set (above (row.limit));
        ASSERT_EQ (tick(), Names ({ "mseg" }));

        row.set (std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (tick(), Names ({ "mseg" }));

        row.set (0.0f);
        EXPECT_EQ (tick(), Names ({ "mseg" }));
    }

    // Lane 1's tempo is not the one sent.
    lane (1).bpm = 90.0f;
    EXPECT_TRUE (tick().empty());

    // Several changes in one tick collapse into one mseg that holds the current values of every
    // lane; lane 1's phase, left at 0, is sent as 0.
    lane (0).phase = 0.5f;
    lane (1).lengthBeats = 0.25f;
    lane (0).bpm = 140.0f;
    ASSERT_EQ (tick(), Names ({ "mseg" }));
    const auto mseg = payloadOf ("mseg");
    EXPECT_DOUBLE_EQ ((double) mseg["phase"][0], 0.5);
    EXPECT_DOUBLE_EQ ((double) mseg["phase"][1], 0.0);
    EXPECT_DOUBLE_EQ ((double) mseg["beats"][1], 0.25);
    EXPECT_DOUBLE_EQ ((double) mseg["bpm"], 140.0);
}

// Waveforms written into the envelopes before the stream exists, with a non-zero waveCount, go out
// on its first tick as one "viz" holding waveBins values per lane.
TEST_F (EventStreamTest, SilhouettesOfKicksBeforeTheEditorOpenedComeOnTheFirstTick)
{
    auto& engine = *processor.getModules().front();

    for (int i = 0; i < 2; ++i)
    {
        auto* e = engine.getEnvelope (i);
        ASSERT_NE (e, nullptr);
        e->wave[5] = 0.5f + (float) i;
        e->wave[127] = 0.25f;
        e->waveCount = 3;
    }

    open();
    // Other first-tick events come too, so only the presence of "viz" is checked.
    ASSERT_TRUE (contains (tick(), "viz"));

    const auto viz = payloadOf ("viz");
    EXPECT_EQ (keysOf (viz), Names ({ "wave" }));
    ASSERT_EQ (viz["wave"].size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ (viz["wave"][i].size(), ModEnvelope::waveBins);
        EXPECT_DOUBLE_EQ ((double) viz["wave"][i][5], 0.5 + i);
        EXPECT_DOUBLE_EQ ((double) viz["wave"][i][127], 0.25);
    }

    EXPECT_TRUE (tick().empty());
}

// A page that has just loaded (at the opening, or anew after its web engine's process died) got
// nothing of what was sent before its scripts listened: the next tick sends what a fresh
// opening's first tick would, whether it moved or not. The shapes the page pulls itself.
TEST_F (EventStreamTest, PageThatPullsAfterLoadingGetsTheMeterMotionAndSilhouettesAgain)
{
    // A non-zero waveCount makes a silhouette available, so the resend after forgetting includes
    // "viz"; at the settled baseline nothing else would be due.
    for (int i = 0; i < 2; ++i)
    {
        auto* envelope = processor.getModules().front()->getEnvelope (i);
        ASSERT_NE (envelope, nullptr);
        envelope->waveCount = 3;
    }

    openSettled();
    stream->forgetWhatWasSent();

    // No msegState comes back, although the lanes are unchanged; it is the full first-tick set
    // apart from the shapes.
    EXPECT_EQ (tick(), Names ({ "meter", "mseg", "viz" }));
    EXPECT_TRUE (tick().empty());
}

TEST_F (EventStreamTest, SilhouettesWaitForTheFirstKick)
{
    openSettled();

    lane (1).waveCount = 1;          // only lane 0's count is watched
    EXPECT_TRUE (tick().empty());

    // Once lane 0's count moves, the silhouettes of both lanes go out.
    lane (0).waveCount = 1;
    EXPECT_EQ (tick(), Names ({ "viz" }));
}

// afterSilhouetteCopy runs just after the stream copies the waveforms; bumping waveCount inside it
// makes that copy count as torn, so the tick sends nothing, and the hook clears itself so the next
// tick copies cleanly and carries the new value 0.75.
TEST_F (EventStreamTest, TornSilhouetteCopyIsDroppedAndSentOnTheNextTick)
{
    openSettled();
    lane (0).waveCount = 1;

    stream->afterSilhouetteCopy = [this]
    {
        lane (0).wave[0] = 0.75f;
        ++lane (0).waveCount;
        stream->afterSilhouetteCopy = nullptr;
    };

    EXPECT_TRUE (tick().empty());

    ASSERT_EQ (tick(), Names ({ "viz" }));
    EXPECT_DOUBLE_EQ ((double) payloadOf ("viz")["wave"][0][0], 0.75);
    EXPECT_TRUE (tick().empty());
}

// While the page is hidden, ticks send nothing but still take in every change (dirty goes to 2),
// and a pull sends nothing; after it is shown again, only scope columns that arrive later are
// sent.
TEST_F (EventStreamTest, HiddenBrowserAdvancesTheTrackingAndPullBringsTheShapes)
{
    openSettled();
    // The scope must be subscribed to for "scope" events to appear at all.
    stream->setScopeView (true);

    visible = false;
    lane (0).pointCount = 3;
    lane (0).dirty = 1;
    telemetry.laneLevel = 0.5f;
    lane (1).phase = 0.5f;
    lane (0).waveCount = 4;

    for (int c = 0; c < 10; ++c)
    {
        telemetry.scopeColumns[(size_t) c][0] = 0.5f;
        ++telemetry.scopeCount;
    }

    // The dirty lane is marked as sent although nothing was sent, so its state is not pushed on
    // return.
    EXPECT_TRUE (tick().empty());
    EXPECT_EQ (lane (0).dirty.load(), 2);

    stream->emitMsegState();
    EXPECT_TRUE (sent.empty());

    // Nothing of what went by while hidden comes back; new columns do.
    visible = true;
    EXPECT_TRUE (tick().empty());

    for (int c = 10; c < 15; ++c)
        ++telemetry.scopeCount;

    // Five columns arrived after showing, and "n" counts exactly those, not the ten from the
    // hidden period.
    ASSERT_EQ (tick(), Names ({ "scope" }));
    EXPECT_EQ ((int) payloadOf ("scope")["n"], 5);

    // A pull after showing sends both lanes' state, with lane 0's three knots.
    sent.clear();
    stream->emitMsegState();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].payload["knots"].size(), 3);
    EXPECT_EQ ((int) sent[1].payload["index"], 1);
}

// A pull sends every lane but leaves dirty flags as they are, so a pending 1 is still sent by the
// next tick, which then sets it to 2.
TEST_F (EventStreamTest, PullWhileDirtyLeavesTheFlagForTheNextTick)
{
    openSettled();
    lane (0).pointCount = 5;
    lane (0).dirty = 1;

    stream->emitMsegState();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].payload["knots"].size(), 5);
    EXPECT_EQ (lane (0).dirty.load(), 1);

    ASSERT_EQ (tick(), Names ({ "msegState" }));
    EXPECT_EQ ((int) payloadOf ("msegState")["index"], 0);
    EXPECT_EQ (lane (0).dirty.load(), 2);

    // 0 and 2 both mean nothing new; the stream never writes either itself.
    lane (1).dirty = 0;
    EXPECT_TRUE (tick().empty());
    EXPECT_EQ (lane (1).dirty.load(), 0);
}

// Spectrum view is on unless the payload is an object whose "on" is false; scope view is on only
// when "on" is true or a truthy value such as 1; a missing key or non-object payload gives
// spectrum on and scope off.
TEST_F (EventStreamTest, ViewPayloads)
{
    auto object = [] (const juce::var& on)
    {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        o->setProperty ("on", on);
        return juce::var (o.get());
    };

    const juce::var emptyObject (new juce::DynamicObject());

    struct Row
    {
        juce::var payload;
        bool spectrum, scope;
    };

    const Row rows[] = {
        { object (true),  true,  true },
        { object (false), false, false },
        { object (1),     true,  true },
        { emptyObject,    true,  false },
        { juce::var(),    true,  false },
        { juce::var ("on"), true, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::JSON::toString (row.payload, true).toStdString());
        EXPECT_EQ (EditorEventStream::spectrumViewFromPayload (row.payload), row.spectrum);
        EXPECT_EQ (EditorEventStream::scopeViewFromPayload (row.payload), row.scope);
    }
}

// scopeReaders counts subscribed streams across editors; a second setScopeView(true) adds nothing,
// and destroying the stream removes only its own count.
TEST_F (EventStreamTest, ScopeSubscriptionEndsWithTheStream)
{
    telemetry.scopeReaders = 1;   // another editor's
    open();

    stream->setScopeView (true);
    stream->setScopeView (true);
    EXPECT_EQ (telemetry.scopeReaders.load(), 2);

    stream.reset();
    EXPECT_EQ (telemetry.scopeReaders.load(), 1);
}

// End-to-end run: 300 blocks of 512 samples at 48 kHz last 3.2 s, with a burst every 24000
// samples, which makes seven bursts; the stream ticks after every third block.
TEST_F (EventStreamTest, KicksThroughTheProcessorReachThePage)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    telemetry.editorsOpen = 1;   // the editor counts itself before its first tick

    open();
    stream->setScopeView (true);

    juce::AudioBuffer<float> block (3, blockSize);
    juce::MidiBuffer midi;
    Names seen;
    juce::var lastViz, lastFft, lastMeter;
    int position = 0;

    for (int b = 0; b < 300; ++b)
    {
        // A falling 60 Hz burst every half second.
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            // The time value resets every 24000 samples (0.5 s); exp(-12t) falls to about e^-6,
            // roughly 0.0025, of its start by the next burst, so each burst starts from near
            // silence.
            const double t = (double) (position % 24000) / rate;
            const float v = (float) (0.8 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t) * std::exp (-t * 12.0));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
            // The third channel stays silent throughout.
            block.setSample (2, i, 0.0f);
        }

        processor.processBlock (block, midi);

        if (b % 3 == 2)
        {
            for (const auto& name : tick())
                if (! contains (seen, name))
                    seen.push_back (name);

            for (const auto& e : sent)
            {
                if (e.id == "viz")    lastViz = e.payload;
                if (e.id == "fft")    lastFft = e.payload;
                if (e.id == "meter")  lastMeter = e.payload;
            }
        }
    }

    // Every event kind must have appeared at least once during the run.
    for (auto* name : { "meter", "fft", "scope", "msegState", "mseg", "viz" })
        EXPECT_TRUE (contains (seen, name)) << name;

    // At least five of the seven bursts must register as onsets.
    EXPECT_GE ((int) lastMeter["onset"], 5);

    ASSERT_EQ (lastViz["wave"].size(), 2);
    double silhouettePeak = 0.0;

    for (const auto& v : *lastViz["wave"][0].getArray())
        silhouettePeak = std::max (silhouettePeak, (double) v);

    // Lane 0's last silhouette must peak above 0.5.
    EXPECT_GT (silhouettePeak, 0.5);

    // The last spectrum has numBands bins, each within 0..1.
    ASSERT_EQ (lastFft["bins"].size(), SpectrumAnalyser::numBands);

    for (const auto& v : *lastFft["bins"].getArray())
    {
        EXPECT_GE ((double) v, 0.0);
        EXPECT_LE ((double) v, 1.0);
    }
}
