#pragma once

#include <array>
#include <atomic>
#include <cstdint>

/** What the audio thread tells the user interface about the signal chain.

    Owned by the processor; the modules and the processor write it on the audio thread, the
    editor reads it on the message thread without a lock. Meters are relaxed atomics stored
    once per block. Ring slots are stored first, then the count is published with a release
    store, so a reader that loads the count with acquire sees whole values (possibly a mix of
    old and new ones if the writer lapped it, which the readers tolerate or drop).
    The rings are written only while editorsOpen is at least 1.
*/
struct EngineTelemetry
{
    static constexpr int analysisSize = 4096;
    static constexpr int scopeSize = 1024;
    static constexpr int scopeValues = 6;    // (min, max) of kick, rumble, output

    EngineTelemetry() noexcept    { clear(); }

    /** Zeroes every field, then sets the clip meters to their resting levels. */
    void clear() noexcept
    {
        for (auto* m : { &laneLevel, &kickLevel, &keyLevel, &kickInLevel, &kickInPeak,
                         &suggestedGainDb, &autoGainDb, &clipInputDb, &clipOverDb })
            m->store (0.0f, std::memory_order_relaxed);

        onsetCount.store (0);
        ppqPosition.store (0.0, std::memory_order_relaxed);
        isPlaying.store (false, std::memory_order_relaxed);

        for (auto& s : analysisRing)
            s.store (0.0f, std::memory_order_relaxed);

        analysisCount.store (0);

        for (auto& column : scopeColumns)
            for (auto& v : column)
                v.store (0.0f, std::memory_order_relaxed);

        scopeCount.store (0);
        scopePpq.store (0.0, std::memory_order_relaxed);
        scopeReaders.store (0);
        editorsOpen.store (0);

        clipInputDb.store (-100.0f, std::memory_order_relaxed);
        clipOverDb.store (-120.0f, std::memory_order_relaxed);
    }

    std::atomic<float> laneLevel;        ///< rumble peak as it enters the final sum
    std::atomic<float> kickLevel;        ///< kick peak as it enters the final sum
    std::atomic<float> keyLevel;         ///< trigger detector input peak
    std::atomic<int32_t> onsetCount;     ///< triggers since construction (wraps)
    std::atomic<float> kickInLevel;      ///< dry kick peak after the kick trim, channel 0
    std::atomic<float> kickInPeak;       ///< one-second hold of kickInLevel
    std::atomic<float> suggestedGainDb;  ///< kick minus rumble level from the last valid trigger
    std::atomic<float> autoGainDb;       ///< rumble gain applied in the last block
    std::atomic<float> clipInputDb;      ///< kick strip input level
    std::atomic<float> clipOverDb;       ///< kick strip level above the ceiling
    std::atomic<double> ppqPosition;     ///< host position in quarter notes
    std::atomic<bool> isPlaying;         ///< host play state

    std::array<std::atomic<float>, analysisSize> analysisRing;
    std::atomic<uint32_t> analysisCount;

    std::array<std::array<std::atomic<float>, scopeValues>, scopeSize> scopeColumns;
    std::atomic<uint32_t> scopeCount;
    std::atomic<double> scopePpq;

    std::atomic<int32_t> scopeReaders;   ///< editors subscribed to the scope
    std::atomic<int32_t> editorsOpen;    ///< open editors; the rings run only while above 0
};
