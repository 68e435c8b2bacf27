#if defined (__linux__) || defined (__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#elif defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

#include "HostKeyboardFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
namespace
{
    bool carriesWmState (::Display* display, ::Window window, Atom wmState)
    {
        const juce::XWindowSystemUtilities::GetXProperty property (display, window, wmState, 0, 0, false, AnyPropertyType);
        return property.success && property.actualType != None;
    }

    /** The client top-level window that holds this one (the window itself when it is one), as
        window managers define it: the nearest window, walking up from this one, that carries
        the ICCCM WM_STATE property. A reparenting window manager puts a frame of its own
        between that window and the root, and the frame must not get the keyboard. Without a
        window manager nothing carries WM_STATE, and the window just below the root is it. */
    ::Window topLevelOf (::Display* display, ::Window window)
    {
        auto* x = juce::X11Symbols::getInstance();

        // Looked up now, not at start-up: a window manager may have come after the plug-in.
        const auto wmState = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "WM_STATE");

        for (int depth = 0; depth < 64; ++depth)
        {
            if (wmState != None && carriesWmState (display, window, wmState))
                return window;

            ::Window root = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned int numChildren = 0;

            if (x->xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
                return 0;

            if (children != nullptr)
                x->xFree (children);

            if (parent == 0 || parent == root)
                return window;

            window = parent;
        }

        return 0;
    }
}
#endif

bool giveKeyboardFocusToTopLevel (void* nativeWindowHandle)
{
    if (nativeWindowHandle == nullptr)
        return false;

   #if JUCE_WINDOWS
    const auto window = static_cast<HWND> (nativeWindowHandle);
    const auto focus = GetFocus();

    if (focus == nullptr || (focus != window && ! IsChild (window, focus)))
        return false;

    const auto root = GetAncestor (window, GA_ROOT);

    if (root == nullptr || root == window)
        return false;

    SetFocus (root);
    return true;
   #elif JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindowHandle;
    auto* x = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // Every window from here up is the host's or its window manager's and may go meanwhile (a
    // host closing its window): the errors that raises are the plug-in's to keep, as a host
    // with Xlib's own error handler ends at the first one.
    juce::XWindowSystemUtilities::ScopedXErrorTrap trap (display);

    ::Window focus = 0;
    int revertTo = 0;
    x->xGetInputFocus (display, &focus, &revertTo);

    // None and PointerRoot are no windows; a focus in another client's window stays where it is.
    if (focus == None || focus == PointerRoot || ! system->isParentWindowOf (window, focus))
        return false;

    const auto top = topLevelOf (display, window);

    if (top == 0 || top == window)
        return false;

    // An unmapped window takes no focus (BadMatch): the trap waits for the answer.
    x->xSetInputFocus (display, top, RevertToParent, CurrentTime);
    return ! trap.errorsRaised();
   #else
    return false;
   #endif
}
