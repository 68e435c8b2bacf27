#include "editor/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
    using Bands = SpectrumAnalyser::Bands;

    /** Fills the whole ring as the engine would, oldest sample first, and publishes the count. */
    void writeRing (EngineTelemetry& t, uint32_t count, const std::function<float (int)>& sampleAt)
    {
        for (int i = 0; i < EngineTelemetry::analysisSize; ++i)
            t.analysisRing[(size_t) ((count + (uint32_t) i) & 4095u)] = sampleAt (i);

        t.analysisCount.store (count, std::memory_order_release);
    }

    std::function<float (int)> sine (double hz, float amplitude, double rate = 48000.0)
    {
        return [=] (int i) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
    }

    float silence (int)    { return 0.0f; }

    struct Analyser
    {
        EngineTelemetry telemetry;
        SpectrumAnalyser spectrum { telemetry };
    };
}

TEST (SpectrumAnalyser, BandBinsAt48And44k1)
{
    struct Row
    {
        double rate;
        int band, lo, hi;   // hi exclusive
    };

    const Row rows[] = {
        { 48000.0, 0, 1, 2 },  { 48000.0, 1, 1, 2 },  { 48000.0, 2, 1, 3 },  { 48000.0, 47, 63, 69 },
        { 44100.0, 0, 1, 3 },  { 44100.0, 47, 68, 75 },
    };

    for (const auto& row : rows)
    {
        const auto bins = SpectrumAnalyser::getBandBins (row.band, row.rate);
        EXPECT_EQ (bins.lo, row.lo) << row.rate << " band " << row.band;
        EXPECT_EQ (bins.hi, row.hi) << row.rate << " band " << row.band;
    }

    // Before the host prepares a rate every band is empty, so the spectrum reads all floor.
    for (int band = 0; band < SpectrumAnalyser::numBands; ++band)
    {
        const auto bins = SpectrumAnalyser::getBandBins (band, 0.0);
        EXPECT_GE (bins.lo, bins.hi) << band;
        EXPECT_LE (bins.hi, SpectrumAnalyser::fftSize / 2) << band;
    }
}

TEST (SpectrumAnalyser, SineLandsInItsBandAtItsLevel)
{
    // A sine on bin 17 at 48 kHz, -20 dB on the page's scale (amplitude 0.5 reads 0 dB).
    Analyser a;
    writeRing (a.telemetry, 4096, sine (17.0 * 48000.0 / 4096.0, 0.05f));

    ASSERT_TRUE (a.spectrum.process (48000.0));
    const auto& bands = a.spectrum.getLastSent();

    const auto loudest = (int) (std::max_element (bands.begin(), bands.end()) - bands.begin());
    const auto bins = SpectrumAnalyser::getBandBins (loudest, 48000.0);
    EXPECT_LE (bins.lo, 17);
    EXPECT_GT (bins.hi, 17);
    EXPECT_NEAR (bands[(size_t) loudest], (72.0f - 20.0f) / 72.0f, 1.0e-3f);

    EXPECT_LT (bands.front(), 0.2f);
    EXPECT_LT (bands.back(), 0.2f);

    // The same sine in a ring whose count has wrapped many times over lands in the same place.
    Analyser wrapped;
    writeRing (wrapped.telemetry, 0xfffffff0u, sine (17.0 * 48000.0 / 4096.0, 0.05f));
    ASSERT_TRUE (wrapped.spectrum.process (48000.0));
    EXPECT_NEAR (wrapped.spectrum.getLastSent()[(size_t) loudest], bands[(size_t) loudest], 1.0e-4f);
}

TEST (SpectrumAnalyser, FrameIsTheRingOldestFirstUnderTheWindow)
{
    // A short burst reads loud in the middle of the frame and faint at its oldest edge, where the
    // window closes. The count puts the oldest sample half a ring away from slot 0.
    auto burstAt = [] (int start)
    {
        const auto tone = sine (200.0, 0.5f);
        return [=] (int i) { return i >= start && i < start + 256 ? tone (i) : 0.0f; };
    };

    auto loudest = [] (const Bands& b) { return *std::max_element (b.begin(), b.end()); };

    Analyser middle, edge;
    writeRing (middle.telemetry, 4096 + 2048, burstAt (1920));
    writeRing (edge.telemetry, 4096 + 2048, burstAt (0));
    ASSERT_TRUE (middle.spectrum.process (48000.0));
    ASSERT_TRUE (edge.spectrum.process (48000.0));

    EXPECT_GT (loudest (middle.spectrum.getLastSent()) - loudest (edge.spectrum.getLastSent()), 0.3f);
}

TEST (SpectrumAnalyser, NothingUntilTheRingHasBeenFilledOnce)
{
    Analyser a;
    writeRing (a.telemetry, 4095, sine (200.0, 0.5f));
    EXPECT_FALSE (a.spectrum.process (48000.0));
    EXPECT_EQ (a.spectrum.getFramesComputed(), 0);

    writeRing (a.telemetry, 4096, sine (200.0, 0.5f));
    EXPECT_TRUE (a.spectrum.process (48000.0));

    // Once filled, a count that wrapped past zero is no reason to stop.
    writeRing (a.telemetry, 3, sine (400.0, 0.5f));
    EXPECT_TRUE (a.spectrum.process (48000.0));
    EXPECT_EQ (a.spectrum.getFramesComputed(), 2);
}

TEST (SpectrumAnalyser, SilenceSendsTheFloorOnceThenCostsNothing)
{
    Analyser a;
    writeRing (a.telemetry, 4096, silence);

    ASSERT_TRUE (a.spectrum.process (48000.0));
    for (float v : a.spectrum.getLastSent())
        EXPECT_EQ (v, 0.0f);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (a.spectrum.process (48000.0));

    EXPECT_EQ (a.spectrum.getFramesComputed(), 1);

    // Just below the gate still counts as silence; the signal's return is computed again.
    writeRing (a.telemetry, 8192, [] (int i) { return i == 100 ? 0.9e-5f : 0.0f; });
    EXPECT_FALSE (a.spectrum.process (48000.0));
    writeRing (a.telemetry, 12288, sine (100.0, 0.5f));
    EXPECT_TRUE (a.spectrum.process (48000.0));
    EXPECT_EQ (a.spectrum.getFramesComputed(), 2);

    // The first silent frame after it draws the floor.
    writeRing (a.telemetry, 16384, silence);
    EXPECT_TRUE (a.spectrum.process (48000.0));
    EXPECT_FALSE (a.spectrum.process (48000.0));
}

TEST (SpectrumAnalyser, SwitchedOffDoesNoWork)
{
    Analyser a;
    writeRing (a.telemetry, 4096, sine (100.0, 0.5f));

    a.spectrum.setEnabled (false);
    EXPECT_FALSE (a.spectrum.process (48000.0));
    EXPECT_EQ (a.spectrum.getFramesComputed(), 0);
    EXPECT_EQ (a.spectrum.getLastSent()[0], -1.0f);

    a.spectrum.setEnabled (true);
    EXPECT_TRUE (a.spectrum.process (48000.0));
    EXPECT_EQ (a.spectrum.getFramesComputed(), 1);
}

TEST (SpectrumAnalyser, ChangeThreshold)
{
    Analyser a;
    Bands floor {};
    ASSERT_TRUE (a.spectrum.acceptIfMoved (floor));

    struct Row
    {
        float value;
        bool moved;
    };

    const Row rows[] = {
        { 0.002f, false },
        { std::nextafter (0.002f, 1.0f), true },
        { std::numeric_limits<float>::quiet_NaN(), true },
    };

    for (const auto& row : rows)
    {
        Bands values = floor;
        values[0] = 0.001f;      // every band is stored when one of them moves
        values[47] = row.value;
        EXPECT_EQ (a.spectrum.acceptIfMoved (values), row.moved) << row.value;
        EXPECT_EQ (a.spectrum.getLastSent()[0], row.moved ? 0.001f : 0.0f);
        a.spectrum.acceptIfMoved (floor);
    }
}

TEST (SpectrumAnalyser, OverloadedOrBrokenRingStaysInRange)
{
    const std::function<float (int)> rings[] = {
        [] (int i) { return (i & 1) ? 4.0f : -4.0f; },
        [] (int i) { return i == 7 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; },
    };

    for (const auto& ring : rings)
    {
        Analyser a;
        writeRing (a.telemetry, 4096, ring);
        a.spectrum.process (44100.0);

        for (float v : a.spectrum.getLastSent())
        {
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 1.0f);
        }
    }
}
