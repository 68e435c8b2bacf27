#pragma once

/** The one platform call behind the editor's keyboard hand-back.

    When the keyboard focus sits in the given native window (an editor's peer window) or in one
    of its child windows, it is moved to the top-level window that holds that window, which in a
    plug-in is the host's (on X11 the host's own window, not the frame a window manager puts
    around it). Focus anywhere else, and a window that is its own top level, are left alone.
    Returns true when the focus was moved.
*/
bool giveKeyboardFocusToTopLevel (void* nativeWindowHandle);
