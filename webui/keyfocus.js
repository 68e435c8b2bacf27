// Who owns the keyboard: by default the host, so its shortcuts (the space bar for transport) keep
// working while the plug-in window has the focus. The page claims the keyboard only while it
// really needs it, and reports its need to the editor after every interaction.

import { getNativeFunction } from "./juce.js";

const holders = new Set();
let owner = null;
let scheduled = false;
let pointerDown = false;

let reportNative = null;
try
{
    reportNative = getNativeFunction ("setKeyboardOwner");
}
catch (e)
{
    reportNative = null;
}

const NON_TEXT_INPUTS = /^(button|checkbox|radio|range|submit|reset|file|image|color|hidden)$/i;

/** True for a text field, a text area or an editable element; document-wide key handlers use it
    as their guard, so they never react while the user types. */
export function isTextInput (el)
{
    if (! el || el.nodeType !== 1)
        return false;
    if (el.isContentEditable)
        return true;
    if (el.tagName === "TEXTAREA")
        return true;
    return el.tagName === "INPUT" && ! NON_TEXT_INPUTS.test (el.type || "text");
}

function report ()
{
    scheduled = false;
    owner = holders.size > 0 || isTextInput (document.activeElement);
    if (! reportNative)
        return;
    try
    {
        const answer = reportNative (owner);
        if (answer && typeof answer.catch === "function")
            answer.catch (() => {});
    }
    catch (e)
    {
        // the next interaction reports again
    }
}

/** Works out whether the page needs the keyboard and reports it, once per interaction. Every
    interaction is reported, also when nothing changed: a click back into the plug-in can make the
    web view the focused view again without any visible change. */
export function sync ()
{
    // A click moves the focus on pointerdown: reported then, a machine busy enough to run the
    // report before the pointerup arrives would report the same click twice. Its release reports.
    if (scheduled || pointerDown)
        return;
    scheduled = true;
    // Right after pointerup or focusout the newly focused element has not settled yet.
    setTimeout (report, 0);
}

/** An overlay that evaluates keys itself announces (on) or withdraws (off) its need. */
export function hold (name, on)
{
    if (on)
        holders.add (String (name));
    else
        holders.delete (String (name));
    sync();
}

/** The state last reported to the editor (null before the first report). */
export function currentOwner ()
{
    return owner;
}

// Released only on pointerup, never on pointerdown, so the native focus never moves mid-drag.
window.addEventListener ("pointerdown", () => { pointerDown = true; }, true);

for (const type of ["pointerup", "pointercancel"])
    window.addEventListener (type, () => { pointerDown = false; sync(); }, true);

for (const type of ["focusin", "focusout"])
    window.addEventListener (type, sync, true);

sync();
