/*
 * Brackets a host block with two steady-clock reads and passes them, the block length, the
 * prepared sample rate and the standby flag to the log, but only when beginBlock said to measure.
 */
#include "BlockTimingScope.h"

#include "BlockTimingLog.h"
#include "DrumvaneVoveAudioProcessor.h"

BlockTimingScope::BlockTimingScope (DrumvaneVoveAudioProcessor& p, int samples) noexcept
    : processor (p),
      log (p.getBlockTimingLog()),
      numSamples (samples),
      on (log.beginBlock())
{
    if (on)
        startNs = BlockTimingLog::nowNanoseconds();
}

BlockTimingScope::~BlockTimingScope()
{
    if (on)
        log.recordBlockTiming (startNs, BlockTimingLog::nowNanoseconds(), numSamples,
                               processor.getPreparedSampleRate(), processor.isInStandby());
}
