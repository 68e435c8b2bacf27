/*
 * Drives BlockTimingLog with made-up steady-clock readings and checks the one-line-per-second
 * summaries it writes. The fixture gives each test its own folder, where a file named spikelog.on
 * switches logging on and spikelog.txt receives the lines. ticks stands in for the timer calls to
 * writeBlockTimingLog, and five of them make a second; block feeds one host block through
 * beginBlock and recordBlockTiming. A window reaches the file by handover: the first block after a
 * request hands over the finished window, and the next second's ticks write it, or write nothing
 * and ask again when it is empty. formatLine is checked directly, and a last test runs the real
 * processor against the default folder.
 */
#include "BlockTimingLog.h"
#include "DrumvaneVoveAudioProcessor.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    // The expected lines show only times relative to the first block of a window, so this value
    // never appears in them; block converts its microseconds to nanoseconds before adding them.
    constexpr juce::int64 t0 = 1000000000000;   // an arbitrary steady-clock origin, ns

    juce::StringArray readLines (const juce::File& file)
    {
        juce::StringArray lines;
        // The file ends in a newline, so splitting leaves an empty last token; dropping empty
        // strings makes the count equal the number of lines written.
        lines.addTokens (file.loadFileAsString(), "\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    /** A log in its own folder below the test home, driven with made-up clock readings. */
    class BlockTimingLogFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The folder is named after the running test, so tests never share a marker or a log.
            // Deleting what an earlier run left stops an old marker or log from changing the
            // result.
            folder = TestEnvironment::getHome().getChildFile ("timing").getChildFile (
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
            folder.deleteRecursively();
            // A fatal assertion in SetUp ends the test before its body runs.
            ASSERT_TRUE (folder.createDirectory());
            // The log is built in a freshly emptied folder, so each test starts with no marker and
            // logging off.
            log = std::make_unique<BlockTimingLog> (folder);
        }

        void TearDown() override    { folder.deleteRecursively(); }

        juce::File marker() const   { return folder.getChildFile ("spikelog.on"); }
        juce::File logFile() const  { return folder.getChildFile ("spikelog.txt"); }

        // Each call is one timer tick. Five ticks make the second at which the marker is looked at
        // and a pending window is written. sampleRate is the value that appears as sr in the line.
        void ticks (int n, double sampleRate = rate)
        {
            for (int i = 0; i < n; ++i)
                log->writeBlockTimingLog (sampleRate, 0, 0);
        }

        /** One host block starting at `nowUs` (µs after t0) and lasting `durationUs`. */
        void block (double nowUs, double durationUs, int samples = 512, double sampleRate = rate, bool standby = false)
        {
            // beginBlock is false while logging is off, so the block is then not recorded at all.
            if (log->beginBlock())
                log->recordBlockTiming (t0 + (juce::int64) (nowUs * 1000.0),
                                        t0 + (juce::int64) ((nowUs + durationUs) * 1000.0),
                                        samples, sampleRate, standby);
        }

        /** `count` evenly spaced blocks starting at `*clockUs`, which advances past them. */
        void blocks (double& clockUs, int count, double periodUs, double durationUs, int samples = 512)
        {
            for (int i = 0; i < count; ++i, clockUs += periodUs)
                block (clockUs, durationUs, samples);
        }

        juce::File folder;
        std::unique_ptr<BlockTimingLog> log;
    };
}

//==============================================================================
TEST (BlockTimingLine, MatchesTheDocumentedExample)
{
    BlockTimingWindow w;
    w.blocks = 94;
    w.smallestSize = w.largestSize = 512;
    w.totalTime = 812.34 * 94;
    w.longestTime = 2400.0;
    w.longestAt = 0.512;
    w.longestGap = 11200.0;
    w.longestGapAt = 0.512;
    // The budget is 512 samples at 48 kHz, 10666.67 µs. Against it, avg 812.34 µs reads 7.6 % and
    // max 2400 µs reads 22.5 %, and the length of 1002670 µs prints as 1002.67 ms.
    w.budget = 512 * 1000000.0 / 48000.0;
    w.histogram = { 80, 12, 2, 0, 0, 0, 0 };
    w.length = 1002670.0;

    // The line starts with this time of day, down to milliseconds; the last argument makes it a
    // local time.
    const juce::Time now (2024, 2, 3, 21, 7, 45, 93, true);

    // The second argument prints as sr, and the next two print as ui and scope.
    EXPECT_EQ (BlockTimingLog::formatLine (w, 48000.0, 1, 0, now),
               "21:07:45.093  blk 94 (1002.67 ms)  sz 512  sr 48000  avg 812.34us (7.6%)  max 2400us (22.5%) @+0.512s"
               "  gapmax 11.20ms @+0.512s  hist<10/20/40/60/80/100/>= 80/12/2/0/0/0/0  ui 1 scope 0  standby 0\n");
}

TEST (BlockTimingLine, ShowsSizeRangesAndGeneralNotation)
{
    BlockTimingWindow w;
    w.blocks = 3;
    w.standbyBlocks = 2;
    w.smallestSize = 256;
    w.largestSize = 512;
    // 1234567 µs prints in six-digit general notation as 1.23457e+06; against the 10000 µs budget
    // that is 12345.7 %. Different smallest and largest sizes print as the range 256-512.
    w.totalTime = 3.0 * 1234567.0;
    w.longestTime = 1234567.0;
    w.budget = 10000.0;
    w.length = 0.0;

    const auto line = BlockTimingLog::formatLine (w, 0.0, 2, 1, juce::Time (2024, 0, 1, 9, 5, 3, 7, true));

    EXPECT_TRUE (line.startsWith ("09:05:03.007  blk 3 (0 ms)  sz 256-512  sr 0  avg 1.23457e+06us (12345.7%)"));
    EXPECT_TRUE (line.endsWith ("  ui 2 scope 1  standby 2\n"));
}

//==============================================================================
TEST_F (BlockTimingLogFixture, WritesOneLinePerSecondWhileTheMarkerExists)
{
    ASSERT_TRUE (marker().create());

    ticks (4);
    EXPECT_FALSE (log->isLoggingOn()) << "the marker is checked once a second";
    // The fifth tick completes the second, and the marker is seen.
    ticks (1);
    ASSERT_TRUE (log->isLoggingOn());

    // 480 samples at 48 kHz every 10 ms, each taking 5400 µs: load 54 %, fourth bucket.
    const double period = 10000.0;
    // Microseconds after t0; blocks advances it past each batch.
    double clock = 0.0;

    blocks (clock, 94, period, 5400.0, 480);   // the first block hands over the (empty) earlier window
    ticks (5);                                 // takes that empty window: no line, asks again
    EXPECT_FALSE (logFile().exists());

    blocks (clock, 94, period, 5400.0, 480);   // the first one delivers the 94 blocks above
    ticks (5);

    auto lines = readLines (logFile());
    ASSERT_EQ (lines.size(), 1);
    const auto first = lines[0];
    // 94 blocks 10 ms apart span 940 ms. Each 5400 µs block leaves a 4600 µs gap before the next
    // one; the first such gap appears at the second block, 10 ms in. Since all blocks are equal,
    // max points to the first block.
    EXPECT_TRUE (first.contains ("  blk 94 (940 ms)  sz 480  sr 48000  avg 5400us (54.0%)  max 5400us (54.0%) @+0.000s"))
        << first;
    EXPECT_TRUE (first.contains ("  gapmax 4.60ms @+0.010s  hist<10/20/40/60/80/100/>= 0/0/0/94/0/0/0  ui 0 scope 0  standby 0"))
        << first;

    // The first of these ten hands over the second batch of 94 blocks, which becomes the second
    // line.
    blocks (clock, 10, period, 5400.0, 480);
    ticks (5);
    lines = readLines (logFile());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[1].contains ("  blk 94 ")) << lines[1];

    // Lines end in a bare newline, with no carriage return.
    EXPECT_FALSE (logFile().loadFileAsString().containsChar ('\r'));
    EXPECT_TRUE (logFile().loadFileAsString().endsWithChar ('\n'));
}

TEST_F (BlockTimingLogFixture, WindowCountsStandbyLoadBucketsAndGaps)
{
    ASSERT_TRUE (marker().create());
    ticks (5);

    block (0.0, 100.0);                      // delivers the empty window, starts the clock
    block (10000.0, 100.0, 512, 0.0);        // before prepare: budget at 48 kHz, ~1 %
    block (20000.0, 2000.0, 256, rate, true);// 37.5 % of its own 5333 µs budget, standby
    block (40000.0, 12000.0, 512);           // 112 %: last bucket
    block (52000.0, 0.0, 0);                 // no budget at all: not a number, last bucket
    ticks (5);                               // empty window taken, new request
    block (60000.0, 100.0);                  // delivers the five blocks above
    ticks (5);

    const auto lines = readLines (logFile());
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("  blk 5 (60 ms)  sz 0-512  sr 48000")) << lines[0];
    // (100 + 100 + 2000 + 12000 + 0) / 5 = 2840 µs, which is 26.6 % of the 512-sample budget at 48
    // kHz (10667 µs). The 60 ms length runs from the first block's start to the start of the block
    // that delivers the window.
    EXPECT_TRUE (lines[0].contains ("  avg 2840us (26.6%)")) << lines[0];
    // The 18 ms gap runs from the standby block's end at 22000 µs to the next block's start at
    // 40000 µs. Both max and gapmax point to that block, 40 ms in.
    EXPECT_TRUE (lines[0].contains ("  max 12000us (112.5%) @+0.040s  gapmax 18.00ms @+0.040s")) << lines[0];
    // Bucket by bucket: the two 100 µs blocks fall below 10 %, the 37.5 % block falls between 20
    // and 40 %, and the 112.5 % block and the zero-budget block go to the last bucket.
    EXPECT_TRUE (lines[0].contains ("  hist<10/20/40/60/80/100/>= 2/0/1/0/0/0/2")) << lines[0];
    // readLines has dropped the newline, so the line ends with the standby count. Only the one
    // block flagged standby is counted.
    EXPECT_TRUE (lines[0].endsWith ("  standby 1")) << lines[0];
}

TEST_F (BlockTimingLogFixture, NothingHappensWithoutTheMarkerOrWithAFolderOfItsName)
{
    // The first pass runs with no marker at all. The second runs with a directory where the marker
    // file would be, and that does not count as the marker either.
    for (bool asFolder : { false, true })
    {
        if (asFolder)
        {
            ASSERT_TRUE (marker().createDirectory());
        }

        double clock = 0.0;

        for (int second = 0; second < 4; ++second)
        {
            blocks (clock, 50, 10000.0, 100.0);
            ticks (5);
            EXPECT_FALSE (log->isLoggingOn());
        }

        EXPECT_FALSE (logFile().exists());
    }
}

TEST_F (BlockTimingLogFixture, RemovingTheMarkerStopsMeasuringAndWriting)
{
    ASSERT_TRUE (marker().create());
    ticks (5);

    double clock = 0.0;
    blocks (clock, 50, 10000.0, 100.0);
    ticks (5);
    blocks (clock, 50, 10000.0, 100.0);
    // The marker is removed after the second window was handed over but before the ticks that
    // would write it. The test expects that window never to reach the file and later blocks to be
    // ignored.
    ASSERT_TRUE (marker().deleteFile());
    ticks (5);

    EXPECT_FALSE (log->isLoggingOn());
    EXPECT_FALSE (log->beginBlock());

    blocks (clock, 50, 10000.0, 100.0);
    ticks (10);
    EXPECT_FALSE (logFile().exists());
}

//==============================================================================
TEST (BlockTimingLogProcessor, WritesLinesBesideTheMarkerInTheHomeFolderWhileAudioRuns)
{
    const auto folder = TestEnvironment::getHome().getChildFile ("Library/OBRUN/Drumvane Vove");
    // The default folder resolves below the test home, so the processor's own log writes there.
    ASSERT_EQ (BlockTimingLog::getDefaultFolder(), folder);
    ASSERT_TRUE (folder.createDirectory());
    // The marker exists before the processor is built, so its first once-a-second check finds it.
    ASSERT_TRUE (folder.getChildFile ("spikelog.on").create());
    const auto logFile = folder.getChildFile ("spikelog.txt");

    {
        DrumvaneVoveAudioProcessor p;
        p.prepareToPlay (rate, 480);

        juce::AudioBuffer<float> buffer (3, 480);
        juce::MidiBuffer midi;

        // Real time: the marker is seen after one second, the first full window is written
        // one second after it closed. Blocks come every 10 ms, as from a host.
        const auto start = std::chrono::steady_clock::now();

        // The loop stops once a line has been written or after twelve seconds.
        // callPendingTimersSynchronously runs the pending JUCE timers on this thread in place of a
        // message loop.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds (12) && ! logFile.exists())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            juce::Timer::callPendingTimersSynchronously();
        }
    }

    const auto lines = readLines (logFile);
    // The folders are removed before any assertion can end the test early and leave them behind.
    folder.getParentDirectory().getParentDirectory().deleteRecursively();

    ASSERT_EQ (lines.size(), 1);

    // The regex fixes each field's format and captures the block count and the window length in
    // milliseconds.
    const std::regex format (R"(\d\d:\d\d:\d\d\.\d{3}  blk (\d+) \(([0-9.]+) ms\)  sz 480  sr 48000  )"
                             R"(avg [0-9.e+-]+us \(\d+\.\d%\)  max [0-9.e+-]+us \(\d+\.\d%\) @\+\d+\.\d{3}s  )"
                             R"(gapmax \d+\.\d\dms @\+\d+\.\d{3}s  hist<10/20/40/60/80/100/>= \d+(/\d+){6}  )"
                             R"(ui 0 scope 0  standby 0)");
    std::smatch match;
    const auto line = lines[0].toStdString();
    ASSERT_TRUE (std::regex_match (line, match, format)) << line;

    // About a second of blocks (more on a loaded machine, where timer ticks come late).
    const double windowMs = std::stod (match[2].str());
    EXPECT_GT (windowMs, 500.0);
    EXPECT_LT (windowMs, 5000.0);
    // Blocks arrive every 10 ms, so a second holds about a hundred; more than five shows that real
    // blocks were counted.
    EXPECT_GT (std::stoi (match[1].str()), 5);
}
