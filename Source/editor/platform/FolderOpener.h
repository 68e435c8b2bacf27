#pragma once

#include <juce_core/juce_core.h>

/** Shows a folder in the desktop's file browser.

    On Linux the desktop's opener ("xdg-open", found on PATH) is started directly with the path as
    its one argument, never through a shell, so no character of the path can run as a command.
    It is started as a grandchild that is reaped at once, so no finished opener is left behind as a
    zombie of the host. Returns true when the opener was started; false when the folder does not
    exist, no opener is installed or it could not be started.
*/
bool openFolderInFileBrowser (const juce::File& folder);
