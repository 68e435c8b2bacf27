// A long playback session on the page clock: the editor's whole event stream while kicks play,
// with the host automating parameters, must not leave the page holding more and more memory.
// Three simulated minutes: a page that keeps something per event shows it within them, and each
// simulated minute costs a minute or more of real time in headless Chromium.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, withOpenPage } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

/** Runs in the page: on the page's own timers, what the editor sends while kicks play at
    120 BPM (every 33 ms a "meter", an "mseg" and an "fft"; a kick's "viz" and onset every beat)
    and the host moving four parameters 50 times a second each. Every payload differs from the
    one before, as the engine's do. */
function playSession ()
{
    const host = window.__standin;
    const automated = ["flt_cutoff", "flt_locut", "rmb_size", "flt_drive"];
    const kickEvery = 15;   // ticks: 500 ms, one kick a beat at 120 BPM
    let tick = 0, onset = 0, automation = 0;

    setInterval (() =>
    {
        ++tick;
        const sinceKick = (tick % kickEvery) / kickEvery;
        const decay = Math.exp (-6 * sinceKick);

        if (tick % kickEvery === 0)
        {
            ++onset;
            const wave = (lane) => Array.from ({ length: 128 }, (_, i) => Math.exp (-i / (20 + lane * 10)) * Math.sin (i * 0.3 + onset));
            host.emit ("viz", { wave: [wave (0), wave (1)] });
        }

        host.emit ("meter", { lane: decay, kick: 0.8 * decay, clip: -6 - 30 * sinceKick, clipOver: -12 - 30 * sinceKick,
                              in: 0.7 * decay, kin: 0.7 * decay, kinPk: 0.7, onset, suggestDb: -1.5 + 0.01 * (tick % 7),
                              autoDb: -1.2 + 0.01 * (tick % 5), ppq: tick * 0.066, playing: true });
        host.emit ("mseg", { phase: [sinceKick, (tick % 60) / 60], beats: [1, 4], bpm: 120 });
        host.emit ("fft", { bins: Array.from ({ length: 48 }, (_, i) => Math.max (0, Math.min (1, decay * (1 - i / 60) + 0.001 * (tick % 11)))) });
    }, 33);

    setInterval (() =>
    {
        ++automation;
        automated.forEach ((id, lane) =>
            host.setParam (id, host.fromNormalised (id, 0.5 + 0.4 * Math.sin (automation * 0.02 * (1 + 0.3 * lane)))));
    }, 20);
}

/** JavaScript heap in use after a full collection, and the document's nodes and listeners. */
async function footprint (ui, cdp)
{
    await ui.clearLog();   // the stand-in's own record of what the page sent
    await cdp.send ("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send ("Runtime.getHeapUsage");
    const { nodes, jsEventListeners } = await cdp.send ("Memory.getDOMCounters");
    return { heap: usedSize, nodes, listeners: jsEventListeners };
}

async function play (ui, seconds)
{
    for (let s = 0; s < seconds; ++s)
    {
        await ui.clock.runFor (1000);
        await ui.settle();
    }
}

test ("minutes of kicks and automation leave the page's heap and document where the first minute left them", { timeout: 1_200_000 }, async (t) =>
{
    await withOpenPage (browser, { clock: true }, async (ui) =>
    {
        const cdp = await ui.context.newCDPSession (ui.page);
        await ui.page.evaluate (playSession);

        await play (ui, 60);
        const warm = await footprint (ui, cdp);

        await play (ui, 120);
        const late = await footprint (ui, cdp);

        // The automation still reaches the page: the high cut's readout follows the sweep.
        const readout = () => ui.page.locator ("#fltHcVal").textContent();
        const before = await readout();
        await play (ui, 1);
        assert.notEqual (await readout(), before);

        t.diagnostic (`after 1 min: ${JSON.stringify (warm)}; after 3 min: ${JSON.stringify (late)}`);
        const grew = late.heap - warm.heap;
        // Two runs ended 0.26 MB below and 0.51 MB above the first minute's heap.
        assert.ok (grew < 1024 * 1024, `heap grew by ${(grew / 1024).toFixed (0)} kB (${JSON.stringify ({ warm, late })})`);
        // The count moves by a few dozen with the moment it is taken; a node or listener kept
        // per event would add thousands.
        assert.ok (late.nodes - warm.nodes <= Math.max (20, warm.nodes * 0.05), `nodes ${warm.nodes} -> ${late.nodes}`);
        assert.ok (late.listeners - warm.listeners <= 5, `listeners ${warm.listeners} -> ${late.listeners}`);
        assert.deepEqual (ui.errors, []);
    });
});
