// Start of the page: served files, the boot gate and its failsafe, the start-up natives, the
// diagnostic box and the head script's lockdown.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, openPage, WEBUI, mimeFor, NO_ANSWER, ORIGIN } from "./support/index.mjs";

const PAGE_FILES = ["index.html", "kit.css", "kit.js", "styles.css", "main.js", "engineviz.js", "mascot.js",
    "presets.css", "presets.js", "filterviz.js", "frames.js", "keyfocus.js", "obrun-logo.svg"];

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

test ("every page file is UTF-8 text with CR LF line ends and no NUL", () =>
{
    for (const name of PAGE_FILES)
    {
        const bytes = fs.readFileSync (path.join (WEBUI, name));
        assert.equal (bytes.includes (0), false, name + " holds a NUL byte");
        const text = new TextDecoder ("utf-8", { fatal: true }).decode (bytes);
        assert.ok (text.includes ("\r\n"), name + " has no CR LF");
        assert.ok (! /(^|[^\r])\n/.test (text), name + " has a bare LF");
    }
});

test ("the page loads every file it needs with its MIME type and without errors", async () =>
{
    const ui = await openPage (browser);
    const byPath = Object.fromEntries (ui.requests.map ((r) => [r.path, r]));
    for (const name of [...PAGE_FILES, "juce.js", "check_native_interop.js"])
    {
        const r = byPath["/" + name] || (name === "index.html" ? byPath["/"] : undefined);
        assert.ok (r, name + " was not requested");
        assert.equal (r.status, 200, name);
        assert.equal (r.mime, mimeFor (name), name);
    }
    assert.deepEqual (ui.requests.filter ((r) => r.status !== 200), []);
    assert.deepEqual (ui.errors, []);
    assert.equal (await ui.page.locator ("#diagbox").count(), 0);
    await ui.close();
});

test ("the boot gate opens once the settings have come and one frame has passed", async () =>
{
    const ui = await openPage (browser, { clock: true, boot: false });
    const booted = () => ui.page.evaluate (() => ! document.documentElement.classList.contains ("boot"));
    const opacity = () => ui.page.evaluate (() => getComputedStyle (document.querySelector (".stage")).opacity);
    assert.equal (await booted(), false);
    assert.equal (await opacity(), "0");
    await ui.tick (100);
    assert.equal (await booted(), true, "the gate waited for the failsafe");

    // Start-up order: build information after the kit, settings, then the size report, and one
    // keyboard report handing the keyboard to the host.
    const natives = await ui.natives();
    const names = natives.map ((n) => n.name);
    const firstOf = (name) => names.indexOf (name);
    assert.ok (firstOf ("getBuildInfo") >= 0);
    assert.ok (firstOf ("getUiSettings") >= 0);
    assert.ok (firstOf ("getUiSettings") < firstOf ("setEditorSize"), names.join (","));
    assert.deepEqual (natives.find ((n) => n.name === "setEditorSize").params, [984, 554]);
    assert.deepEqual (natives.filter ((n) => n.name === "setKeyboardOwner").map ((n) => n.params), [[false]]);
    assert.equal (natives.filter ((n) => n.name === "setUiSetting").length, 0, "stored settings are never written back");
    await ui.close();
});

test ("without an answer to getUiSettings the failsafe opens the gate at 600 ms", async () =>
{
    const ui = await openPage (browser, { clock: true, boot: false, fixtures: { answers: { getUiSettings: NO_ANSWER } } });
    const booted = () => ui.page.evaluate (() => ! document.documentElement.classList.contains ("boot"));
    await ui.tick (560);
    assert.equal (await booted(), false);
    await ui.tick (60);
    assert.equal (await booted(), true);
    // The page stays at S, dark, normal contrast, with the product's accent fallback.
    assert.deepEqual (await ui.page.evaluate (() => [document.body.className.trim(), getComputedStyle (document.documentElement).getPropertyValue ("--accent").trim()]),
                      ["", "#ff7b00"]);
    assert.equal ((await ui.natives ("setEditorSize")).length, 0);
    await ui.close();
});

test ("outside a host the page still starts, with the framework's placeholder bridge", async () =>
{
    const ui = await openPage (browser, { bridge: false, clock: true, boot: false });
    await ui.tick (620);
    assert.equal (await ui.page.evaluate (() => document.documentElement.classList.contains ("boot")), false);
    assert.deepEqual (ui.errors, []);
    assert.equal (await ui.page.locator (".valknob[data-param='env_thresh'] .vknum").textContent(), "0 dB");
    await ui.close();
});

test ("a module that fails to load leaves the page visible after 600 ms with the diagnostic box", async () =>
{
    const ui = await openPage (browser, { clock: true, boot: false, files: { "main.js": null } });
    await ui.tick (620);
    assert.equal (await ui.page.evaluate (() => document.documentElement.classList.contains ("boot")), false);
    const box = ui.page.locator ("#diagbox");
    const text = await box.textContent();
    assert.ok (text.startsWith ("JS-FEHLER"), text);
    assert.ok (text.includes ("laden fehlgeschlagen: " + ORIGIN + "/main.js"), text);
    assert.equal (await box.getAttribute ("title"), "Klick zum Schliessen");

    // A script error adds its file, line and message; a rejected promise its reason; both as text.
    await ui.page.evaluate (() =>
    {
        window.dispatchEvent (new ErrorEvent ("error", { filename: "x.js", lineno: 7, message: "<b>boom</b>" }));
        window.dispatchEvent (new PromiseRejectionEvent ("unhandledrejection", { promise: Promise.resolve(), reason: new Error ("nope") }));
    });
    const lines = (await box.textContent()).split ("\n");
    assert.deepEqual (lines.slice (-2), ["x.js:7  <b>boom</b>", "promise: nope"]);
    assert.equal (await ui.page.locator ("#diagbox b").count(), 0);
    await box.click();
    assert.equal (await ui.page.locator ("#diagbox").count(), 0);
    await ui.close();
});

test ("the head script cancels browser actions but leaves editing and the page's own handlers alone", async () =>
{
    const ui = await openPage (browser);
    const cases = [
        // [event, init, target, cancelled]
        ["contextmenu", {}, "body", true],
        ["wheel", { ctrlKey: true }, "body", true],
        ["wheel", { metaKey: true }, "body", true],
        ["wheel", {}, "body", false],
        ["keydown", { key: "F5" }, "body", true],
        ["keydown", { key: "F12" }, "body", true],
        ["keydown", { key: "r", ctrlKey: true }, "body", true],
        ["keydown", { key: "+", ctrlKey: true }, "body", true],
        ["keydown", { key: "0", metaKey: true }, "body", true],
        ["keydown", { key: "P", ctrlKey: true, shiftKey: true }, "body", true],
        ["keydown", { key: "I", ctrlKey: true, shiftKey: true }, "body", true],
        ["keydown", { key: "i", ctrlKey: true }, "body", false],
        ["keydown", { key: "c", ctrlKey: true }, "input", false],
        ["keydown", { key: "v", ctrlKey: true }, "input", false],
        ["keydown", { key: "a", ctrlKey: true }, "input", false],
        ["keydown", { key: " " }, "body", false],
        ["mousedown", { button: 1 }, "body", true],
        ["mousedown", { button: 1 }, "input", false],
        ["mousedown", { button: 0 }, "body", false],
        ["dragover", {}, "body", true],
        ["drop", {}, "body", true],
        ["gesturestart", {}, "body", true],
    ];
    const results = await ui.page.evaluate ((cases) =>
    {
        const input = document.createElement ("input");
        document.body.appendChild (input);
        const Ctor = { wheel: WheelEvent, keydown: KeyboardEvent, mousedown: MouseEvent, contextmenu: MouseEvent, dragover: DragEvent, drop: DragEvent };
        return cases.map (([type, init, where]) =>
        {
            const target = where === "input" ? input : document.body;
            let seen = false;
            const spy = () => { seen = true; };
            target.addEventListener (type, spy);
            const E = Ctor[type] || Event;
            const e = new E (type, { bubbles: true, cancelable: true, ...init });
            target.dispatchEvent (e);
            target.removeEventListener (type, spy);
            return [e.defaultPrevented, seen];
        });
    }, cases);
    cases.forEach ((c, i) =>
    {
        assert.equal (results[i][0], c[3], JSON.stringify (c));
        assert.equal (results[i][1], true, "the page's own handler missed " + JSON.stringify (c));
    });
    await ui.close();
});
