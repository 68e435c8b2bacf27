#pragma once

#include "MsegData.h"

#include <juce_core/juce_core.h>

/** Runs one ModEnvelope once per kick: restarts it at every trigger, steps its phase through
    one tempo-synced cycle and stops it at the end, and collects the kick silhouette (the input
    peak per 1/128 of the cycle) that the next trigger publishes for the editor.

    Audio-thread state only; the envelope it drives is what the editor reads.
*/
class EnvelopeRunner
{
public:
    /** Drives the given envelope, which must outlive the runner. */
    explicit EnvelopeRunner (ModEnvelope& envelopeToRun) noexcept : envelope (envelopeToRun) {}

    /** Stops the envelope at phase 1 (prepare, reset, transport start). */
    void stop() noexcept;

    /** Zeroes the silhouette collected since the last trigger. */
    void clearSilhouette() noexcept;

    /** A kick: publishes the silhouette of the cycle that just ended, then restarts at phase 0. */
    void trigger() noexcept;

    /** One sample: returns the envelope value at the running phase (0 while stopped), adds
        inputMagnitude to the silhouette and advances the phase by increment. Sets ended when
        this sample finished the cycle.
    */
    float step (float inputMagnitude, float increment, bool& ended) noexcept;

    /** Stores the running phase into the envelope for the editor. */
    void publishPhase() noexcept    { envelope.phase.store (phase); }

    float getPhase() const noexcept    { return phase; }
    bool isRunning() const noexcept    { return running; }

    /** Cycle length in beats of a "Length" choice index (clamped to the seven divisions). */
    static double beatsForDivision (int index) noexcept;

    /** Phase increment per sample for a cycle of beats at the given tempo (at least 20 BPM). */
    static float incrementFor (double beats, double bpm, double sampleRate) noexcept;

private:
    ModEnvelope& envelope;
    float phase = 1.0f;
    bool running = false;
    std::array<float, ModEnvelope::waveBins> silhouette {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeRunner)
};
