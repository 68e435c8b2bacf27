#if defined (__linux__) || defined (__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "SinglePageBrowser.h"

SinglePageBrowser::SinglePageBrowser (const Options& options)
    : juce::WebBrowserComponent (options)
{
}

bool SinglePageBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return newURL == getResourceProviderRoot();
}

bool SinglePageBrowser::canShowWebView()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr && system->getDisplay() != nullptr;
   #else
    return true;
   #endif
}

bool SinglePageBrowser::hasLostItsPage() const
{
   #if JUCE_LINUX || JUCE_BSD
    // The helper's window is the view's one child for as long as the helper lives.
    return getNumChildComponents() == 0;
   #else
    return false;
   #endif
}

SinglePageBrowser::Ptr SinglePageBrowser::createIfPossible (const Options& options)
{
    if (! canShowWebView())
        return {};

    Ptr browser (new SinglePageBrowser (options));

   #if JUCE_LINUX || JUCE_BSD
    // The view embeds the helper's window as its one child once the helper has started; without
    // it every later command would go to a dead pipe.
    if (browser->getNumChildComponents() == 0)
        browser.reset();
   #endif

    return browser;
}
