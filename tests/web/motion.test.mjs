// What keeps moving on an idle page: the engine ring's glow spins only while it is lit, no
// animation runs on an element nobody can see, and nothing at all runs while the window is hidden.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, withOpenPage } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

const glowRunning = (ui) => ui.page.evaluate (() =>
    document.getElementById ("engGlow").getAnimations().some ((a) => a.playState === "running"));

/** Running animations whose element (or an ancestor) is not drawn: no box, or not visible. */
const unseenRunning = (ui) => ui.page.evaluate (() =>
    document.getAnimations()
        .filter ((a) => a.playState === "running")
        .map ((a) => a.effect && a.effect.target)
        .filter ((el) => el && (el.getClientRects().length === 0 || getComputedStyle (el).visibility !== "visible"))
        .map ((el) => el.id || el.getAttribute ("class")));

const setHidden = (ui, hidden) => ui.page.evaluate ((h) =>
{
    Object.defineProperty (document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
    Object.defineProperty (document, "hidden", { configurable: true, get: () => h });
    document.dispatchEvent (new Event ("visibilitychange"));
}, hidden);

test ("the glow spins only while the engine is lit, and stops again once the mass has decayed", async () =>
{
    await withOpenPage (browser, { clock: true }, async (ui) =>
    {
        await ui.emit ("meter", { lane: 0, in: 0, onset: 1 });
        await ui.tick (500);
        assert.equal (await glowRunning (ui), false, "quiet engine");

        // A kick lights the glow and its spin resumes with it.
        await ui.emit ("meter", { lane: 0.6, in: 0.5, onset: 2 });
        await ui.tick (200);
        assert.ok (Number (await ui.page.evaluate (() => document.getElementById ("engGlow").style.getPropertyValue ("--g"))) > 0);
        assert.equal (await glowRunning (ui), true, "after a kick");

        await ui.emit ("meter", { lane: 0, in: 0 });
        await ui.tick (3000, 50);
        assert.equal (await ui.page.evaluate (() => document.getElementById ("engGlow").style.getPropertyValue ("--g")), "0.000");
        assert.equal (await glowRunning (ui), false, "after the tail");
    });
});

test ("no animation runs on an element that is not drawn, in any scene", async () =>
{
    await withOpenPage (browser, { clock: true }, async (ui) =>
    {
        for (const [src, vt, nm] of [[0, 0, 0], [0, 1, 0], [0, 2, 0], [1, 0, 0], [1, 0, 1], [1, 0, 2]])
        {
            await ui.setParam ("src_type", src);
            await ui.setParam ("verb_type", vt);
            await ui.setParam ("nz_mode", nm);
            await ui.tick (2000, 100);   // the creature starts walking, timers restart their effects
            assert.deepEqual (await unseenRunning (ui), [], `scene ${src}/${vt}/${nm}`);
        }

        // The header's creature and sparks are on show: their motion keeps running.
        assert.ok (await ui.page.evaluate (() => document.getElementById ("ginner").getAnimations().some ((a) => a.playState === "running")));
    });
});

test ("nothing animates while the window is hidden, and everything resumes when it shows", async () =>
{
    await withOpenPage (browser, { clock: true }, async (ui) =>
    {
        await ui.emit ("meter", { lane: 0, in: 0, onset: 1 });
        await ui.emit ("meter", { lane: 0.6, in: 0.5, onset: 2 });
        await ui.tick (200);

        await setHidden (ui, true);
        await ui.tick (600);
        assert.deepEqual (await ui.page.evaluate (() => document.getAnimations().filter ((a) => a.playState === "running").length), 0);

        await setHidden (ui, false);
        await ui.tick (100);
        assert.equal (await glowRunning (ui), true);
        assert.ok (await ui.page.evaluate (() => document.getElementById ("ginner").getAnimations().some ((a) => a.playState === "running")));
    });
});
