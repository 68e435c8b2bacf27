#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/** The editor's web view. It shows only the page root of its resource provider: every other
    navigation is refused, while the files the page fetches from the provider load as usual.
*/
class SinglePageBrowser : public juce::WebBrowserComponent
{
public:
    explicit SinglePageBrowser (const Options& options);

    /** True exactly for the resource provider's root URL. */
    bool pageAboutToLoad (const juce::String& newURL) override;

    using Ptr = std::unique_ptr<SinglePageBrowser>;

    /** A browser for these options, or null when no web view can run in this process: on Linux
        when no X display can be opened (the view's helper process would die at once, and the
        host with it from the broken pipe) or when the helper did not start.
    */
    static Ptr createIfPossible (const Options& options);

    /** True when a display is there for a web view to show on. */
    static bool canShowWebView();

    /** True once the page has gone for good: on Linux the web view's helper process has died or
        was given up on, and its window has been taken out of the view. Only a new view brings
        the page back. */
    bool hasLostItsPage() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SinglePageBrowser)
};
