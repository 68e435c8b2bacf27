/*
 * Runs each sample through drive, a low shelf, a high-pass low cut and then one of three filter
 * characters: a two-stage clean low-pass, per-channel comb lines or a dirty filter. Setters ignore
 * non-finite values and clamp the rest before they reach the filters. A character change starts a
 * linear crossfade of about 8 ms, during which both characters run. processSample never moves the
 * fade; the caller steps it with advanceCrossfade, and calling that once per sample frame makes
 * the fade last crossfadeLength frames.
 */
#include "RumbleFilterSection.h"

#include <cmath>

namespace
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // A second-order pass-through, so the shelf filters hold their final order (and state size)
    // from construction and never reallocate when the real design arrives.
    Coefficients::Ptr makeIdentityBiquad()
    {
        // Only b0 and a0 are 1, so the output equals the input.
        return Coefficients::Ptr (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    }

    constexpr float butterworthQ = 0.7071f;
    // Maps resonance 0..1 onto Q from 0.7071 up to 10.0071; 0.5 gives Q 5.3571.
    constexpr float resonanceSpan = 9.3f;
}

RumbleFilterSection::RumbleFilterSection()
    : lowShelf { juce::dsp::IIR::Filter<float> (makeIdentityBiquad()),
                 juce::dsp::IIR::Filter<float> (makeIdentityBiquad()) }
{
    for (auto& f : cleanFilters)
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
}

void RumbleFilterSection::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Falls back to 44100 when the host reports no usable rate.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    numChannels = juce::jlimit (1, 2, (int) spec.numChannels);

    // The filters always keep state for two channels, so a stray channel index stays in bounds.
    const juce::dsp::ProcessSpec filterSpec { sampleRate, spec.maximumBlockSize, 2 };

    for (auto& f : cleanFilters)
    {
        f.prepare (filterSpec);
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setResonance (butterworthQ);
    }

    for (auto& c : combLines)
        c.prepare (sampleRate);

    dirtyFilter.prepare (sampleRate, numChannels);

    lowCut.prepare (filterSpec);
    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowCut.setResonance (butterworthQ);

    drive.prepare();

    for (auto& f : lowShelf)
        f.reset();

    // 8 ms of samples, 384 at 48 kHz; the floor of 1 keeps the fade division in processSample from
    // dividing by zero.
    crossfadeLength = juce::jmax ((int) (0.008 * sampleRate), 1);
    // A negative counter means no fade is running.
    crossfadeCounter = -1;
}

void RumbleFilterSection::reset() noexcept
{
    for (auto& f : cleanFilters)
        f.reset();

    lowCut.reset();

    for (auto& c : combLines)
        c.clear();

    dirtyFilter.clear();
    drive.reset();

    for (auto& f : lowShelf)
        f.reset();

    crossfadeCounter = -1;
}

void RumbleFilterSection::setLowShelf (const Coefficients::Ptr& coefficients)
{
    if (coefficients == nullptr)
        return;

    for (auto& f : lowShelf)
    {
        // The filter already shares this exact object, so there is nothing to copy.
        if (f.coefficients == coefficients)
            continue;

        const auto& source = coefficients->coefficients;
        auto& target = f.coefficients->coefficients;

        if (source.size() == target.size())
        {
            // Assigning a Coefficients object copies its array, which allocates; writing the
            // values into the existing array does not.
            std::copy (source.begin(), source.end(), target.begin());
        }
        else
        {
            *f.coefficients = *coefficients;
            // The order changed, so the old state no longer matches the new coefficients.
            f.reset();
        }
    }
}

float RumbleFilterSection::clampToRange (float hz) const noexcept
{
    // At 48 kHz this allows 20 Hz to 21600 Hz.
    return juce::jlimit (20.0f, (float) (0.45 * sampleRate), hz);
}

void RumbleFilterSection::setCutoff (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;

    hz = clampToRange (hz);

    for (auto& f : cleanFilters)
        f.setCutoffFrequency (hz);

    if (combInUse())
        for (auto& c : combLines)
            c.setCutoff (hz);

    // Kept because the dirty filter takes the cutoff on every sample rather than holding it.
    highCut = hz;
}

void RumbleFilterSection::setResonance (float res) noexcept
{
    if (! std::isfinite (res))
        return;

    // Only the first clean stage resonates; the second keeps the Butterworth Q set in prepare.
    const auto q = juce::jlimit (0.0f, 1.0f, res) * resonanceSpan + butterworthQ;
    cleanFilters[0].setResonance (q);

    // Recovers the clamped 0..1 resonance. For r = 0.5 the comb feedback below is 0.66 + 0.29 *
    // 0.812, about 0.896.
    const auto r = juce::jlimit (0.0f, 1.0f, (q - butterworthQ) / resonanceSpan);

    if (combInUse())
    {
        // 0.28999996 is 0.95 - 0.66 in single precision; the curve lifts the feedback quickly
        // from 0.66 and stays just below the 0.95 ceiling at full resonance.
        const auto feedback = juce::jmin (0.95f, 0.66f + 0.28999996f * std::pow (std::sqrt (r), 0.6f));

        for (auto& c : combLines)
            c.setFeedback (feedback);
    }

    // Spans 0.1 to 10; r = 0.5 gives 5.05.
    dirtyResonance = r * 9.9f + 0.1f;
}

void RumbleFilterSection::setLowCut (float hz, float res) noexcept
{
    if (! std::isfinite (hz) || ! std::isfinite (res))
        return;

    lowCut.setCutoffFrequency (clampToRange (hz));
    lowCut.setResonance (juce::jlimit (0.0f, 1.0f, res) * resonanceSpan + butterworthQ);
}

void RumbleFilterSection::setCharacter (int character) noexcept
{
    character = juce::jlimit (0, 2, character);

    // A request that arrives during a fade is dropped, so the caller must ask again once it ends.
    if (character == currentCharacter || crossfadeCounter >= 0)
        return;

    // The incoming character starts from cleared state and carries no stale echoes into the fade.
    clearCharacter (character);
    targetCharacter = character;
    crossfadeCounter = 0;
}

void RumbleFilterSection::jumpToCharacter (int character) noexcept
{
    // Switches with no fade and leaves the filter state as it is.
    currentCharacter = targetCharacter = juce::jlimit (0, 2, character);
    crossfadeCounter = -1;
}

void RumbleFilterSection::clearCharacter (int character) noexcept
{
    switch (character)
    {
        case comb:
            for (auto& c : combLines)
                c.clear();
            break;

        case dirty:
            dirtyFilter.clear();
            break;

        default:
            for (auto& f : cleanFilters)
                f.reset();
            break;
    }
}

float RumbleFilterSection::processCharacter (int character, int channel, float x) noexcept
{
    switch (character)
    {
        case comb:
            return combLines[channel].processSample (x);

        case dirty:
            return dirtyFilter.processSample (channel, x, highCut, dirtyResonance);

        default:
            return cleanFilters[1].processSample (channel, cleanFilters[0].processSample (channel, x));
    }
}

float RumbleFilterSection::processSample (int channel, float x) noexcept
{
    // Any channel index above 1 shares the second channel's state.
    const auto ch = channel <= 0 ? 0 : 1;

    x = drive.processSample (ch, x);
    x = lowShelf[ch].processSample (x);
    x = lowCut.processSample (ch, x);

    if (crossfadeCounter < 0)
        return processCharacter (currentCharacter, ch, x);

    // Rises from 0 towards 1; with a length of 384, a counter of 192 gives an even 0.5 blend.
    const auto t = (float) crossfadeCounter / (float) crossfadeLength;

    return processCharacter (currentCharacter, ch, x) * (1.0f - t)
         + processCharacter (targetCharacter, ch, x) * t;
}

void RumbleFilterSection::advanceCrossfade() noexcept
{
    if (crossfadeCounter < 0)
        return;

    // Once the fade reaches its length, the target becomes the only character that runs.
    if (++crossfadeCounter >= crossfadeLength)
    {
        currentCharacter = targetCharacter;
        crossfadeCounter = -1;
    }
}
