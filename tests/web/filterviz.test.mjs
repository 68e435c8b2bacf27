// The filter view: readout, curtains and cut line, the high-cut drag, the spectrum's rise and
// fall and the "fftView" visibility reports.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, PARAMS, toNormalised } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

const view = (ui) => ui.page.evaluate (() =>
{
    const svg = document.getElementById ("fltSvg");
    const attr = (sel, name) => svg.querySelector (sel).getAttribute (name);
    return {
        text: document.getElementById ("fltHcVal").textContent,
        leftW: attr (".fv-curtain-l", "width"),
        rightX: attr (".fv-curtain-r", "x"),
        rightW: attr (".fv-curtain-r", "width"),
        cutX: [attr (".fv-cut", "x1"), attr (".fv-cut", "x2")],
        arc: attr (".fv-arc", "d"),
        ptr: [attr (".fv-ptr", "x1"), attr (".fv-ptr", "y1")],
        line: attr (".fv-line", "d"),
    };
});

// Shown levels of the 48 bands, read back from the drawn curve (y = 158 - 92 * level).
const levels = async (ui) =>
{
    const d = (await view (ui)).line;
    const pts = [...d.matchAll (/[ML](-?[\d.]+) (-?[\d.]+)/g)].map ((m) => (158 - Number (m[2])) / 92);
    assert.equal (pts.length, 48, "curve: " + d);
    return pts;
};
const band0 = async (ui) => (await levels (ui))[0];

test ("readout, curtains and cut line follow the two cuts", async () =>
{
    const ui = await openPage (browser);
    try
    {
        const cases = [
            // [high cut, low cut (raw relay values), readout, cut x, left curtain width]
            [1200, 20, "1.2 kHz", "204.0", "6.0"],
            [350.4, 100, "350 Hz", "166.4", "79.3"],
            [999.6, 0.5, "1000 Hz", "204.0", "6.0"],     // a low cut below 1 Hz sits at the left edge
            [20000, 2000, "20.0 kHz", "204.0", "174.0"],
            [20, 20, "20 Hz", "36.0", "6.0"],
        ];
        for (const [hc, lc, text, x, leftW] of cases)
        {
            await ui.sendRelayValue ("flt_cutoff", hc);
            await ui.sendRelayValue ("flt_locut", lc);
            const v = await view (ui);
            assert.equal (v.text, text, `${hc} Hz`);
            assert.deepEqual (v.cutX, [x, x], `${hc} Hz`);
            assert.equal (v.rightX, x);
            assert.equal (Number (v.rightX) + Number (v.rightW), 210);
            assert.equal (v.leftW, leftW, `low cut ${lc}`);
        }

        // Full scale: the arc ends at 510 degrees (5 o'clock), taking the long way round.
        await ui.sendRelayValue ("flt_cutoff", 20000);
        const v = await view (ui);
        assert.match (v.arc, /A104 104 0 1 1 172\.0 210\.1$/);
        assert.deepEqual (v.ptr, ["164.0", "196.2"]);
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

test ("a vertical drag moves the high cut by its span, finer with Shift", async () =>
{
    const ui = await openPage (browser);
    try
    {
        const p = PARAMS.flt_cutoff;
        const box = await ui.page.locator ("#fltSvg").boundingBox();
        const x = box.x + box.width / 2, y = box.y + box.height / 2;
        const mouse = ui.page.mouse;
        const drag = async (dy, shift = false) =>
        {
            if (shift) await ui.page.keyboard.down ("Shift");
            await mouse.move (x, y);
            await mouse.down();
            await mouse.move (x, y + dy, { steps: 5 });
            await mouse.up();
            if (shift) await ui.page.keyboard.up ("Shift");
            return toNormalised (p, await ui.value ("flt_cutoff"));
        };
        const start = async () => { await ui.setParam ("flt_cutoff", 98); return toNormalised (p, 98); };

        const cases = [
            // [pixels (negative is up), Shift, expected change of the normalised value]
            [-100, false, 0.5],
            [-100, true, 1 / 7],
            [50, false, -0.25],
        ];
        for (const [dy, shift, change] of cases)
        {
            const n0 = await start();
            const n1 = await drag (dy, shift);
            assert.ok (Math.abs (n1 - n0 - change) < 2e-3, `${dy} px, shift ${shift}: ${n1 - n0}`);
        }

        // Never past either end.
        await start();
        assert.equal (await drag (-600), 1);
        assert.equal (await drag (900), 0);

        // One gesture per drag: started first, every value inside it, ended last.
        await start();
        await ui.clearLog();
        await drag (-30);
        const log = await ui.relay ("flt_cutoff");
        assert.equal (log[0].eventType, "sliderDragStarted");
        assert.equal (log.at (-1).eventType, "sliderDragEnded");
        const values = log.filter ((e) => e.eventType === "valueChanged");
        assert.ok (values.length > 0 && values.every ((e) => e.inGesture));

        // Double-click: the neutral position, fully open.
        await ui.page.locator ("#fltSvg").dblclick();
        assert.equal (await ui.value ("flt_cutoff"), 20000);
    }
    finally { await ui.close(); }
});

test ("the spectrum rises with 30 ms and falls with 200 ms", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        const ones = Array (48).fill (1);
        await ui.emit ("fft", { bins: ones });
        await ui.tick (32);
        const r1 = 1 - await band0 (ui);
        await ui.tick (32);
        const r2 = 1 - await band0 (ui);
        const tauRise = -0.032 / Math.log (r2 / r1);
        assert.ok (Math.abs (tauRise - 0.03) < 0.003, "rise " + tauRise);

        // The curve settles within a drawing unit of its target and then stops asking for frames.
        await ui.tick (500, 250);
        assert.ok (1 - await band0 (ui) < 0.002);

        await ui.emit ("fft", { bins: Array (48).fill (0) });
        await ui.tick (48);
        const f1 = await band0 (ui);
        await ui.tick (160);
        const f2 = await band0 (ui);
        const tauFall = -0.160 / Math.log (f2 / f1);
        assert.ok (Math.abs (tauFall - 0.2) < 0.01, "fall " + tauFall);

        // Bad payloads: no bins array is ignored, a short one updates only its first entries,
        // values above 1 are clamped and non-numbers count as 0.
        await ui.tick (3000, 250);
        await ui.emit ("fft", { bins: [0.5, 0.5, 0.5] });
        await ui.tick (500, 250);
        await ui.emit ("fft", { nope: [1, 1, 1] });
        await ui.emit ("fft", { bins: [5, "x"] });
        await ui.tick (1500, 250);
        const shown = await levels (ui);
        assert.ok (shown[0] > 0.99, "band 0 " + shown[0]);
        assert.ok (shown[1] < 0.01, "band 1 " + shown[1]);
        assert.ok (Math.abs (shown[2] - 0.5) < 0.002, "band 2 " + shown[2]);
        assert.ok (shown.slice (3).every ((v) => v < 0.01));

        // Strings, true and one-item arrays are not numbers: 0. A null (the bridge's form of a
        // non-finite engine value) keeps the band's level; an infinite bin clamps.
        await ui.emit ("fft", { bins: Array (48).fill (0.5) });
        await ui.tick (1500, 250);
        const bins = ['"0.9"', "true", "[0.8]", "null", "1e999", "-1e999", "0.7"];
        await ui.page.evaluate ((j) => window.__JUCE__.backend.emitByBackend ("fft", j), '{"bins": [' + bins.join (", ") + "]}");
        await ui.tick (1500, 250);
        const after = await levels (ui);
        [0, 0, 0, 0.5, 1, 0, 0.7, 0.5].forEach ((want, i) =>
            assert.ok (Math.abs (after[i] - want) < 0.01, "band " + i + " (" + bins[i] + "): " + after[i]));
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

test ("the view reports when it is hidden and shown, and redraws on showing", async () =>
{
    const ui = await openPage (browser);
    try
    {
        const reports = async () => (await ui.events ("fftView")).map ((e) => e.payload);
        const waitReports = (n) => ui.page.waitForFunction ((k) =>
            window.__standin.state.log.filter ((e) => e.kind === "event" && e.eventId === "fftView").length >= k, n);

        // The curve eases towards its target and settles within a hair of it, so compare loosely.
        const curveSettled = () => ui.page.waitForFunction (() =>
        {
            const m = /^M36\.0 ([\d.]+)/.exec (document.querySelector ("#fltSvg .fv-line").getAttribute ("d") || "");
            return m !== null && Math.abs (Number (m[1]) - 112) < 0.5;
        });
        await waitReports (1);
        assert.deepEqual (await reports(), [{ on: true }]);

        await ui.emit ("fft", { bins: Array (48).fill (0.5) });
        await curveSettled();

        await ui.page.evaluate (() => { document.getElementById ("fltOrb").style.display = "none"; });
        await waitReports (2);
        await ui.page.evaluate (() => document.querySelector ("#fltSvg .fv-line").setAttribute ("d", ""));
        await ui.emit ("fft", { bins: Array (48).fill (0.5) });
        await ui.page.waitForTimeout (100);
        assert.equal (await ui.page.evaluate (() => document.querySelector ("#fltSvg .fv-line").getAttribute ("d")), "");

        await ui.page.evaluate (() => { document.getElementById ("fltOrb").style.display = ""; });
        await waitReports (3);
        await curveSettled();
        assert.deepEqual (await reports(), [{ on: true }, { on: false }, { on: true }]);
    }
    finally { await ui.close(); }
});
