// The whole page while audio runs: the processor's kicks drive the meters, the envelope, the
// spectrum, the engine view and the mascot through the editor's event stream in the real web view.
#include "WebViewFixture.h"

#include <cmath>

TEST_F (WebViewFixture, PageComesAliveDuringPlayback)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;            // 10 ms, so the loop below runs at about real time
    constexpr int kickPeriod = 24000;         // 120 bpm

    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    ASSERT_EQ (evaluate ("window.__live = { viz: 0, fft: 0 };"
                         "window.__JUCE__.backend.addEventListener ('viz', () => ++window.__live.viz);"
                         "window.__JUCE__.backend.addEventListener ('fft', () => ++window.__live.fft);"
                         "true"), juce::var (true));

    juce::AudioBuffer<float> block (3, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    bool pictured = false;

    for (int b = 0; b < 450; ++b)
    {
        // A falling 55 Hz kick with a short click on top.
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            const double t = (double) (position % kickPeriod) / rate;
            const double body = std::sin (juce::MathConstants<double>::twoPi * 55.0 * t * (1.0 + 1.5 * std::exp (-t * 30.0)));
            const auto v = (float) (0.85 * body * std::exp (-t * 9.0));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
            block.setSample (2, i, 0.0f);
        }

        processor->processBlock (block, midi);
        pump (10);

        // Mid-beat of the eighth kick: tails, spectrum and glow are all up.
        if (! pictured && position >= 7 * kickPeriod + kickPeriod / 5)
        {
            pictured = true;
            saveScreenshot ("page-during-playback");
        }
    }

    EXPECT_TRUE (pictured);
    EXPECT_GE ((int) evaluate ("window.__live.viz").value_or (0), 5);
    EXPECT_GT ((int) evaluate ("window.__live.fft").value_or (0), 10);

    // Engine view: it counted the kicks from the onset counter and its glow is lit.
    EXPECT_GE ((int) evaluateAsync ("(await import ('./engineviz.js')).engineViewProbe.state().kickNumber").value_or (0), 5);
    EXPECT_GT ((double) evaluate ("parseFloat (document.getElementById ('engGlow').style.opacity) || 0").value_or (0.0), 0.0);

    // Filter view: the spectrum curve stands above its base line somewhere.
    EXPECT_LT ((double) evaluate ("Math.min (...[...document.querySelector ('#fltSvg .fv-line').getAttribute ('d')"
                                  ".matchAll (/[ML][\\d.]+ ([\\d.]+)/g)].map (m => Number (m[1])))").value_or (158.0), 150.0);

    // Mascot: drawn. Whether it walks depends on the real time between kicks, which a loaded
    // machine stretches, so its behaviour is left to the page suite's clock-driven tests.
    EXPECT_GT ((int) evaluate ("document.querySelectorAll ('#ginner rect').length").value_or (0), 100);

    EXPECT_EQ (evaluate ("document.getElementById ('diagbox') === null").value_or (false), juce::var (true));
}
