#pragma once

#include "EngineTelemetry.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

/** Hands the scope columns that the engine writes to a page that subscribed to them.

    While the view is on, this counts itself once in the telemetry's scopeReaders (which is what
    makes the engine write columns) and, on each tick, copies the columns written since the last
    frame: at most 768, the newest ones when more went by. A copy that the writer may have
    overtaken is dropped without changing anything, so the next tick retries it.
*/
class ScopeStream
{
public:
    static constexpr int maxColumns = 768;
    static constexpr int valuesPerColumn = EngineTelemetry::scopeValues;
    static constexpr float signalLevel = 1.0e-4f;

    /** What one frame carries; the values stay in the stream's column buffer. */
    struct Frame
    {
        uint32_t newestCount = 0;   ///< the column count when the frame was read
        double ppq = 0.0;           ///< musical position of the newest column
        int numColumns = 0;
        float peak = 0.0f;          ///< largest magnitude among the copied values
    };

    /** Starts unsubscribed, tracking from the columns already written. */
    explicit ScopeStream (EngineTelemetry& telemetry);

    /** Gives back a subscription that is still held. */
    ~ScopeStream();

    /** Subscribes (on) or unsubscribes (off); repeating either changes nothing. */
    void setView (bool on);

    bool isViewOn() const noexcept        { return viewOn; }
    bool isSubscribed() const noexcept    { return subscribed; }

    /** Copies the columns due this tick and advances the tracking; false when there is nothing
        to send (view off, no new columns, or a copy the writer overtook). */
    bool read();

    /** The last frame read. */
    const Frame& getFrame() const noexcept    { return frame; }

    /** The "scope" event of the last frame read; "cols" only when it carries signal. */
    juce::var makePayload() const;

    /** Called between copying the columns and checking them against the writer; lets a test
        make the writer overtake a copy. */
    std::function<void()> afterCopy;

private:
    EngineTelemetry& telemetry;
    bool viewOn = false;
    bool subscribed = false;
    bool sentOnce = false;
    uint32_t startColumn = 0;
    uint32_t lastSentColumn = 0;
    Frame frame;
    std::array<float, (size_t) (maxColumns * valuesPerColumn)> columns {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeStream)
};
