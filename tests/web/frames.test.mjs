// The shared frame loop: coasting, sleeping, half rate for ambient motion, isolation of a broken
// view, and waking by input. The loop runs alone on a bare page under the paused page clock
// (animation frames 16 ms apart).

import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./support/index.mjs";

const BARE = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
    + "<script type=\"module\">import * as F from \"./frames.js\"; window.F = F;</script></body></html>";

let browser, ui;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });
beforeEach (async () =>
{
    ui = await openPage (browser, { clock: true, boot: false, files: { "index.html": BARE } });
    await ui.page.waitForFunction (() => window.F !== undefined);
});
afterEach (async () => { await ui?.close(); });

/** Registers a participant that records its calls and answers from a script of answers. */
function participant (name, answers)
{
    return ui.page.evaluate (([name, answers]) =>
    {
        window.calls = window.calls || {};
        const calls = window.calls[name] = [];
        window.F.onFrame ((dt, t) =>
        {
            calls.push ([dt, t]);
            const a = answers === "ambient" ? window.F.AMBIENT : answers === "throw" ? (() => { throw new Error ("x"); })() : answers;
            return a === "undefined" ? undefined : a;
        });
    }, [name, answers]);
}
const calls = (name) => ui.page.evaluate ((n) => window.calls[n].slice(), name);
const frames = (n) => ui.clock.runFor (16 * n);

test ("a finished view keeps the loop for 8 more frames, and a wake restarts the count", async () =>
{
    await participant ("a", false);
    await frames (20);
    assert.equal ((await calls ("a")).length, 8);

    await ui.page.evaluate (() => window.F.wake());
    await frames (4);
    await ui.page.evaluate (() => window.F.wake());
    await frames (20);
    assert.equal ((await calls ("a")).length, 8 + 4 + 8);
});

test ("after sleeping the first frame has no time step; later steps follow the frame clock", async () =>
{
    await participant ("a", false);
    await frames (20);
    await ui.page.evaluate (() => window.F.wake());
    await frames (3);
    const c = await calls ("a");
    assert.equal (c[0][0], 0);
    assert.equal (c[8][0], 0, "the next run started with the old time stamp");
    assert.ok (Math.abs (c[9][0] - 0.016) < 1e-9, String (c[9][0]));
    assert.ok (Math.abs (c[9][1] - c[8][1] - 0.016) < 1e-9);
});

test ("an answer of nothing counts as full rate and keeps the loop running", async () =>
{
    await participant ("a", "undefined");
    await frames (40);
    assert.equal ((await calls ("a")).length, 40);
});

test ("ambient motion alone runs at half rate with doubled steps", async () =>
{
    await participant ("amb", "ambient");
    await participant ("done", false);
    await frames (41);
    const c = await calls ("amb");
    // the first frame runs at full rate, then every second one is skipped
    assert.ok (c.length >= 20 && c.length <= 22, String (c.length));
    const steps = c.slice (3).map ((x) => x[0]);
    assert.ok (steps.every ((dt) => Math.abs (dt - 0.032) < 1e-9), steps.join (","));
    assert.equal ((await calls ("done")).length, c.length, "participants are called on the same frames");

    // real activity goes back to full rate at once
    await ui.page.evaluate (() => window.F.wake());
    const before = (await calls ("amb")).length;
    await frames (1);
    assert.equal ((await calls ("amb")).length, before + 1);
});

test ("a long gap is cut to 50 ms, and a view that throws never stops the others", async () =>
{
    await participant ("bad", "throw");
    await participant ("a", true);
    await frames (3);
    // the page stalls: the next frame arrives 200 ms late
    await ui.clock.fastForward (200);
    await frames (2);
    const c = await calls ("a");
    assert.ok (c.length >= 4);
    assert.ok (c.every (([dt]) => dt <= 0.05));
    assert.ok (c.some (([dt]) => dt === 0.05), "the late frame was not cut to 50 ms");
    assert.equal ((await calls ("bad")).length, c.length, "the broken view was dropped");
});

test ("input wakes a sleeping loop", async () =>
{
    await participant ("a", false);
    await frames (20);
    const slept = (await calls ("a")).length;
    await frames (5);
    assert.equal ((await calls ("a")).length, slept);
    for (const type of ["pointerdown", "pointermove", "wheel", "keydown"])
    {
        const before = (await calls ("a")).length;
        await ui.page.evaluate ((t) => window.dispatchEvent (new Event (t)), type);
        await frames (20);
        assert.equal ((await calls ("a")).length, before + 8, type);
    }
});
