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

#if JUCE_LINUX
 #include <cstring>
 #include <fcntl.h>
 #include <sys/prctl.h>
 #include <sys/stat.h>
 #include <unistd.h>

namespace
{
    // JUCE's web view helper process loads this module to run the view. When the host dies
    // without closing the view (a crash, a kill), the helper reads an end-of-file from its command
    // pipe forever and keeps a processor core busy long after the host is gone. Inside the helper,
    // the module therefore asks the kernel to end the helper together with its parent. (Kept in
    // this file so that the linker always brings it along with the web view.)

    /** True in the helper: argv[0] is JUCE's "..._juce_linux_subprocess" and argv[2] names the
        view's entry point. Only plain system calls: this runs while the module loads. */
    bool isWebViewHelper()
    {
        char buffer[4096];
        const int fd = ::open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const auto length = ::read (fd, buffer, sizeof (buffer) - 1);
        ::close (fd);

        if (length <= 0)
            return false;

        buffer[length] = 0;

        const char* args[3] {};
        const char* p = buffer;

        for (int i = 0; i < 3 && p < buffer + length; ++i)
        {
            args[i] = p;
            p += std::strlen (p) + 1;
        }

        if (args[0] == nullptr || args[2] == nullptr)
            return false;

        const char* suffix = "_juce_linux_subprocess";
        const auto nameLength = std::strlen (args[0]), suffixLength = std::strlen (suffix);

        return nameLength >= suffixLength
            && std::strcmp (args[0] + nameLength - suffixLength, suffix) == 0
            && std::strcmp (args[2], "juce_gtkWebkitMain") == 0;
    }

    // When the helper has not gone 1.5 s after being told to quit, the framework sends it SIGTERM
    // and then waits, in a loop that ends only on a normal exit: a helper ended by the signal
    // would keep the host's message thread spinning forever. The helper therefore answers SIGTERM
    // with a plain exit.
    void exitOnTerminate (int)
    {
        ::_exit (0);
    }

    struct HelperEndsWithItsHost
    {
        HelperEndsWithItsHost()
        {
            if (isWebViewHelper())
            {
                ::prctl (PR_SET_PDEATHSIG, SIGKILL);
                ::signal (SIGTERM, exitOnTerminate);
            }
        }
    };

    const HelperEndsWithItsHost helperEndsWithItsHost;

    // The framework's web view drives its helper through three pipes (commands, answers, and one
    // that wakes its reader thread) and never closes them: every editor would leave four
    // descriptors behind in the host, and every later helper would inherit them all. While a view
    // starts, the pipes made on that thread are noted, and closed once the view is gone.
    thread_local std::vector<std::pair<int, unsigned long>>* pipeRecorder = nullptr;

    /** The inode of the pipe behind a descriptor; 0 when it is no pipe (or not open). */
    unsigned long pipeInode (int fd)
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 && S_ISFIFO (info.st_mode) ? (unsigned long) info.st_ino : 0;
    }
}

// The module is linked with pipe() wrapped (cmake/Plugin.cmake): every call of it made by the
// framework's code comes here. Nothing changes for the caller.
extern "C" int __wrap_pipe (int fds[2]);
extern "C" int __wrap_pipe (int fds[2])
{
    const auto result = ::pipe2 (fds, 0);

    if (result == 0 && pipeRecorder != nullptr)
        for (int i = 0; i < 2; ++i)
            pipeRecorder->emplace_back (fds[i], pipeInode (fds[i]));

    return result;
}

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

    /** The framework's embedding of the helper's window answers each ConfigureNotify of that
        window by posting a call that holds a plain pointer to the embedding. One still queued
        when the editor closes runs on freed memory and takes the host down. The view is sized
        from this side only (it follows the editor's bounds), so this process stops listening to
        the window's structure events as soon as it is embedded, and drops those already read,
        before the message loop can turn any of them into such a call. */
    void stopHelperWindowStructureEvents (juce::Component& browser)
    {
        auto* embedding = dynamic_cast<juce::XEmbedComponent*> (browser.getChildComponent (0));

        if (embedding == nullptr)
            return;

        auto* x = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (x->xQueryTree (display, (::Window) embedding->getHostWindowID(), &root, &parent, &children, &count) == 0)
            return;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;

            if (x->xGetWindowAttributes (display, children[i], &attributes))
                x->xSelectInput (display, children[i], attributes.your_event_mask & ~StructureNotifyMask);
        }

        x->xSync (display, False);

        for (unsigned int i = 0; i < count; ++i)
        {
            XEvent dropped;

            while (x->xCheckTypedWindowEvent (display, children[i], ConfigureNotify, &dropped))
            {}
        }

        if (children != nullptr)
            x->xFree (children);
    }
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

void SinglePageBrowser::Deleter::operator() (SinglePageBrowser* browser) const
{
    if (browser == nullptr)
        return;

    const auto pipes = std::move (browser->helperPipes);

    // The framework stops the helper and its reader thread here, synchronously.
    delete browser;

   #if JUCE_LINUX
    // Only a descriptor that still refers to the pipe it was made for is closed: the framework
    // closed some ends itself, and their numbers may have been given out again since.
    for (const auto& [fd, inode] : pipes)
        if (inode != 0 && pipeInode (fd) == inode)
            ::close (fd);
   #endif
}

SinglePageBrowser::Ptr SinglePageBrowser::createIfPossible (const Options& options)
{
   #if JUCE_LINUX || JUCE_BSD
    if (! canShowWebView())
        return {};

    keepWebEngineLibrariesLoaded();

    BrokenPipeGuard guard;
    std::vector<std::pair<int, unsigned long>> pipes;
    Ptr browser;

    {
       #if JUCE_LINUX
        // The recorder must not outlive `pipes`, however the construction ends.
        pipeRecorder = &pipes;
        const juce::ScopeGuard stopRecording { [] { pipeRecorder = nullptr; } };
       #endif

        browser.reset (new SinglePageBrowser (options));
    }

    browser->helperPipes = std::move (pipes);

    // The view embeds the helper's window as its one child once the helper has started; without
    // it every later command would go to a dead pipe.
    if (browser->getNumChildComponents() == 0)
        browser.reset();
    else
        stopHelperWindowStructureEvents (*browser);

    return browser;
   #else
    return Ptr (new SinglePageBrowser (options));
   #endif
}
