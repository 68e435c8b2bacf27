/*
 * Counts a subscription in the telemetry's scopeReaders and copies the columns the engine writes
 * into a ring. setView() adds or removes a single reader. read() works out from free-running
 * counts how many columns are due, copies them, then reads the count again to reject a copy the
 * writer overtook. makePayload() formats the last accepted frame.
 */
#include "ScopeStream.h"

#include <cmath>

namespace
{
    /** Difference of two free-running counts, which wrap at 2^32. */
    int32_t countsApart (uint32_t later, uint32_t earlier) noexcept
    {
        // Unsigned subtraction then a signed cast keeps the answer right across the wrap: with
        // later at 3 and earlier at 0xFFFFFFFE the result is 5.
        return (int32_t) (later - earlier);
    }

    // Maps a value to thousandths clamped to ±1000: 0.4567 gives 457 and +infinity gives 1000. NaN
    // is neither above nor below zero, so it gives 0.
    int quantise (float v) noexcept
    {
        if (! std::isfinite (v))
            return v > 0.0f ? 1000 : (v < 0.0f ? -1000 : 0);

        return juce::jlimit (-1000, 1000, juce::roundToInt (v * 1000.0f));
    }
}

ScopeStream::ScopeStream (EngineTelemetry& t)
    : telemetry (t),
      startColumn (t.scopeCount.load (std::memory_order_acquire)),
      lastSentColumn (startColumn)
{
}

ScopeStream::~ScopeStream()
{
    setView (false);
}

void ScopeStream::setView (bool on)
{
    if (on)
    {
        if (! subscribed)
        {
            // Restarting from the current count means the first frame covers only columns written
            // after subscribing.
            startColumn = telemetry.scopeCount.load (std::memory_order_acquire);
            telemetry.scopeReaders.fetch_add (1);
            subscribed = true;
        }

        // Turning the view back on clears sentOnce, so the next read starts from startColumn
        // instead of lastSentColumn.
        if (! viewOn)
            sentOnce = false;

        viewOn = true;
        return;
    }

    if (subscribed)
    {
        telemetry.scopeReaders.fetch_sub (1);
        subscribed = false;
    }

    viewOn = false;
}

bool ScopeStream::read()
{
    if (! viewOn)
        return false;

    const auto now = telemetry.scopeCount.load (std::memory_order_acquire);
    int n = 0;

    if (sentOnce && now == lastSentColumn)
        return false;

    const auto sinceLast = countsApart (now, lastSentColumn);

    // The else branch handles the first frame and gaps beyond 768. With 1000 columns since the
    // last send, it copies the newest 768 counted from startColumn.
    if (sentOnce && sinceLast > 0 && sinceLast <= maxColumns)
        n = (int) sinceLast;
    else
        n = juce::jmin ((int32_t) maxColumns, countsApart (now, startColumn));

    if (n <= 0)
        return false;

    float peak = 0.0f;
    const auto first = now - (uint32_t) n;

    for (int c = 0; c < n; ++c)
    {
        // The mask works as a modulo only because scopeSize is a power of two.
        const auto& column = telemetry.scopeColumns[(size_t) ((first + (uint32_t) c) & (uint32_t) (EngineTelemetry::scopeSize - 1))];

        for (int v = 0; v < valuesPerColumn; ++v)
        {
            const float value = column[(size_t) v].load (std::memory_order_relaxed);
            columns[(size_t) (c * valuesPerColumn + v)] = value;
            peak = juce::jmax (peak, std::abs (value));
        }
    }

    const double ppq = telemetry.scopePpq.load (std::memory_order_relaxed);

    if (afterCopy != nullptr)
        afterCopy();

    // The oldest copied column was overwritten if the writer went a whole ring past it.
    const auto writtenSince = countsApart (telemetry.scopeCount.load (std::memory_order_acquire), now);

    // Returning here leaves lastSentColumn and sentOnce unchanged, so the next tick retries from
    // the same point.
    if ((int64_t) writtenSince + n > EngineTelemetry::scopeSize)
        return false;

    frame = { now, ppq, n, peak };
    lastSentColumn = now;
    sentOnce = true;
    return true;
}

juce::var ScopeStream::makePayload() const
{
    juce::DynamicObject::Ptr payload = new juce::DynamicObject();
    payload->setProperty ("w", (juce::int64) frame.newestCount);
    payload->setProperty ("ppq", frame.ppq);
    payload->setProperty ("n", frame.numColumns);

    // Below signalLevel the "cols" list is left out and the page receives only the count and the
    // position.
    if (frame.peak >= signalLevel)
    {
        juce::Array<juce::var> cols;
        const int total = frame.numColumns * valuesPerColumn;
        cols.ensureStorageAllocated (total);

        for (int i = 0; i < total; ++i)
            cols.add (quantise (columns[(size_t) i]));

        payload->setProperty ("cols", std::move (cols));
    }

    return juce::var (payload.get());
}
