/*
 * Runs the plug-in editor, whose page lives in a web view, inside a real X window so tests can
 * drive it end to end. SetUp makes the processor and a host window, and openEditor embeds the
 * editor in that window and waits until the page and its bridge answer; TearDown undoes this in
 * reverse order. All waiting pumps JUCE's message queue on the test thread, so answers from the
 * view arrive only inside pump, waitFor and the calls built on them. evaluate underlies every page
 * call: waitForScript polls it, evaluateAsync starts a promise and polls a slot for its outcome,
 * and pageText reads strings back as code-point numbers. The X11 helpers that talk to the server
 * each open their own display connection to read or set focus, fake pointer and key input, and
 * grab the host window's pixels.
 */
#include "WebViewFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace juce::detail
{
    // JUCE's own message pump; modal loops are compiled out in this build.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    /** A plain top-level window that takes the size of the plug-in view inside it. */
    class HostWindow : public juce::Component,
                       private juce::ComponentListener
    {
    public:
        // The 200 by 200 size holds only until embed takes the view's size; adding to the desktop
        // here gives the window the native peer that embed needs as a parent.
        HostWindow()
        {
            setOpaque (true);
            setSize (200, 200);
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
        }

        ~HostWindow() override
        {
            if (view != nullptr)
                view->removeComponentListener (this);
        }

        void embed (juce::Component& plugInView)
        {
            view = &plugInView;
            setSize (plugInView.getWidth(), plugInView.getHeight());
            plugInView.setTopLeftPosition (0, 0);
            // getPeer() is non-null only because the constructor added this window to the desktop;
            // parenting the view's native window under it is what lets grabWindow capture the
            // page.
            plugInView.addToDesktop (0, getPeer()->getNativeHandle());
            plugInView.setVisible (true);
            plugInView.addComponentListener (this);
        }

        // closeEditor calls this before destroying the editor, so the listener is gone before the
        // view is.
        void release()
        {
            if (view != nullptr)
                view->removeComponentListener (this);

            view = nullptr;
        }

        void paint (juce::Graphics& g) override    { g.fillAll (juce::Colours::darkgrey); }

    private:
        // Keeps the host window exactly the view's size whenever the editor resizes itself; moves
        // alone are ignored.
        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            if (wasResized)
                setSize (c.getWidth(), c.getHeight());
        }

        // A SafePointer, so a view deleted without release reads as null in the destructor rather
        // than dangling.
        juce::Component::SafePointer<juce::Component> view;
    };

    // Opens the display named by DISPLAY for the object's lifetime; display is null when no server
    // answers, and each user checks that first.
    struct DisplayConnection
    {
        DisplayConnection() : display (XOpenDisplay (nullptr)) {}
        ~DisplayConnection()    { if (display != nullptr) XCloseDisplay (display); }

        ::Display* display;
    };

    // Returns 0 for a null component or one without a peer; otherwise the peer's native handle as
    // an X window id.
    unsigned long nativeId (const juce::Component* c)
    {
        if (c == nullptr)
            return 0;

        auto* peer = c->getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }
}

//==============================================================================
void WebViewFixture::SetUp()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    // The processor must exist before openEditor asks it for an editor, and the host window before
    // embed uses it.
    processor = std::make_unique<DrumvaneVoveAudioProcessor>();
    hostWindow = std::make_unique<HostWindow>();
    ASSERT_TRUE (openEditor());
}

void WebViewFixture::TearDown()
{
    // The editor goes before the window holding it and the processor it belongs to; the last pump
    // lets messages already queued for them run out.
    closeEditor();
    hostWindow.reset();
    processor.reset();
    pump (50);
}

bool WebViewFixture::openEditor()
{
    // A result of another type, or one with no browser, gives false.
    editor.reset (dynamic_cast<DrumvaneVoveAudioProcessorEditor*> (processor->createEditor()));

    if (editor == nullptr || editor->getBrowser() == nullptr)
        return false;

    static_cast<HostWindow&> (*hostWindow).embed (*editor);

    // The view starts on about:blank; the page is there once the root is the document's address.
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot().quoted ('\'');

    // The first check proves the page loaded at the resource root with its backend object; the
    // second loads the page's module and needs a full round trip through the bridge, each with up
    // to 20 s.
    return waitForScript ("location.href === " + root + " && document.readyState === 'complete' && typeof window.__JUCE__ === 'object'", 20000)
        && evaluateAsync ("typeof Juce.getNativeFunction === 'function'", 20000) == juce::var (true);
}

void WebViewFixture::closeEditor()
{
    if (hostWindow != nullptr)
        static_cast<HostWindow&> (*hostWindow).release();

    editor.reset();
}

// Returns false only when the boot class outlasts waitForScript's default timeout; afterwards it
// pumps a fixed 400 ms without checking anything more.
bool WebViewFixture::waitForFittedPage()
{
    if (! waitForScript ("! document.documentElement.classList.contains ('boot')"))
        return false;

    pump (400);
    return true;
}

void WebViewFixture::reopenEditor()
{
    closeEditor();
    pump (50);
    // An assertion here ends only this helper; the calling test keeps running.
    ASSERT_TRUE (openEditor());
}

//==============================================================================
void WebViewFixture::pump (int milliseconds)
{
    // Always runs the full span, sleeping 1 ms whenever the queue is empty, so it never returns
    // early.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The condition is tested before the deadline, so one already true returns true even with a zero
// timeout.
bool WebViewFixture::waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

std::optional<juce::var> WebViewFixture::evaluate (const juce::String& script, int timeoutMs)
{
    auto* browser = editor != nullptr ? editor->getBrowser() : nullptr;

    if (browser == nullptr)
        return std::nullopt;

    // Shared, so an answer that comes after the timeout lands somewhere harmless.
    auto answer = std::make_shared<std::optional<std::optional<juce::var>>>();

    browser->evaluateJavascript (script, [answer] (juce::WebBrowserComponent::EvaluationResult result)
    {
        if (const auto* value = result.getResult())
            *answer = std::optional<juce::var> (*value);
        else
            *answer = std::optional<juce::var>();
    });

    // A timeout and a script that gave no result both yield nullopt, so callers cannot tell them
    // apart.
    if (! waitFor ([&] { return answer->has_value(); }, timeoutMs))
        return std::nullopt;

    // The outer optional is empty until the callback runs; the inner one is empty when the
    // evaluation gave no result.
    return **answer;
}

bool WebViewFixture::waitForScript (const juce::String& expression, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        // The double negation turns any value into a boolean; a script that throws or gives no
        // answer counts as false and is retried, each try with up to 2 s.
        const auto value = evaluate ("!! (" + expression + ")", 2000);

        if (value.has_value() && (bool) *value)
            return true;

        // The deadline is checked after each try, so there is always at least one, and a slow try
        // can overrun timeoutMs by up to its 2 s.
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pump (20);
    }
}

std::optional<juce::var> WebViewFixture::evaluateAsync (const juce::String& expression, int timeoutMs)
{
    // A fresh index per call, so a late answer from an earlier call can never mark this one done;
    // the first call uses window.__fixture[1].
    const auto slot = "window.__fixture[" + juce::String (++nextSlot) + "]";

    // The page's own module instance (same URL), so that promise ids are not handed out twice.
    const auto start = "(() => { window.__fixture = window.__fixture || {}; const slot = " + slot + " = { done: false };\n"
                       "(async () => { const Juce = await import (new URL ('juce.js', document.baseURI).href);\n"
                       "return (" + expression + "); })()\n"
                       ".then (v => { slot.value = (v === undefined ? null : v); slot.done = true; },\n"
                       "       e => { slot.error = String (e); slot.done = true; });\n"
                       "return true; })()";

    // The start script answers true at once; the promise settles later and writes its value, with
    // undefined as null, or its error text into the slot.
    if (evaluate (start) != juce::var (true))
    {
        ADD_FAILURE() << "could not start: " << expression;
        return std::nullopt;
    }

    // A timeout returns nothing without a failure message, unlike the two failures around it.
    if (! waitForScript (slot + ".done", timeoutMs))
        return std::nullopt;

    const auto outcome = evaluate (slot);

    if (! outcome.has_value())
        return std::nullopt;

    // A rejection becomes a test failure here, so callers only see nullopt.
    if (outcome->hasProperty ("error"))
    {
        ADD_FAILURE() << expression << " failed in the page: " << outcome->getProperty ("error", {}).toString();
        return std::nullopt;
    }

    return outcome->getProperty ("value", {});
}

std::optional<juce::var> WebViewFixture::callNative (const juce::String& name, const juce::String& jsArguments, int timeoutMs)
{
    // jsArguments is pasted in as script text, so callers pass ready-made literals such as
    // asciiLiteral returns.
    return evaluateAsync ("Juce.getNativeFunction (" + name.quoted ('\'') + ") (" + jsArguments + ")", timeoutMs);
}

std::optional<juce::String> WebViewFixture::pageText (const juce::String& expression, int timeoutMs)
{
    // Strings come back as arrays of numbers, ASCII on the bridge, so the text read is what the
    // page held; "é!" arrives as [233, 33], and a non-string as null, which yields nullopt.
    const auto answer = evaluate ("(v => typeof v === 'string' ? Array.from (v, c => c.codePointAt (0)) : null) (" + expression + ")",
                                  timeoutMs);

    if (! answer.has_value() || ! answer->isArray())
        return std::nullopt;

    juce::String text;

    // Array.from walks by code point, so a surrogate pair arrives as one number and a lone
    // surrogate as its own.
    for (const auto& codePoint : *answer->getArray())
        text += juce::String::charToString ((juce::juce_wchar) (int) codePoint);

    return text;
}

juce::String WebViewFixture::waitForPageText (const juce::String& expression, const juce::String& wanted, int timeoutMs)
{
    std::optional<juce::String> last;

    // The outcome of waitFor is not used; the last text read is returned so a failed comparison
    // shows what the page actually had.
    waitFor ([&]
    {
        last = pageText (expression, 2000);
        return last == wanted;
    }, timeoutMs);

    return last.value_or ("(no text)");
}

juce::String WebViewFixture::asciiLiteral (const juce::String& text)
{
    // ASCII encoding escapes every character beyond ASCII, so the result is both an ASCII-only
    // string and a valid script string literal.
    return juce::JSON::toString (juce::var (text), juce::JSON::FormatOptions{}.withEncoding (juce::JSON::Encoding::ascii)
                                                                             .withSpacing (juce::JSON::Spacing::none));
}

std::string WebViewFixture::codePoints (const juce::String& text)
{
    juce::StringArray points;

    // "Kick 🎵" gives "U+004B U+0069 U+0063 U+006B U+0020 U+1F3B5": at least four hex digits each.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        points.add ("U+" + juce::String::toHexString ((int) p.getAndAdvance()).toUpperCase().paddedLeft ('0', 4));

    return points.joinIntoString (" ").toStdString();
}

//==============================================================================
unsigned long WebViewFixture::hostWindowId() const     { return nativeId (hostWindow.get()); }
unsigned long WebViewFixture::editorWindowId() const   { return nativeId (editor.get()); }

unsigned long WebViewFixture::focusedWindow()
{
    DisplayConnection x;

    if (x.display == nullptr)
        return 0;

    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (x.display, &focus, &revertTo);
    return focus;
}

void WebViewFixture::focusWindow (unsigned long windowId)
{
    DisplayConnection x;

    if (x.display == nullptr)
        return;

    // The sync makes the request reach the server before the connection closes on return.
    XSetInputFocus (x.display, (::Window) windowId, RevertToParent, CurrentTime);
    XSync (x.display, False);
}

unsigned long WebViewFixture::parentWindowOf (unsigned long windowId)
{
    DisplayConnection x;

    if (x.display == nullptr)
        return 0;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;

    // XQueryTree also allocates the child list, which is freed below; a zero status returns 0.
    if (XQueryTree (x.display, (::Window) windowId, &root, &parent, &children, &numChildren) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return parent;
}

unsigned long WebViewFixture::rootWindow()
{
    DisplayConnection x;
    return x.display != nullptr ? DefaultRootWindow (x.display) : 0;
}

void WebViewFixture::clickAt (unsigned long windowId, juce::Point<int> position)
{
    movePointerTo (windowId, position);
    setLeftButton (true);
    // Press and release follow at once with no pause between them.
    setLeftButton (false);
}

void WebViewFixture::movePointerTo (unsigned long windowId, juce::Point<int> position)
{
    DisplayConnection x;

    if (x.display == nullptr)
        return;

    int screenX = 0, screenY = 0;
    ::Window child = 0;
    // XTestFakeMotionEvent takes root coordinates, so the window-relative position is translated
    // first.
    XTranslateCoordinates (x.display, (::Window) windowId, DefaultRootWindow (x.display),
                           position.x, position.y, &screenX, &screenY, &child);

    XTestFakeMotionEvent (x.display, -1, screenX, screenY, CurrentTime);
    XSync (x.display, False);
}

void WebViewFixture::setLeftButton (bool down)
{
    DisplayConnection x;

    if (x.display == nullptr)
        return;

    XTestFakeButtonEvent (x.display, 1, down ? True : False, CurrentTime);
    XSync (x.display, False);
}

void WebViewFixture::typeKeys (std::initializer_list<unsigned long> keySyms)
{
    DisplayConnection x;

    if (x.display == nullptr)
        return;

    for (const auto keySym : keySyms)
    {
        // Each key is pressed then released in list order; one sync after all of them sends the
        // lot.
        const auto code = XKeysymToKeycode (x.display, (KeySym) keySym);
        XTestFakeKeyEvent (x.display, code, True, CurrentTime);
        XTestFakeKeyEvent (x.display, code, False, CurrentTime);
    }

    XSync (x.display, False);
}

bool WebViewFixture::underWindowManager()
{
    // Only checks that the variable is set and not empty.
    return juce::SystemStats::getEnvironmentVariable (underWindowManagerVariable, {}).isNotEmpty();
}

juce::Image WebViewFixture::grabWindow (juce::Rectangle<int> area) const
{
    // Zero when the host window has no peer, which ends the grab below.
    const auto window = (::Window) hostWindowId();
    DisplayConnection x;

    if (x.display == nullptr || window == 0)
        return {};

    XSync (x.display, False);

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (x.display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return {};

    const juce::Rectangle<int> whole (attributes.width, attributes.height);
    // An empty area means the whole window; any other is clipped to it, so (150, 0, 100, 100) on a
    // 200-wide window becomes (150, 0, 50, 100).
    area = area.isEmpty() ? whole : area.getIntersection (whole);

    if (area.isEmpty())
        return {};

    // The web view's own window is an inferior of the host window, so its pixels come along.
    auto* shot = XGetImage (x.display, window, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                            AllPlanes, ZPixmap);

    if (shot == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int px = 0; px < area.getWidth(); ++px)
        {
            const auto pixel = XGetPixel (shot, px, y);
            // Each channel is masked and shifted down by 16, 8 or 0 bits into one byte.
            image.setPixelAt (px, y, juce::Colour ((juce::uint8) ((pixel & shot->red_mask) >> 16),
                                                   (juce::uint8) ((pixel & shot->green_mask) >> 8),
                                                   (juce::uint8) (pixel & shot->blue_mask)));
        }
    }

    XDestroyImage (shot);
    return image;
}

juce::File WebViewFixture::saveScreenshot (const juce::String& name)
{
    const auto image = grabWindow();

    if (! image.isValid())
        return {};

    // The file is deleted before writing because a FileOutputStream appends to an existing file.
    const auto file = juce::File (DRUMVANE_WEBVIEW_ARTEFACTS).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    // A failed write returns an empty File, as does an invalid grab.
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return {};

    return file;
}
