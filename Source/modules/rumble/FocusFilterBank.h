#pragma once

#include "FocusFilter.h"

#include <array>

/** NumLanes focus filters of one design, run side by side on one sample of every lane.

    Each lane does exactly what a FocusFilter of the same design does to its own signal; keeping
    the lanes' states in arrays just lets the compiler run them together in vector registers.
*/
template <int NumLanes>
class FocusFilterBank
{
public:
    FocusFilterBank() = default;

    /** Sets the rate; takes effect at the next setFocus(). */
    void setSampleRate (double newSampleRate) noexcept    { design.setSampleRate (newSampleRate); }

    /** Sets the band's width (corner ratio); takes effect at the next setFocus(). */
    void setOrder (float newOrder) noexcept               { design.setOrder (newOrder); }

    /** Redesigns every lane around f (clamped to 20..1000 Hz). Safe on the audio thread. */
    void setFocus (float f) noexcept
    {
        design.setFocus (f);
        hpCoeff = design.getHighPassCoefficient();
        lpCoeff = design.getLowPassCoefficient();
        gain = design.getGain();
    }

    /** Filters one sample of every lane in place. */
    void process (float* x) noexcept
    {
        for (size_t n = 0; n < (size_t) NumLanes; ++n)
        {
            float v = x[n];
            hp1[n] += hpCoeff * (v - hp1[n]);
            v -= hp1[n];
            hp2[n] += hpCoeff * (v - hp2[n]);
            v -= hp2[n];
            lp1[n] += lpCoeff * (v - lp1[n]);
            v = lp1[n];
            lp2[n] += lpCoeff * (v - lp2[n]);
            v = lp2[n];
            x[n] = v * gain;
        }
    }

    /** Zeroes every lane's state. */
    void clear() noexcept
    {
        hp1.fill (0.0f);
        hp2.fill (0.0f);
        lp1.fill (0.0f);
        lp2.fill (0.0f);
    }

    /** The design every lane runs. */
    const FocusFilter& getDesign() const noexcept    { return design; }

private:
    FocusFilter design;
    float hpCoeff = 0.1f, lpCoeff = 0.1f, gain = 1.0f;
    alignas (16) std::array<float, (size_t) NumLanes> hp1 {}, hp2 {}, lp1 {}, lp2 {};
};
