// The editor's event stream end to end: a running processor's meters, envelope shapes and motion,
// kick silhouettes, spectrum and scope columns arriving in the real page.
#include "WebViewFixture.h"

#include <cmath>

namespace
{
    /** Page-side recorder: the count and last payload of every event kind the stream sends. */
    constexpr const char* recordEvents =
        "window.__stream = {};"
        "for (const kind of ['meter', 'fft', 'scope', 'msegState', 'mseg', 'viz'])"
        "    window.__JUCE__.backend.addEventListener (kind, p => {"
        "        const s = (window.__stream[kind] = window.__stream[kind] || { count: 0 });"
        "        s.count++; s.last = p; });"
        "true";
}

TEST_F (WebViewFixture, EveryEventKindReachesThePageFromARunningProcessor)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    constexpr int kickPeriod = 24000;
    auto& telemetry = processor->getTelemetry();

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    ASSERT_EQ (evaluate (recordEvents), juce::var (true));

    // This product's page never subscribes to the scope; a page that does gets the columns.
    ASSERT_TRUE (evaluate ("window.__JUCE__.backend.emitEvent ('scopeView', { on: true }); true").has_value());
    ASSERT_TRUE (waitFor ([&] { return telemetry.scopeReaders.load() == 1; }));

    juce::AudioBuffer<float> block (3, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (int b = 0; b < 250; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            const double t = (double) (position % kickPeriod) / rate;
            const auto v = (float) (0.8 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t) * std::exp (-t * 10.0));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
            block.setSample (2, i, 0.0f);
        }

        processor->processBlock (block, midi);
        pump (10);
    }

    auto count = [this] (const char* kind)
    {
        return (int) evaluate (juce::String ("window.__stream['") + kind + "']?.count ?? 0").value_or (0);
    };

    for (auto* kind : { "meter", "fft", "scope", "mseg", "viz" })
        EXPECT_GT (count (kind), 0) << kind;

    EXPECT_EQ (evaluate ("Object.keys (window.__stream.meter.last).join()").value_or (juce::var()).toString(),
               "lane,kick,clip,clipOver,in,kin,kinPk,onset,suggestDb,autoDb,ppq,playing");
    EXPECT_GE ((int) evaluate ("window.__stream.meter.last.onset").value_or (0), 4);
    EXPECT_EQ (evaluate ("window.__stream.viz.last.wave.map (w => w.length).join()").value_or (juce::var()).toString(), "128,128");
    EXPECT_GT ((double) evaluate ("Math.max (...window.__stream.viz.last.wave[0])").value_or (0.0), 0.5);
    EXPECT_EQ ((int) evaluate ("window.__stream.fft.last.bins.length").value_or (0), 48);
    EXPECT_EQ (evaluate ("window.__stream.mseg.last.phase.length + ',' + window.__stream.mseg.last.beats.length").value_or (juce::var()).toString(), "2,2");
    EXPECT_EQ (evaluate ("(s => s.cols.length === s.n * 6 && s.n > 0 && s.n <= 768) (window.__stream.scope.last)").value_or (false), juce::var (true));

    // Shapes come on request, every lane at once; a switched-off spectrum stops arriving.
    ASSERT_TRUE (evaluate ("window.__stream.msegState = { count: 0 };"
                           "window.__JUCE__.backend.emitEvent ('msegPull', {});"
                           "window.__JUCE__.backend.emitEvent ('fftView', { on: false }); true").has_value());
    ASSERT_TRUE (waitFor ([&] { return count ("msegState") == 2; }));
    EXPECT_EQ (evaluate ("window.__stream.msegState.last.index").value_or (-1), juce::var (1));
    EXPECT_GE ((int) evaluate ("window.__stream.msegState.last.knots.length").value_or (0), 4);

    pump (100);
    const int fftBefore = count ("fft");

    for (int b = 0; b < 30; ++b)
    {
        processor->processBlock (block, midi);
        pump (10);
    }

    EXPECT_EQ (count ("fft"), fftBefore);

    ASSERT_TRUE (evaluate ("window.__JUCE__.backend.emitEvent ('scopeView', { on: false }); true").has_value());
    EXPECT_TRUE (waitFor ([&] { return telemetry.scopeReaders.load() == 0; }));
}

// The first tick of an opening runs while the page is still loading, so what it sends reaches no
// listener; with nothing moving, no later tick sends it. The page's pull once it listens must bring
// it: the Level of a processor that has played nothing reads "-inf", not the page's placeholder.
TEST_F (WebViewFixture, PageOfAnIdleProcessorGetsItsLiveValuesAtEveryOpening)
{
    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        if (opening > 0)
            reopenEditor();

        EXPECT_TRUE (waitForScript ("document.getElementById ('inDbVal').textContent === '-inf'", 5000))
            << "the Level reads " << evaluate ("document.getElementById ('inDbVal').textContent").value_or (juce::var()).toString();
    }
}
