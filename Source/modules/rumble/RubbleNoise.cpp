/*
 * Generates the Rubble grain noise. prepare and setParam turn the rate, size and click into decay,
 * pitch and balance factors. processSample schedules one grain per period: it restarts a sine
 * click and adds to a pink burst whose level comes from normalisation. The period length, the
 * onset and the click sign are drawn only at a period boundary, so density and size reach the
 * level there.
 */
#include "RubbleNoise.h"

#include <cmath>

namespace
{
    // The empty fourth record is the unused slot 3; paramInfo clamps every index into this table.
    constexpr ParamInfo rubbleParams[] = {
        { "nz_density", "Density", "hz" },
        { "nz_size", "Size", "ms" },
        { "nz_click", "Click", "pct" },
        { "", "", "" }
    };

    // Level correction in dB along the density range (12 Hz to 3 kHz, log-spaced), on top of
    // the overlap rule: dense grains sum to noise, sparse ones to separate hits.
    constexpr float normalisationTable[] = { 1.1f, 2.7f, 4.6f, 4.7f, 4.5f };
}

void RubbleNoise::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Both rate fields take the spec's rate, or 48 kHz for a non-positive one.
    sampleRate = rate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    periodCounter = periodLength = 0;
    seed = state = rubbleSeed;
    onset = -1;
    sign = 1.0f;
    updateSize();
    reset();
}

void RubbleNoise::reset()
{
    periodCounter = periodLength = 0;
    pink.clear();
    burstLevel = 0.0f;
    clickLevel = 0.0f;
    phase = 0.0;
    onset = -1;
    sign = 1.0f;
    norm = normalisation (density);
}

void RubbleNoise::reseed()
{
    restartGenerator();
}

void RubbleNoise::setParam (int index, float value)
{
    // NaN and infinities keep the previous value.
    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case 0:
            density = juce::jlimit (8.0f, 3000.0f, value);
            break;

        case 1:
            size = juce::jlimit (2.0f, 200.0f, value);
            updateSize();
            break;

        case 2:
            click = juce::jlimit (0.0f, 1.0f, value);
            // Equal-power balance of click and burst: at click 0.5 both factors are about 0.707,
            // and at 0 or 1 one of them is 0.
            sqrtOneMinusClick = std::sqrt (1.0f - click);
            sqrtClick = std::sqrt (click);
            break;

        default:
            break;
    }
}

void RubbleNoise::updateSize() noexcept
{
    const auto sr = (float) sampleRate;

    // The burst falls by a factor of e over size milliseconds; at 40 ms and 48 kHz that is
    // exp(−1/1920) per sample.
    burstDecay = std::exp (-1.0f / (size * 0.001f * sr));

    // Small grains click high (320 Hz at 2 ms), large ones low (40 Hz at 200 ms), log-spaced.
    clickFrequency = 320.0f * std::pow (0.125f, std::log (size * 0.5f) / std::log (100.0f));
    // Cycles per sample, wrapped at 1 in processSample; at 40 ms the click is 320 × 0.125^(ln 20 /
    // ln 100) ≈ 83 Hz.
    phaseIncrement = (double) clickFrequency / sampleRate;

    // The click decays with a time constant of 1.5 of its cycles; its scale keeps the click's
    // energy in step with the burst's as the size changes.
    const auto clickTime = 1.5f / clickFrequency;
    clickDecay = std::exp (-1.0f / (clickTime * sr));
    clickScale = 0.191f * std::sqrt (size * 2.0f * 0.001f / clickTime);
}

float RubbleNoise::normalisation (float forDensity) const noexcept
{
    // a is the mean number of grains within one size; at 12 Hz and 40 ms, a = 0.48 and b =
    // sqrt(0.2304 + 0.24) ≈ 0.686.
    const auto a = forDensity * size * 0.001f;
    const auto b = std::sqrt (a * a + a / 2.0f);
    // d runs log-wise from 0 at 12 Hz to 1 at 3 kHz; lower densities stay at 0.
    const auto d = std::max (std::log (forDensity / 12.0f) / std::log (250.0f), 0.0f);

    const auto position = 4.0f * std::min (d, 1.0f);
    // Capped at 3 so that i + 1 stays in the five-entry table when d is 1.
    const auto i = juce::jlimit (0, 3, (int) position);
    const auto level = normalisationTable[i]
                       + (normalisationTable[i + 1] - normalisationTable[i]) * (position - (float) i);

    // b is floored at 0.001 and the factor capped at 2.5; at the defaults, 0.735 / 0.686 ≈ 1.07,
    // times 10^(1.1/20) ≈ 1.135, gives about 1.22.
    return std::min (0.735f / std::max (b, 0.001f), 2.5f) * std::pow (10.0f, level / 20.0f);
}

const ParamInfo& RubbleNoise::paramInfo (int index) const
{
    // Negative indices read slot 0, and indices above 3 read the empty slot.
    return rubbleParams[index < 0 ? 0 : std::min (index, 3)];
}

float RubbleNoise::processSample()
{
    if (periodCounter >= periodLength)
    {
        norm = normalisation (density);
        // The period is rounded to samples, at least 1, with density floored at 0.5 Hz; at 48 kHz
        // and 12 Hz it is 4000 samples.
        periodLength = std::max ((int) (rate / std::max ((double) density, 0.5) + 0.5), 1);
        onset = (int) (draw() * (float) periodLength);
        // The second draw is only taken to refresh state, whose lowest bit then picks the click's
        // sign.
        draw();
        sign = (state & 1u) != 0 ? 1.0f : -1.0f;
        periodCounter = 0;
    }

    // Only the onset sample of each period triggers, with sign ±1.
    const auto trigger = periodCounter == onset ? sign : 0.0f;
    ++periodCounter;

    if (! juce::exactlyEqual (trigger, 0.0f))
    {
        phase = 0.0;
        // The burst adds to what remains, so overlapping grains pile up, while the click level is
        // replaced and its phase restarts.
        burstLevel += norm;
        clickLevel = norm * trigger * clickScale;
    }

    burstLevel *= burstDecay;
    clickLevel *= clickDecay;

    phase += phaseIncrement;

    if (phase >= 1.0)
        phase -= 1.0;

    // One bipolar draw per sample feeds the pink filter, whether or not a grain is sounding.
    const auto p = pink.process (drawBipolar());

    return (float) std::sin (juce::MathConstants<double>::twoPi * phase) * clickLevel * sqrtClick
           + p * burstLevel * sqrtOneMinusClick;
}
