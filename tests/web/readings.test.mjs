// One rule for the engine's live values: the fader meter, the engine view and the filter view
// read a broken value the same way, and a value that stays broken lets the page come to rest.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, withOpenPage } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

// Raw JSON texts, so that 1e999 arrives as infinity; a null is the bridge's form of NaN and
// infinity. The editor sends a broken value again on every 33 ms tick.
const emitRaw = (ui, eventId, json) => ui.page.evaluate (([e, j]) => window.__JUCE__.backend.emitByBackend (e, j), [eventId, json]);

const send = async (ui, value) =>
{
    await emitRaw (ui, "meter", '{"lane": ' + value + "}");
    await emitRaw (ui, "fft", '{"bins": [' + value + "]}");
    await ui.settle();
};

const readings = (ui) => ui.page.evaluate (async () =>
{
    const d = document.querySelector ("#fltSvg .fv-line").getAttribute ("d");
    return {
        meter: parseFloat (document.querySelector ("[data-meter='lane'] i").style.height) / 100,
        engine: (await import ("/engineviz.js")).engineViewProbe.state().level,
        filter: (158 - Number (/^M[\d.]+ ([\d.]+)/.exec (d)[1])) / 92,   // band 0 of the drawn curve
    };
});

test ("the meter, the engine view and the filter view read a broken value alike", async () =>
{
    await withOpenPage (browser, { clock: true }, async (ui) =>
    {
        const cases = [
            // [value as JSON, sent for how long (ms), reading]
            ["null", 0, 0.6],                  // one bad block: the last good value stays
            ["null", 300, 0.6],
            ["null", 2000, 0],                 // a value that stays broken falls to rest
            ['"0.9"', 0, 0],                   // not a number
            ['"-Infinity"', 0, 0],
            ["1e999", 0, 1],
            ["-1e999", 0, 0],
        ];

        for (const [value, ms, want] of cases)
        {
            await send (ui, 0.6);
            await ui.tick (1500, 250);

            for (let t = 0; t <= ms; t += 33)
            {
                await send (ui, value);
                await ui.clock.runFor (33);
            }
            await ui.tick (1500, 250);   // lets the spectrum's smoothing land

            const r = await readings (ui);
            const label = `${value} for ${ms} ms: ${JSON.stringify (r)}`;
            assert.equal (r.meter, want, label);
            assert.equal (r.engine, want, label);
            assert.ok (Math.abs (r.filter - want) < 0.01, label);
        }
    });
});

test ("a rumble level that stays broken lets the engine view decay and the frame loop sleep", async () =>
{
    await withOpenPage (browser, { clock: true, fixtures: { params: { src_type: 1, nz_mode: 0 } } }, async (ui) =>
    {
        await ui.page.evaluate (() =>
        {
            window.__frames = 0;
            const request = window.requestAnimationFrame.bind (window);
            window.requestAnimationFrame = (fn) => { ++window.__frames; return request (fn); };
        });
        const frames = () => ui.page.evaluate (() => window.__frames);

        await emitRaw (ui, "meter", '{"lane": 0.8, "in": 0.5, "onset": 1}');
        await emitRaw (ui, "meter", '{"lane": 0.8, "in": 0.5, "onset": 2}');

        let quiet = null;
        for (let t = 0; t < 6000; t += 33)
        {
            if (quiet === null && t >= 5000)
                quiet = await frames();
            await emitRaw (ui, "meter", '{"lane": null, "in": null, "onset": 2}');
            await ui.clock.runFor (33);
        }

        assert.equal (await frames() - quiet, 0, "frames requested in the last second");
        assert.equal (await ui.page.evaluate (() => document.getElementById ("engGlow").style.opacity), "0");
    });
});
