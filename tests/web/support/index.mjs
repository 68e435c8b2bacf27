// Browser test support for the plug-in's web page.
//
// The page runs in real headless Chromium (Debian's binary, driven by playwright-core). It is
// served from a fake origin, https://juce.backend/, by request interception: webui/ plus the
// framework's juce.js (its index.js) and check_native_interop.js from the JUCE tree of the build,
// under the resource provider's rules (path "" or "/" is index.html, otherwise the exact,
// case-sensitive name after the first "/"; MIME type by lower-case extension; anything else 404).
// Every other request is aborted. A stand-in host (support/standin.js) replaces only what the
// editor injects: window.__JUCE__ with its message sink and initialisation data (19 natives,
// 31 slider, 9 combo-box and 2 toggle relays), so the page's own juce.js runs unchanged over it.
// Its messages cross as UTF-8 text both ways, as through the editor's bridge.
//
// ---- API ------------------------------------------------------------------------------------
//
//   import { launchBrowser, openPage, PARAMS, NO_ANSWER } from "./support/index.mjs";
//
//   const browser = await launchBrowser();              // once per test file (before / after)
//   const ui = await openPage (browser, options);       // a fresh context and page, booted
//   ...
//   await ui.close();  await browser.close();
//
// openPage options (all optional):
//   fixtures   overrides of support/fixtures.mjs defaultFixtures(): settings (the UI settings
//              object "getUiSettings" answers), buildInfo, presets (list of preset entries),
//              current {uuid, modified}, filter, undo {canUndo, canRedo}, mseg (knot lists sent
//              as "msegState" after "msegPull"), params (ID -> starting scaled value, choice
//              index or bool), answers (native name -> fixed answer, or NO_ANSWER), revealOk.
//   viewport   {width, height}; default 984 x 554 (the editor's default size).
//   scale      device pixel ratio; default 2 (1 makes the page's low-DPI class apply).
//   clock      true (or {time}) installs Playwright's fake clock, paused, before the page loads;
//              timers and animation frames (16 ms apart) then only advance with ui.tick (ms) or
//              ui.clock.runFor (ms).
//   reducedMotion  "reduce" or "no-preference" (default).
//   files      name -> text/Buffer to serve instead of webui/'s file, or null to serve 404.
//   boot       false to skip waiting for the boot gate (default true: waits until the root
//              element has lost its class "boot").
//   bridge     false to leave window.__JUCE__ out entirely (the page as in a plain browser).
//   initScript a function run in the page before any of its scripts (after the stand-in's).
//
// PluginPage (ui) members:
//   ui.page, ui.context, ui.clock              Playwright objects.
//   await ui.settle()                          let queued answers, echoes and their follow-ups run.
//   await ui.log()                             everything the page sent, in order: entries
//       {seq, t, kind: "native", name, params} | {kind: "relay", id, control, eventType, value,
//       inGesture} | {kind: "event", eventId, payload}.
//   await ui.natives (name?)                   native calls (optionally of one name).
//   await ui.events (eventId?)                 page-to-editor events (msegPull, fftView, ...).
//   await ui.relay (id?, eventType?)           relay messages (requestInitialUpdate, valueChanged,
//                                              sliderDragStarted, sliderDragEnded).
//   await ui.clearLog()                        forget what was logged so far.
//   await ui.emit (eventId, payload)           send an editor event ("meter", "presetState", ...).
//   await ui.setParam (id, v)                  host-side change (scaled value, choice index or
//                                              bool), stored and sent as the attachment does.
//   await ui.sendRelayValue (id, v)            raw relay value, not snapped (display tests).
//   await ui.value (id) / ui.normalised (id)   the host's stored value / its normalised form.
//   await ui.settings()                        the stand-in's UI settings object.
//   await ui.keyboardOwner() / ui.editorSize() last "setKeyboardOwner" flag / last size asked.
//   await ui.presetState() / ui.undoState()    the stand-in's current answers.
//   await ui.answer (name, value)              fixed answer from now on (NO_ANSWER: never).
//   await ui.handle (name, fn)                 fn (params, api) runs in the page and answers;
//                                              it must be self-contained (it is sent as source).
//   await ui.hostState()                       the stand-in's raw state (values, presets, ...).
//   ui.requests                                [{path, status, mime}] of every served request.
//   ui.errors                                  page errors and console errors, as texts.
//   await ui.waitForBoot()                     wait until html lost "boot" (runs the fake clock).
//   await ui.tick (ms)                         advance the fake clock and settle.
//   await ui.screenshot (name)                 PNG of the page into the artefact folder
//                                              (DRUMVANE_WEB_ARTIFACTS, else build/web-artifacts).
//
// Helpers: PARAMS (layout of the 42 bound parameters), SLIDERS, COMBOS, TOGGLES, NATIVES,
// toNormalised (p, v), fromNormalised (p, n), artifactsDir(), serveFile names via WEB_FILES().

import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { PARAMS, SLIDERS, COMBOS, TOGGLES, NATIVES, PAGE_EVENTS, toNormalised, fromNormalised, snap } from "./layout.mjs";
import { defaultFixtures, presetLibrary } from "./fixtures.mjs";

export { PARAMS, SLIDERS, COMBOS, TOGGLES, NATIVES, PAGE_EVENTS, toNormalised, fromNormalised, defaultFixtures, presetLibrary };

const here = path.dirname (fileURLToPath (import.meta.url));
export const REPO = path.resolve (here, "../../..");
export const WEBUI = path.join (REPO, "webui");
export const JUCE_JS = process.env.DRUMVANE_JUCE_JS
    || path.join (REPO, ".deps/juce/modules/juce_gui_extra/native/javascript");
export const ORIGIN = "https://juce.backend";
export const NO_ANSWER = "__no_answer__";

const standinSource = fs.readFileSync (path.join (here, "standin.js"), "utf8");

const MIME = { html: "text/html", css: "text/css", js: "text/javascript", svg: "image/svg+xml",
               json: "application/json", png: "image/png", woff2: "font/woff2" };

/** MIME type of a file name, by the resource provider's rule. */
export function mimeFor (name)
{
    const dot = name.lastIndexOf (".");
    const ext = (dot >= 0 ? name.slice (dot + 1) : name).toLowerCase();
    return MIME[ext] || "application/octet-stream";
}

/** The files the page is served from: name -> absolute path. */
export function WEB_FILES ()
{
    const files = {};
    if (fs.existsSync (WEBUI))
        for (const name of fs.readdirSync (WEBUI))
            if (fs.statSync (path.join (WEBUI, name)).isFile())
                files[name] = path.join (WEBUI, name);
    files["juce.js"] = path.join (JUCE_JS, "index.js");
    files["check_native_interop.js"] = path.join (JUCE_JS, "check_native_interop.js");
    return files;
}

/** Folder for screenshots and other artefacts a person may want to look at. */
export function artifactsDir ()
{
    const dir = process.env.DRUMVANE_WEB_ARTIFACTS || path.join (REPO, "build", "web-artifacts");
    fs.mkdirSync (dir, { recursive: true });
    return dir;
}

/** Debian's Chromium, launched headless without a display. Its home is a temporary folder, so
    nothing it keeps (certificate store, caches) lands in the real user folders. */
export async function launchBrowser ()
{
    const home = fs.mkdtempSync (path.join (os.tmpdir(), "drumvane-web-"));
    const browser = await chromium.launch ({
        executablePath: process.env.DRUMVANE_CHROMIUM || "/usr/lib/chromium/chromium",
        headless: true,
        args: ["--disable-gpu", "--font-render-hinting=none", "--disable-lcd-text"],
        env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join (home, ".config"), XDG_CACHE_HOME: path.join (home, ".cache") },
    });
    browser.on ("disconnected", () => fs.rmSync (home, { recursive: true, force: true }));
    return browser;
}

function resourceName (pathname)
{
    if (pathname === "" || pathname === "/")
        return "index.html";
    const slash = pathname.indexOf ("/");
    return slash < 0 ? "" : pathname.slice (slash + 1);
}

/** Opens the page in a fresh browser context over the stand-in host. */
/** Opens a page, runs fn (ui) on it, checks the page logged no errors, and always closes it. */
export async function withOpenPage (browser, options, fn)
{
    const ui = await openPage (browser, options);
    try
    {
        await fn (ui);
        assert.deepEqual (ui.errors, []);
    }
    finally
    {
        await ui.close();
    }
}

export async function openPage (browser, options = {})
{
    const fx = { ...defaultFixtures(), ...(options.fixtures || {}) };
    const context = await browser.newContext ({
        viewport: options.viewport || { width: 984, height: 554 },
        deviceScaleFactor: options.scale || 2,
        reducedMotion: options.reducedMotion || "no-preference",
        colorScheme: "dark",
    });
    const page = await context.newPage();
    const ui = new PluginPage (context, page);

    const files = WEB_FILES();
    const overrides = options.files || {};
    await context.route ("**/*", async (route) =>
    {
        const url = new URL (route.request().url());
        if (url.origin !== ORIGIN)
            return route.abort();
        const name = resourceName (url.pathname);
        let body = null;
        if (Object.prototype.hasOwnProperty.call (overrides, name))
            body = overrides[name];
        else if (Object.prototype.hasOwnProperty.call (files, name))
            body = fs.readFileSync (files[name]);
        if (body === null || body === undefined)
        {
            ui.requests.push ({ path: url.pathname, status: 404, mime: null });
            return route.fulfill ({ status: 404, body: "" });
        }
        const mime = mimeFor (name);
        ui.requests.push ({ path: url.pathname, status: 200, mime });
        return route.fulfill ({ status: 200, contentType: mime, body });
    });

    page.on ("pageerror", (e) => ui.errors.push ("pageerror: " + e.message));
    page.on ("console", (m) => { if (m.type() === "error") ui.errors.push ("console: " + m.text()); });

    if (options.bridge !== false)
    {
        const cfg = {
            params: PARAMS, sliders: SLIDERS, combos: COMBOS, toggles: TOGGLES, natives: NATIVES, pageEvents: PAGE_EVENTS,
            fn: { toNormalised: toNormalised.toString(), fromNormalised: fromNormalised.toString(), snap: snap.toString() },
            fx,
            lowLevelScript: fs.readFileSync (path.join (JUCE_JS, "check_native_interop.js"), "utf8"),
        };
        await page.addInitScript ({ content: "(" + standinSource.trim().replace (/;\s*$/, "") + ")(" + JSON.stringify (cfg) + ");" });
    }

    if (options.initScript)
        await page.addInitScript (options.initScript);

    if (options.clock)
    {
        // Installed and paused: time moves only when a test runs the clock.
        const start = typeof options.clock === "object" && options.clock.time ? options.clock.time : 1_700_000_000_000;
        await page.clock.install ({ time: start });
        await page.clock.pauseAt (start + 1000);
    }
    ui.fakeClock = !! options.clock;

    await page.goto (ORIGIN + "/");
    if (options.boot !== false)
        await ui.waitForBoot();
    await ui.settle();
    return ui;
}

class PluginPage
{
    constructor (context, page)
    {
        this.context = context;
        this.page = page;
        this.clock = page.clock;
        this.requests = [];
        this.errors = [];
        this.fakeClock = false;
    }

    async api (fn, arg)
    {
        return this.page.evaluate (fn, arg);
    }

    /** Lets queued answers, relay echoes and what they trigger run to the end. */
    async settle ()
    {
        for (let round = 0; round < 50; ++round)
        {
            const pending = await this.page.evaluate (() => new Promise ((resolve) =>
            {
                const ch = new MessageChannel();
                ch.port1.onmessage = () => resolve (window.__standin ? window.__standin.pending() : 0);
                ch.port2.postMessage (0);
            }));
            if (pending === 0)
                return;
        }
    }

    async log ()                     { await this.settle(); return this.api (() => window.__standin.state.log); }
    async clearLog ()                { await this.settle(); return this.api (() => { window.__standin.state.log.length = 0; }); }
    async natives (name)             { return (await this.log()).filter ((e) => e.kind === "native" && (name === undefined || e.name === name)); }
    async events (eventId)           { return (await this.log()).filter ((e) => e.kind === "event" && (eventId === undefined || e.eventId === eventId)); }
    async relay (id, eventType)
    {
        return (await this.log()).filter ((e) => e.kind === "relay" && (id === undefined || e.id === id)
                                                 && (eventType === undefined || e.eventType === eventType));
    }

    async emit (eventId, payload)    { await this.api (([e, p]) => window.__standin.emit (e, p), [eventId, payload]); await this.settle(); }
    async setParam (id, v)           { await this.api (([i, x]) => window.__standin.setParam (i, x), [id, v]); await this.settle(); }
    async sendRelayValue (id, v)     { await this.api (([i, x]) => window.__standin.sendRelayValue (i, x), [id, v]); await this.settle(); }
    async value (id)                 { await this.settle(); return this.api ((i) => window.__standin.state.values[i], id); }
    async normalised (id)            { await this.settle(); return this.api ((i) => window.__standin.normalised (i), id); }
    async settings ()                { await this.settle(); return this.api (() => window.__standin.state.settings); }
    async keyboardOwner ()           { await this.settle(); return this.api (() => window.__standin.state.keyboardOwner); }
    async editorSize ()              { await this.settle(); return this.api (() => window.__standin.state.editorSize); }
    async presetState ()             { await this.settle(); return this.api (() => window.__standin.presetState()); }
    async undoState ()               { await this.settle(); return this.api (() => window.__standin.undoState()); }
    async hostState ()               { await this.settle(); return this.api (() => window.__standin.state); }
    async answer (name, value)       { await this.api (([n, v]) => { window.__standin.state.answers[n] = v; }, [name, value]); }
    async handle (name, fn)
    {
        await this.api (([n, src]) => { window.__standin.state.handlers[n] = new Function ("return " + src)(); }, [name, fn.toString()]);
    }

    /** Waits until the boot gate has opened. */
    async waitForBoot ()
    {
        if (this.fakeClock)
        {
            for (let ms = 0; ms <= 1000; ms += 16)
            {
                if (! await this.page.evaluate (() => document.documentElement.classList.contains ("boot")))
                    return;
                await this.clock.runFor (16);
                await this.settle();
            }
            throw new Error ("the boot gate did not open");
        }
        await this.page.waitForFunction (() => ! document.documentElement.classList.contains ("boot"), null, { timeout: 5000 });
    }

    /** Advances the fake clock by ms in frame-sized steps, settling the bridge in between. */
    async tick (ms, step = 16)
    {
        for (let left = ms; left > 0; left -= step)
        {
            await this.clock.runFor (Math.min (step, left));
            await this.settle();
        }
    }

    async screenshot (name)
    {
        const base = name.endsWith (".png") ? name : name + ".png";
        const file = path.isAbsolute (base) ? base : path.join (artifactsDir(), base);
        await this.page.screenshot ({ path: file, fullPage: false });
        return file;
    }

    async close ()
    {
        await this.context.close();
    }
}
