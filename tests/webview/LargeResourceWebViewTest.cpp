// The web view's files travel from the plug-in to its helper process at every opening. A file
// of several megabytes must reach the page whole, and must not count as a helper that lets its
// messages pile up: that bound ends the helper and leaves the editor without its page.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace juce::detail
{
    // JUCE's own message pump, as the host's run loop drives it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr size_t largeSize = 6 * 1024 * 1024 + 17;

    /** Bytes that no encoding can shrink much, so that the size that travels is about that of
        the file. */
    std::vector<std::byte> makeLargeFile()
    {
        std::vector<std::byte> bytes (largeSize);
        std::uint32_t state = 2463534242u;

        for (auto& b : bytes)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = (std::byte) (state >> 24);
        }

        return bytes;
    }

    /** The same hash as the page's below. */
    std::uint32_t hashOf (const std::vector<std::byte>& bytes)
    {
        std::uint32_t h = 0;

        for (auto b : bytes)
            h = h * 31u + (std::uint32_t) b;

        return h;
    }

    const char* const page = R"(<!doctype html><html><body style="background:#123456"><script>
        fetch ('large.bin')
            .then (r => r.arrayBuffer())
            .then (buffer => {
                const bytes = new Uint8Array (buffer);
                let h = 0;
                for (let i = 0; i < bytes.length; ++i)
                    h = (Math.imul (h, 31) + bytes[i]) >>> 0;
                window.__JUCE__.backend.emitEvent ('largeFile', { length: bytes.length, hash: String (h) });
            })
            .catch (e => window.__JUCE__.backend.emitEvent ('largeFile', { error: String (e) }));
    </script></body></html>)";

    void pump (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }
}

TEST (WebViewResources, FileOfSeveralMegabytesReachesThePageWhole)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    const auto large = makeLargeFile();
    std::optional<juce::var> answer;

    const auto options = juce::WebBrowserComponent::Options{}
                             .withNativeIntegrationEnabled()
                             .withEventListener ("largeFile", [&] (const juce::var& v) { answer = v; })
                             .withResourceProvider ([&] (const juce::String& path) -> std::optional<juce::WebBrowserComponent::Resource>
                             {
                                 if (path == "/" || path == "/index.html")
                                     return juce::WebBrowserComponent::Resource { { reinterpret_cast<const std::byte*> (page),
                                                                                    reinterpret_cast<const std::byte*> (page) + std::strlen (page) },
                                                                                  "text/html" };

                                 if (path == "/large.bin")
                                     return juce::WebBrowserComponent::Resource { large, "application/octet-stream" };

                                 return std::nullopt;
                             });

    juce::Component window;
    juce::WebBrowserComponent browser (options);
    window.addAndMakeVisible (browser);
    window.setBounds (40, 40, 320, 240);
    browser.setBounds (window.getLocalBounds());
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    ASSERT_EQ (browser.getNumChildComponents(), 1) << "the web view's helper did not start";
    browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (! answer.has_value() && juce::Time::getMillisecondCounterHiRes() < end)
        pump (20);

    ASSERT_TRUE (answer.has_value()) << "the page never said what it got";
    EXPECT_EQ (answer->getProperty ("error", {}).toString(), juce::String());
    EXPECT_EQ ((juce::int64) answer->getProperty ("length", 0), (juce::int64) large.size());
    EXPECT_EQ (answer->getProperty ("hash", {}).toString(), juce::String (hashOf (large)));

    // Not given up on: its window is still the view's.
    pump (500);
    EXPECT_EQ (browser.getNumChildComponents(), 1) << "the helper was ended";
}
