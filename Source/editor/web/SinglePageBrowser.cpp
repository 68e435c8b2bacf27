#if defined (__linux__) || defined (__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "SinglePageBrowser.h"

#if JUCE_LINUX || JUCE_BSD
 #include <array>
 #include <csignal>
 #include <ctime>
 #include <dlfcn.h>
 #include <pthread.h>
#endif

namespace
{
   #if JUCE_LINUX || JUCE_BSD
    /** The web engine's libraries start threads of their own as soon as they are loaded, and the
        framework unloads them again when the module shuts down, which pulls the code from under
        those threads and crashes the host as it unloads the plug-in or exits. The set the
        framework will use (the same names, tried in the same order: the unversioned names of the
        development packages, then the sonames a desktop with only the runtime packages has) is
        loaded once more here and marked never to be unloaded, so it stays mapped for the life of
        the process. */
    void keepWebEngineLibrariesLoaded()
    {
        static const bool pinned = []
        {
            const std::array<const char*, 3> sets[] {
                { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so" },
                { "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0" },
                { "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so" },
                { "libwebkit2gtk-4.0.so.37", "libjavascriptcoregtk-4.0.so.18", "libsoup-2.4.so.1" }
            };

            for (const auto& names : sets)
            {
                std::array<void*, 3> handles {};
                bool complete = true;

                for (size_t i = 0; i < names.size() && complete; ++i)
                    complete = (handles[i] = ::dlopen (names[i], RTLD_LAZY)) != nullptr;

                // Only a complete set is kept; an incomplete one is let go as the framework does.
                if (complete)
                    for (const auto* name : names)
                        ::dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

                for (auto* h : handles)
                    if (h != nullptr)
                        ::dlclose (h);

                if (complete)
                    return true;
            }

            return false;
        }();

        juce::ignoreUnused (pinned);
    }

    /** Keeps a broken pipe to the web view's helper from killing the host while the view starts:
        SIGPIPE is blocked on this thread only, and one that arrived meanwhile is taken off the
        queue before the old mask returns. */
    class BrokenPipeGuard
    {
    public:
        BrokenPipeGuard()
        {
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);
            pthread_sigmask (SIG_BLOCK, &pipeSignal, &previousMask);
        }

        ~BrokenPipeGuard()
        {
            sigset_t pending;
            sigemptyset (&pending);

            if (! sigismember (&previousMask, SIGPIPE) && sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE))
            {
                const timespec noWait { 0, 0 };
                sigtimedwait (&pipeSignal, nullptr, &noWait);
            }

            pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
        }

    private:
        sigset_t pipeSignal, previousMask;
    };
   #endif
}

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

SinglePageBrowser::Ptr SinglePageBrowser::createIfPossible (const Options& options)
{
   #if JUCE_LINUX || JUCE_BSD
    if (! canShowWebView())
        return {};

    keepWebEngineLibrariesLoaded();

    BrokenPipeGuard guard;
    Ptr browser (new SinglePageBrowser (options));

    // The view embeds the helper's window as its one child once the helper has started; without
    // it every later command would go to a dead pipe.
    if (browser->getNumChildComponents() == 0)
        browser.reset();

    return browser;
   #else
    return Ptr (new SinglePageBrowser (options));
   #endif
}
