/*
 * Tests ScopeStream against an EngineTelemetry that is filled the way the engine fills it. Columns
 * go into a 1024-slot ring indexed by the low ten bits of a 32-bit count, and each column is
 * published by a release store of that count. Each test subscribes with setView, writes columns,
 * calls read to build a frame, and calls makePayload to turn that frame into w, ppq, n and cols.
 * The cases cover counting readers, wrap of the count, the 768-column cap, a copy overtaken by the
 * writer, encoding values as thousandths, and quiet columns.
 */
#include "editor/ScopeStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    /** Writes columns as the engine does: the slot first, then the published count. Column c
        holds (c mod 1000) / 1000 in its first value, a marker that survives quantising, and the
        given value everywhere else. */
    void writeColumns (EngineTelemetry& t, int n, float value = 0.5f)
    {
        for (int i = 0; i < n; ++i)
        {
            // The count is stored only after the slot is filled, so a reader that loads the count
            // with acquire sees a complete column.
            const auto c = t.scopeCount.load();
            auto& column = t.scopeColumns[(size_t) (c & 1023u)];
            // For example, column 1530 holds 0.53, which reaches the payload as 530.
            column[0] = (float) (c % 1000u) / 1000.0f;

            for (size_t v = 1; v < column.size(); ++v)
                column[v] = value;

            // The ppq is that of the newest column, so 569 columns in gives 569 / 192 in the
            // payload.
            t.scopePpq = (double) c / 192.0;
            t.scopeCount.store (c + 1, std::memory_order_release);
        }
    }

    struct Scope
    {
        // The count is set before the stream is built, so the stream starts from startCount.
        explicit Scope (uint32_t startCount = 0)
        {
            telemetry.scopeCount = startCount;
            stream = std::make_unique<ScopeStream> (telemetry);
        }

        EngineTelemetry telemetry;
        std::unique_ptr<ScopeStream> stream;
    };
}

TEST (ScopeStream, SubscriptionIsCountedOnce)
{
    Scope s;
    // setView must add or remove only this stream's own reader, repeated calls must not count
    // twice, and destroying a subscribed stream must give its reader back.
    s.telemetry.scopeReaders = 1;   // another editor's

    s.stream->setView (false);
    EXPECT_EQ (s.telemetry.scopeReaders.load(), 1);

    s.stream->setView (true);
    s.stream->setView (true);
    EXPECT_EQ (s.telemetry.scopeReaders.load(), 2);
    EXPECT_TRUE (s.stream->isSubscribed());

    s.stream->setView (false);
    s.stream->setView (false);
    EXPECT_EQ (s.telemetry.scopeReaders.load(), 1);

    s.stream->setView (true);
    s.stream.reset();
    EXPECT_EQ (s.telemetry.scopeReaders.load(), 1);
}

TEST (ScopeStream, FirstFrameCarriesTheColumnsSinceSubscribing)
{
    // 30 columns before subscribing take the count to 530, and 40 after it take the newest column
    // to 569, so w is 570.
    Scope s (500);
    writeColumns (s.telemetry, 30);     // before the subscription: never sent
    EXPECT_FALSE (s.stream->read());

    s.stream->setView (true);
    writeColumns (s.telemetry, 40);

    ASSERT_TRUE (s.stream->read());
    const auto payload = s.stream->makePayload();

    juce::StringArray keys;
    for (const auto& p : payload.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys, juce::StringArray ({ "w", "ppq", "n", "cols" }));
    EXPECT_EQ ((juce::int64) payload["w"], 570);
    EXPECT_EQ ((int) payload["n"], 40);
    EXPECT_DOUBLE_EQ ((double) payload["ppq"], 569.0 / 192.0);
    ASSERT_EQ (payload["cols"].size(), 40 * 6);
    // Six values per column: the first is the marker and the last is the written 0.5, sent as 500.
    EXPECT_EQ ((int) payload["cols"][0], 530);          // oldest first
    EXPECT_EQ ((int) payload["cols"][6 * 39], 569);
    EXPECT_EQ ((int) payload["cols"][6 * 39 + 5], 500);

    EXPECT_FALSE (s.stream->read());
    writeColumns (s.telemetry, 3);
    ASSERT_TRUE (s.stream->read());
    EXPECT_EQ (s.stream->getFrame().numColumns, 3);
}

TEST (ScopeStream, CountsWrapPast32Bits)
{
    // Writing 50 columns wraps the count to 30, yet numColumns is still 50 because the difference
    // is taken modulo 2^32.
    Scope s (0xffffffecu);   // 20 columns before the wrap
    s.stream->setView (true);
    writeColumns (s.telemetry, 50);

    ASSERT_TRUE (s.stream->read());
    EXPECT_EQ (s.stream->getFrame().numColumns, 50);
    EXPECT_EQ ((juce::int64) s.stream->makePayload()["w"], 30);

    writeColumns (s.telemetry, 700);
    ASSERT_TRUE (s.stream->read());
    EXPECT_EQ (s.stream->getFrame().numColumns, 700);
    // newestCount equals the published count, 30 + 700.
    EXPECT_EQ (s.stream->getFrame().newestCount, 730u);
}

TEST (ScopeStream, MoreThan768NewColumnsSendTheNewest)
{
    Scope s;
    s.stream->setView (true);
    writeColumns (s.telemetry, 10);
    ASSERT_TRUE (s.stream->read());

    // Pairs of written and carried counts. Past 768 new columns only the newest 768 are sent, so
    // the first marker is (count - 768) mod 1000.
    const std::pair<int, int> rows[] = { { 768, 768 }, { 1000, 768 }, { 5000, 768 }, { 1, 1 } };

    for (auto [written, carried] : rows)
    {
        writeColumns (s.telemetry, written);
        ASSERT_TRUE (s.stream->read()) << written;
        const auto payload = s.stream->makePayload();
        EXPECT_EQ ((int) payload["n"], carried) << written;

        const auto newest = s.telemetry.scopeCount.load();
        EXPECT_EQ ((int) payload["cols"][0], (int) ((newest - (uint32_t) carried) % 1000u)) << written;
    }
}

TEST (ScopeStream, CopyOvertakenByTheWriterIsDroppedThenRetried)
{
    // n columns copied; the writer then adds k more. Within 1024 - n the oldest copied column
    // cannot have been overwritten yet.
    const std::pair<int, bool> rows[] = { { 1024 - 40, true }, { 1024 - 40 + 1, false } };

    for (auto [extra, sent] : rows)
    {
        Scope s;
        s.stream->setView (true);
        writeColumns (s.telemetry, 40);

        // afterCopy runs between the copy and the check. 984 more columns leave slot 0 intact,
        // while 985 overwrite it and the frame is dropped.
        s.stream->afterCopy = [&s, extra = extra] { writeColumns (s.telemetry, extra); s.stream->afterCopy = nullptr; };
        EXPECT_EQ (s.stream->read(), sent) << extra;

        // The next tick retries from the same place and takes the newest 768.
        ASSERT_TRUE (s.stream->read());
        EXPECT_EQ (s.stream->getFrame().numColumns, 768);
        EXPECT_EQ (s.stream->getFrame().newestCount, (uint32_t) (40 + extra));
    }

    Scope s;
    s.stream->setView (true);
    writeColumns (s.telemetry, 40);
    ASSERT_TRUE (s.stream->read());
    writeColumns (s.telemetry, 5);

    // The copied columns 40 to 44 start at slot 40, which 1020 more columns overwrite. The dropped
    // read keeps the previous frame, whose newest count was 40.
    s.stream->afterCopy = [&s] { writeColumns (s.telemetry, 1020); s.stream->afterCopy = nullptr; };
    EXPECT_FALSE (s.stream->read());
    EXPECT_EQ (s.stream->getFrame().newestCount, 40u);
}

TEST (ScopeStream, ValuesAreSentAsThousandths)
{
    Scope s;
    s.stream->setView (true);

    const float values[] = { 0.25f, 1.5f, -2.0f, 0.0005f, 0.0015f, std::numeric_limits<float>::quiet_NaN() };
    // Values are clamped to ±1000 thousandths, 0.0005 becomes 0, 0.0015 becomes 2, and NaN is sent
    // as 0.
    const int expected[] = { 250, 1000, -1000, 0, 2, 0 };

    for (size_t v = 0; v < 6; ++v)
        s.telemetry.scopeColumns[0][v] = values[v];

    // Setting the count directly publishes slot 0 without using the writer.
    s.telemetry.scopeCount = 1;
    ASSERT_TRUE (s.stream->read());
    const auto cols = s.stream->makePayload()["cols"];
    ASSERT_EQ (cols.size(), 6);

    for (int v = 0; v < 6; ++v)
    {
        EXPECT_TRUE (cols[v].isInt());
        EXPECT_EQ ((int) cols[v], expected[v]) << v;
    }
}

TEST (ScopeStream, QuietColumnsCarryNoValues)
{
    Scope s;
    s.stream->setView (true);
    // 0.99e-4 counts as quiet, so n still reports 2 columns but cols is left out.
    s.telemetry.scopeColumns[1][3] = 0.99e-4f;
    s.telemetry.scopeCount = 2;

    ASSERT_TRUE (s.stream->read());
    auto payload = s.stream->makePayload();
    EXPECT_EQ ((int) payload["n"], 2);
    EXPECT_FALSE (payload.hasProperty ("cols"));

    // A magnitude of 1.0e-4 is enough to send cols, even though it rounds to 0 thousandths.
    s.telemetry.scopeColumns[2][5] = -1.0e-4f;
    s.telemetry.scopeCount = 3;
    ASSERT_TRUE (s.stream->read());
    EXPECT_TRUE (s.stream->makePayload().hasProperty ("cols"));
}

TEST (ScopeStream, ViewOffThenOnStartsFromTheNewSubscription)
{
    Scope s;
    s.stream->setView (true);
    writeColumns (s.telemetry, 100);
    ASSERT_TRUE (s.stream->read());

    s.stream->setView (false);
    writeColumns (s.telemetry, 50);
    // Columns written while unsubscribed are never sent. Resubscribing sends only the 7 columns
    // written after it.
    EXPECT_FALSE (s.stream->read());

    s.stream->setView (true);
    writeColumns (s.telemetry, 7);
    ASSERT_TRUE (s.stream->read());
    EXPECT_EQ (s.stream->getFrame().numColumns, 7);
}
