#pragma once

#include "CombLine.h"
#include "DirtyFilter.h"
#include "RumbleDrive.h"

#include <juce_dsp/juce_dsp.h>

/** Shapes the rumble before it meets the kick. Per channel (at most two) the signal passes the
    drive, a fixed low shelf, a resonant low cut and the character filter at the high cut
    (Clean, Comb or Dirty). A change of character crossfades the old and the new filter.

    The owner does the parameter smoothing: once per sample it calls setDrive(), then
    processSample() for each channel, then advanceCrossfade(); the other setters are called
    once per block or, for the high cut, every few samples.
*/
class RumbleFilterSection
{
public:
    /** The character filters at the high cut. */
    enum Character
    {
        clean = 0,
        comb = 1,
        dirty = 2
    };

    RumbleFilterSection();

    /** Sizes the comb buffers, designs the fixed filters and clears every state. The
        characters are left as they are; the owner sets them with jumpToCharacter(). */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the audio state and stops a running crossfade; settings and characters stay. */
    void reset() noexcept;

    /** Copies the low-shelf design into both channels' filters without allocating (a design of
        another filter order is taken over as a whole, which allocates, and clears the state). */
    void setLowShelf (const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients);

    /** Sets the high cut in Hz (kept within 20 .. 0.45 x rate). */
    void setCutoff (float hz) noexcept;

    /** Sets the high-cut resonance from the 0..1 "High Cut Reso" value. */
    void setResonance (float res) noexcept;

    /** Sets the low cut in Hz (kept within 20 .. 0.45 x rate) and its 0..1 resonance. */
    void setLowCut (float hz, float res) noexcept;

    /** Asks for another character. Starts an 8 ms crossfade (after clearing the new filter's
        state) when it differs from the current one and no crossfade runs; while one runs the
        request is ignored, so the owner simply offers it again in later blocks. */
    void setCharacter (int character) noexcept;

    /** Switches to a character at once, without crossfade (for use right after prepare()). */
    void jumpToCharacter (int character) noexcept;

    /** Sets the drive amount (0..1) for the coming sample. */
    void setDrive (float amount) noexcept          { drive.setAmount (amount); }

    /** Filters one sample of channel 0 or 1 through the whole chain. */
    float processSample (int channel, float x) noexcept;

    /** Moves a running crossfade on by one sample; call once after all channels of a sample. */
    void advanceCrossfade() noexcept;

    /** The character being played (the one faded out while a crossfade runs). */
    int getCurrentCharacter() const noexcept       { return currentCharacter; }

    /** The character being faded in (equal to the current one when no crossfade runs). */
    int getTargetCharacter() const noexcept        { return targetCharacter; }

    /** True while a character crossfade runs. */
    bool isCrossfading() const noexcept            { return crossfadeCounter >= 0; }

    /** The crossfade length in samples (8 ms, at least 1). */
    int getCrossfadeLength() const noexcept        { return crossfadeLength; }

    /** The comb of a channel, for inspection. */
    const CombLine& getCombLine (int channel) const noexcept    { return combLines[channel <= 0 ? 0 : 1]; }

    /** The low-shelf coefficients a channel's filter runs with (its own object, never shared
        with the caller's design), for inspection. */
    const juce::dsp::IIR::Coefficients<float>& getLowShelfCoefficients (int channel) const noexcept
    {
        return *lowShelf[channel <= 0 ? 0 : 1].coefficients;
    }

    /** The drive stage, for inspection. */
    const RumbleDrive& getDrive() const noexcept   { return drive; }

    /** The channel count taken from the last prepare() (1 or 2). */
    int getNumChannels() const noexcept            { return numChannels; }

private:
    float processCharacter (int character, int channel, float x) noexcept;
    void clearCharacter (int character) noexcept;
    bool combInUse() const noexcept                { return currentCharacter == comb || targetCharacter == comb; }
    float clampToRange (float hz) const noexcept;

    double sampleRate = 44100.0;
    int numChannels = 2;

    RumbleDrive drive;
    juce::dsp::StateVariableTPTFilter<float> cleanFilters[2];
    CombLine combLines[2];
    DirtyFilter dirtyFilter;
    juce::dsp::StateVariableTPTFilter<float> lowCut;
    juce::dsp::IIR::Filter<float> lowShelf[2];

    int currentCharacter = clean, targetCharacter = clean;
    int crossfadeCounter = -1, crossfadeLength = 1;
    float highCut = 400.0f, dirtyResonance = 1.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RumbleFilterSection)
};
