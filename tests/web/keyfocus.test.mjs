// Keyboard ownership: the page reports after every interaction who should own the keyboard.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./support/index.mjs";

let browser, ui;
before (async () =>
{
    browser = await launchBrowser();
    ui = await openPage (browser);
    await ui.page.evaluate (() =>
    {
        const field = document.createElement ("input");
        field.id = "probeField";
        field.type = "text";
        document.querySelector (".presetbar .pbmain").appendChild (field);
    });
});
after (async () => { await ui?.close(); await browser?.close(); });

const reports = async () => (await ui.natives ("setKeyboardOwner")).map ((n) => n.params[0]);
/** Lets the zero-delay report run. */
const settleReports = () => ui.page.evaluate (() => new Promise ((r) => setTimeout (r, 20))).then (() => ui.settle());

test ("the host owns the keyboard from the start", async () =>
{
    assert.deepEqual (await reports(), [false]);
    assert.equal (await ui.keyboardOwner(), false);
});

test ("a text field claims the keyboard and gives it back when it loses focus; each interaction reports once", async () =>
{
    await ui.clearLog();
    await ui.page.locator ("#probeField").click();
    await settleReports();
    // pointerdown, focusin and pointerup come in one interaction: a single report
    assert.deepEqual (await reports(), [true]);
    assert.equal (await ui.page.evaluate (async () => (await import ("./keyfocus.js")).currentOwner()), true);

    await ui.page.locator (".colbody").first().click ({ position: { x: 5, y: 5 } });
    await settleReports();
    assert.deepEqual (await reports(), [true, false]);

    // the same state again is still reported: the editor hands the keyboard back each time
    await ui.page.locator (".colbody").first().click ({ position: { x: 5, y: 5 } });
    await settleReports();
    assert.deepEqual (await reports(), [true, false, false]);
});

test ("a drag reports only when the button is released", async () =>
{
    await ui.clearLog();
    const r = await ui.page.locator ('.valknob[data-param="env_rel"]').boundingBox();
    await ui.page.mouse.move (r.x + r.width / 2, r.y + r.height / 2);
    await ui.page.mouse.down();
    await ui.page.mouse.move (r.x + r.width / 2, r.y - 40, { steps: 5 });
    await settleReports();
    assert.deepEqual (await reports(), []);
    await ui.page.mouse.up();
    await settleReports();
    assert.deepEqual (await reports(), [false]);
});

test ("an overlay that holds the keyboard keeps it until it lets go", async () =>
{
    await ui.clearLog();
    await ui.page.evaluate (async () =>
    {
        const K = await import ("./keyfocus.js");
        K.hold ("browser", true);
    });
    await settleReports();
    await ui.page.locator (".colbody").first().click ({ position: { x: 5, y: 5 } });
    await settleReports();
    await ui.page.evaluate (async () => (await import ("./keyfocus.js")).hold ("browser", false));
    await settleReports();
    assert.deepEqual (await reports(), [true, true, false]);
});

test ("text inputs are told apart from other elements", async () =>
{
    const got = await ui.page.evaluate (async () =>
    {
        const K = await import ("./keyfocus.js");
        const el = (html) => { const d = document.createElement ("div"); d.innerHTML = html; return d.firstElementChild; };
        return [
            K.isTextInput (el ("<input>")), K.isTextInput (el ("<input type='search'>")), K.isTextInput (el ("<textarea></textarea>")),
            K.isTextInput (el ("<div contenteditable='true'></div>")),
            K.isTextInput (el ("<input type='checkbox'>")), K.isTextInput (el ("<button></button>")), K.isTextInput (el ("<div></div>")),
            K.isTextInput (null),
        ];
    });
    assert.deepEqual (got, [true, true, true, true, false, false, false, false]);
});
