#pragma once

#include "EngineTelemetry.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** The 48-band rumble spectrum of the filter view, computed on the message thread from the
    newest 4096 samples of the telemetry's analysis ring.

    Each frame is windowed, transformed and reduced to 48 log-spaced bands between 20 and 800 Hz,
    each a value from 0 (-72 dB or below) to 1 (full scale). A frame is worth sending only when a
    band moved past a small threshold, and a silent ring is transformed once (to draw the floor)
    and then left alone until the signal returns.
*/
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 48;
    static constexpr float silenceLevel = 1.0e-5f;
    static constexpr float changeThreshold = 0.002f;
    static constexpr float floorDb = -72.0f;

    using Bands = std::array<float, (size_t) numBands>;

    /** The bins [lo, hi) whose largest magnitude makes one band; empty when lo >= hi. */
    struct BinRange
    {
        int lo = 0, hi = 0;
    };

    /** Reads the ring of the given block, which must outlive the analyser. */
    explicit SpectrumAnalyser (const EngineTelemetry& telemetry);

    /** Switches the work on or off; while off nothing is read, computed or changed. */
    void setEnabled (bool shouldBeOn) noexcept    { enabled = shouldBeOn; }

    /** True while frames are computed. */
    bool isEnabled() const noexcept               { return enabled; }

    /** Runs one frame. True when the bands moved: getLastSent() then holds the values to send. */
    bool process (double sampleRate);

    /** Stores the values as the last sent ones when any band differs by more than the threshold
        (a NaN difference counts as moved); true when it did. */
    bool acceptIfMoved (const Bands& values) noexcept;

    /** The values of the last frame worth sending; -1 before the first. */
    const Bands& getLastSent() const noexcept     { return lastSent; }

    /** Frames transformed so far: the work done, not what was sent. */
    int getFramesComputed() const noexcept        { return framesComputed; }

    /** The bins of one band at a sample rate (taken as at least 1 Hz). */
    static BinRange getBandBins (int band, double sampleRate) noexcept;

    /** Band values of magnitudes laid out as the frequency-only transform leaves them. */
    static void computeBands (const float* magnitudes, double sampleRate, Bands& values) noexcept;

private:
    const EngineTelemetry& telemetry;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::vector<float> workBuffer;
    Bands lastSent;
    bool enabled = true;
    bool previousFrameSilent = false;
    bool ringFilled = false;
    int framesComputed = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};
