// Level meters, envelope preview, undo and redo, and the AUTO gain switch, against the stand-in host.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, withOpenPage } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser.close(); });

const withPage = (options, fn) => withOpenPage (browser, options, fn);

// Without "onset" unless a case gives one, so that only the cases about it move it.
const meter = (fields) => ({ lane: 0, kick: 0, clip: -100, clipOver: -120, in: 0, kin: 0, kinPk: 0, onset: undefined,
                             suggestDb: 0, autoDb: 0, ppq: 0, playing: false, ...fields });

const readMeters = (ui) => ui.page.evaluate (() => ({
    lane: parseFloat (document.querySelector ("[data-meter='lane'] i").style.height),
    kick: parseFloat (document.querySelector ("[data-meter='kick'] i").style.height),
    in: parseFloat (document.querySelector ("[data-meter='in'] i").style.width),
    level: document.getElementById ("inDbVal").textContent,
    clipping: document.getElementById ("ceilBar").classList.contains ("clipping"),
    hot: document.getElementById ("onsetLed").classList.contains ("hot"),
}));

test ("meter events drive the bars, the held level, the trigger LED and the clip LED", async () =>
{
    await withPage ({ clock: true }, async (ui) =>
    {
        await ui.clock.pauseAt (await ui.page.evaluate (() => Date.now() + 1));

        // The first onset seen is only remembered, so that opening the editor does not flash.
        await ui.emit ("meter", meter ({ onset: 7 }));
        assert.equal ((await readMeters (ui)).hot, false);

        // A falling level keeps the peak's number for 20 events, then follows.
        await ui.emit ("meter", meter ({ in: 0.5 }));
        assert.equal ((await readMeters (ui)).level, "-6.0 dB");
        for (let i = 0; i < 19; ++i)
            await ui.emit ("meter", meter ({ in: 0.1 }));
        assert.equal ((await readMeters (ui)).level, "-6.0 dB");
        await ui.emit ("meter", meter ({ in: 0.1 }));
        assert.equal ((await readMeters (ui)).level, "-20.0 dB");
        await ui.emit ("meter", meter ({ in: 0.8 }));
        assert.equal ((await readMeters (ui)).level, "-1.9 dB");
        for (let i = 0; i < 20; ++i)
            await ui.emit ("meter", meter ({ in: 0.00005 }));
        assert.equal ((await readMeters (ui)).level, "-inf");

        const bars = [
            [{ lane: -0.5, kick: 1.7, in: 0.25 }, { lane: 0, kick: 100, in: 25 }],
            [{ lane: 0.12345, kick: 0.5, in: 1 }, { lane: 12.3, kick: 50, in: 100 }],
            // A null (a non-finite engine value) keeps the bar's level for a moment; anything
            // else that is not a number reads as 0.
            [{ lane: "x", kick: null, in: 0 }, { lane: 0, kick: 50, in: 0 }],
        ];

        for (const [fields, expected] of bars)
        {
            await ui.emit ("meter", meter (fields));
            const m = await readMeters (ui);
            assert.deepEqual ({ lane: m.lane, kick: m.kick, in: m.in }, expected, JSON.stringify (fields));
        }

        // Clip LED: lit strictly above -0.1 dB; "clip" only when "clipOver" is missing.
        const clips = [
            [{ clipOver: -120, clip: 3 }, false],
            [{ clipOver: -0.05 }, true],
            [{ clipOver: -0.1 }, false],
            [{ clipOver: undefined, clip: 0.5 }, true],
            [{ clipOver: undefined, clip: -6 }, false],
        ];

        for (const [fields, lit] of clips)
        {
            const m = meter (fields);
            if (fields.clipOver === undefined)
                delete m.clipOver;
            await ui.emit ("meter", m);
            assert.equal ((await readMeters (ui)).clipping, lit, JSON.stringify (fields));
        }

        // A new onset flashes the LED for 150 ms, restarted by the next one.
        await ui.emit ("meter", meter ({ onset: 7 }));
        assert.equal ((await readMeters (ui)).hot, false);
        await ui.emit ("meter", meter ({ onset: 8 }));
        assert.equal ((await readMeters (ui)).hot, true);
        await ui.tick (100);
        await ui.emit ("meter", meter ({ onset: 9 }));
        await ui.tick (100);
        assert.equal ((await readMeters (ui)).hot, true);
        await ui.tick (64);
        assert.equal ((await readMeters (ui)).hot, false);
    });
});

test ("the threshold mark sits on the level bar's linear scale", async () =>
{
    await withPage ({}, async (ui) =>
    {
        const left = () => ui.page.evaluate (() => parseFloat (document.getElementById ("inThreshMark").style.left));
        assert.equal (await left(), 4);
        await ui.setParam ("env_thresh", -20);
        assert.equal (await left(), 10);
        await ui.setParam ("env_thresh", -51);
        assert.equal (await left(), 0.3);
        await ui.setParam ("env_thresh", 0);
        assert.equal (await left(), 100);
    });
});

// The envelope preview's knots from its five parameters, as the engine computes them.
const K = 1 / 128;
const knotCases = [
    ["defaults", [0, 0.05, 0.2, 0.5, 0], [[0, 0, 0.5], [0.05, 1, 0.5], [0.25, 1, 0.5], [0.75, 0, 0.5]]],
    ["a waiting time adds a knot", [0.1, 0.05, 0.2, 0.5, 0], [[0, 0, 0.5], [0.1, 0, 0.5], [0.15, 1, 0.5], [0.35, 1, 0.5], [0.85, 0, 0.5]]],
    ["attack 0 keeps the smallest spacing", [0, 0, 0, 0, 0], [[0, 0, 0.5], [K, 1, 0.5], [2 * K, 1, 0.5], [3 * K, 0, 0.5]]],
    ["start 1 is clamped", [1, 1, 1, 1, 0], [[0, 0, 0.5], [1 - 4 * K, 0, 0.5], [1 - 3 * K, 1, 0.5], [1 - 2 * K, 1, 0.5], [1 - K, 0, 0.5]]],
    ["curve +1", [0, 0.05, 0.2, 0.5, 1], [[0, 0, 0.95], [0.05, 1, 0.5], [0.25, 1, 0.05], [0.75, 0, 0.5]]],
    ["curve -1", [0, 0.05, 0.2, 0.5, -1], [[0, 0, 0.05], [0.05, 1, 0.5], [0.25, 1, 0.95], [0.75, 0, 0.5]]],
    ["a start below the smallest spacing waits not", [K / 2, 0.05, 0.2, 0.5, 0], [[0, 0, 0.5], [K / 2 + 0.05, 1, 0.5], [K / 2 + 0.25, 1, 0.5], [K / 2 + 0.75, 0, 0.5]]],
    ["not a number counts as 0", ["x", 0.05, 0.2, 0.5, null], [[0, 0, 0.5], [0.05, 1, 0.5], [0.25, 1, 0.5], [0.75, 0, 0.5]]],
];

function assertKnots (actual, expected, label)
{
    assert.equal (actual.length, expected.length, label);
    expected.forEach (([x, y, bias], i) =>
    {
        assert.ok (Math.abs (actual[i].x - x) < 1e-9 && actual[i].y === y && Math.abs (actual[i].bias - bias) < 1e-9,
                   label + ": knot " + i + " " + JSON.stringify (actual[i]));
    });
}

// Values of the drawn envelope, read back from the curve's path: [x in px, value 0..1].
const drawnCurve = (ui) => ui.page.evaluate (() =>
{
    const box = document.getElementById ("envEditor");
    const svg = box.querySelector ("svg");
    const H = box.clientHeight, plot = H - 14;
    const path = [...svg.querySelectorAll ("path")].find ((p) => p.style.stroke && p.getAttribute ("fill") === "none");
    const pts = path.getAttribute ("d").slice (1).split ("L").map ((s) => s.split (",").map (Number));
    return { W: box.clientWidth, H, viewBox: svg.getAttribute ("viewBox"),
             values: pts.map (([x, y]) => [x, (plot - y) / (plot - 8)]) };
});

test ("envelope preview: knots from the parameters, the engine's echo, and the drawing", async () =>
{
    await withPage ({}, async (ui) =>
    {
        const ids = ["env_start", "env_atk", "env_hold", "env_rel", "env_curve"];
        const knots = () => ui.page.evaluate (() => window.Drv.envKnots());

        assert.deepEqual ((await ui.events ("msegPull")).map ((e) => e.payload), [{}]);

        for (const [label, values, expected] of knotCases)
        {
            for (let i = 0; i < ids.length; ++i)
                await ui.sendRelayValue (ids[i], values[i]);
            assertKnots (await knots(), expected, label);
        }

        // The engine's shape wins; lane 1 and an empty list change nothing.
        const engine = [{ x: 0, y: 0, bias: 0.3 }, { x: 0.5, y: 0.8, bias: 0.5 }, { x: 0.9, y: 0, bias: 0.5 }];
        await ui.emit ("msegState", { index: 0, knots: engine });
        assert.deepEqual (await knots(), engine);
        await ui.emit ("msegState", { index: 1, knots: [{ x: 0, y: 1, bias: 0.5 }] });
        await ui.emit ("msegState", { index: 0, knots: [] });
        assert.deepEqual (await knots(), engine);

        // Drawn through the knots with their bends: the middle of a rise with bias 0.95 is at 0.95.
        for (const [i, v] of [[0, 0], [1, 0.5], [2, 0.2], [3, 0.2], [4, 1]])
            await ui.sendRelayValue (ids[i], v);
        const curve = await drawnCurve (ui);
        assert.equal (curve.viewBox, "0 0 " + curve.W + " " + curve.H);
        const at = (p) => curve.values[Math.round (p * (curve.values.length - 1))][1];
        assert.ok (Math.abs (at (0.25) - 0.95) < 0.02, "mid rise " + at (0.25));
        assert.ok (Math.abs (at (0.6) - 1) < 0.02, "hold " + at (0.6));
        assert.ok (Math.abs (at (0.95)) < 0.02, "after the release " + at (0.95));
        assert.ok (curve.values.every (([, v]) => v >= -1e-6 && v <= 1 + 1e-6));

        // The playhead and the beats readout follow "mseg"; a silhouette adds its two paths.
        await ui.emit ("mseg", { phase: [0.25, 0.9], beats: [4, 1], bpm: 120 });
        const head = await ui.page.evaluate (() =>
        {
            const line = [...document.querySelectorAll ("#envEditor svg > line")].at (-1);
            return [Number (line.getAttribute ("x1")), document.getElementById ("beatsReadout").textContent];
        });
        assert.ok (Math.abs (head[0] - 0.25 * curve.W) <= 0.05, String (head[0]));
        assert.equal (head[1], "4.00 beats");

        const paths = () => ui.page.evaluate (() => document.querySelectorAll ("#envEditor svg path").length);
        const without = await paths();
        await ui.emit ("viz", { wave: [Array.from ({ length: 128 }, (_, i) => Math.exp (-i / 16)), []] });
        assert.equal (await paths(), without + 3);
        await ui.emit ("viz", { wave: ["nope"] });
        assert.equal (await paths(), without + 3, "a payload without a silhouette keeps the last one");
        await ui.screenshot ("envelope-preview");
    });
});

// What the meters and the envelope preview show, and every attribute of the page that holds a
// NaN or an infinity.
const display = (ui) => ui.page.evaluate (() =>
{
    const q = (sel) => document.querySelector (sel);
    const sil = q ("#envEditor svg path[filter]");
    const bad = [];
    for (const el of document.querySelectorAll ("*"))
        for (const a of el.attributes)
            if (/NaN|Infinity/.test (a.value))
                bad.push (el.tagName + " " + a.name + "=" + a.value.slice (0, 60));
    return {
        lane: q ("[data-meter='lane'] i").style.height,
        kick: q ("[data-meter='kick'] i").style.height,
        in: q ("[data-meter='in'] i").style.width,
        level: q ("#inDbVal").textContent,
        clipping: q ("#ceilBar").classList.contains ("clipping"),
        hot: q ("#onsetLed").classList.contains ("hot"),
        beats: q ("#beatsReadout").textContent,
        head: [...document.querySelectorAll ("#envEditor svg > line")].at (-1).getAttribute ("x1"),
        silhouette: sil ? sil.getAttribute ("d") : null,
        bad,
    };
});

// The bridge writes NaN and infinity as null; a raw JSON text can still carry 1e999 (infinity).
const emitRaw = (ui, eventId, json) => ui.page.evaluate (([e, j]) => window.__JUCE__.backend.emitByBackend (e, j), [eventId, json]);

test ("hostile meter, mseg and viz values: nulls keep the last good display, other junk reads as rest, no error", async () =>
{
    await withPage ({ clock: true }, async (ui) =>
    {
        const shape = Array.from ({ length: 128 }, (_, i) => Math.exp (-i / 20) * (1 - Math.exp (-i / 3)));
        await ui.emit ("meter", meter ({ lane: 0.4, kick: 0.3, in: 0.5, clipOver: -0.05, onset: 3 }));
        await ui.emit ("mseg", { phase: [0.25, 0.5], beats: [2, 1], bpm: 120 });
        await ui.emit ("viz", { wave: [shape, shape] });
        const good = await display (ui);
        assert.deepEqual ({ lane: good.lane, kick: good.kick, in: good.in, level: good.level, clipping: good.clipping,
                            hot: good.hot, beats: good.beats, bad: good.bad },
                          { lane: "40%", kick: "30%", in: "50%", level: "-6.0 dB", clipping: true, hot: false,
                            beats: "2.00 beats", bad: [] });
        const points = (d) => d.split ("L").length;
        assert.equal (points (good.silhouette), 128);

        const allNull = Object.fromEntries (Object.keys (meter ({})).map ((k) => [k, null]));
        const withBin = (i, v) => shape.map ((x, j) => (j === i ? v : x));
        const cases = [
            // [event, payload (a string is sent as raw JSON), what changes (nothing when absent)]
            ["meter", allNull],
            // Not numbers: the bars fall to 0 and the clip distance to the clipper's floor; the
            // held level keeps its number for its 20 events, and no onset flashes.
            ["meter", { lane: "NaN", kick: "NaN", in: "NaN", clipOver: "NaN", onset: "NaN" },
             { lane: "0%", kick: "0%", in: "0%", clipping: false }],
            ["meter", { lane: [0.9], kick: true, in: [1], clipOver: [5], onset: [4] }],
            ["meter", { clipOver: -3 }, { clipping: false }],
            ["meter", { lane: { v: 1 }, kick: "0.9", in: "", clip: 3 }, { clipping: true }],   // "clipOver" absent: "clip"
            ["meter", '{"clipOver": -1e999}', { clipping: false }],
            ["meter", '{"clipOver": 1e999}', { clipping: true }],          // an infinite overshoot is clipping
            ["meter", { lane: 1e308, kick: -1e308, in: 1e308 }, { lane: "100%", kick: "0%", in: "100%", level: "6160.0 dB" }],
            ["meter", { lane: 0.4, kick: 0.3, in: 0.5 }, { lane: "40%", kick: "30%", in: "50%" }],

            ["mseg", { phase: [null, 0.5], beats: [null, 1], bpm: null }],
            ["mseg", { phase: ["NaN"], beats: ["NaN"], bpm: "NaN" }],
            ["mseg", { phase: [], beats: [] }],
            ["mseg", { phase: 0.5, beats: 4 }],
            ["mseg", { phase: [[0.5]], beats: [true] }],
            ["mseg", { phase: null, beats: null, bpm: 1e308 }],

            ["viz", { wave: null }],
            ["viz", { wave: [] }],
            ["viz", { wave: [null, shape] }],
            ["viz", { wave: [[0.5]] }],
            ["viz", { wave: [Array (128).fill (null)] }],
            ["viz", { wave: [Array (128).fill ("NaN")] }],
            // Values near the float limit draw the same silhouette: it is scaled to its own peak.
            ["viz", { wave: [shape.map ((v) => v * 1e308)] }],
        ];

        let expected = good;
        for (const [eventId, payload, changes] of cases)
        {
            if (typeof payload === "string")
                await emitRaw (ui, eventId, payload);
            else
                await ui.emit (eventId, payload);
            expected = { ...expected, ...(changes || {}) };
            assert.deepEqual (await display (ui), expected, eventId + " " + (typeof payload === "string" ? payload : JSON.stringify (payload)));
        }

        // The playhead stays inside the box for a phase far beyond its end.
        await ui.emit ("mseg", { phase: [1e308], beats: [2] });
        const W = await ui.page.evaluate (() => document.getElementById ("envEditor").clientWidth);
        assert.equal (Number ((await display (ui)).head), W);

        // One bad bin is left out, the rest of the silhouette stays.
        for (const bad of [null, "0.5", true, [0.5]])
        {
            await ui.emit ("viz", { wave: [withBin (40, bad)] });
            const d = (await display (ui)).silhouette;
            assert.equal (points (d), 127, JSON.stringify (bad));
        }
        await emitRaw (ui, "viz", '{"wave": [[1e999, ' + shape.slice (1).join (", ") + "]]}");
        assert.equal (points ((await display (ui)).silhouette), 127, "an infinite bin");

        // Huge knot values of the engine's shape still draw a curve without NaN.
        await ui.emit ("msegState", { index: 0, knots: [{ x: 0, y: -1e308, bias: 0.5 }, { x: 0.5, y: 1e308, bias: 0.5 },
                                                        { x: 1e308, y: null, bias: "x" }] });
        assert.deepEqual ((await display (ui)).bad, []);
    });
});

test ("UNDO and REDO follow answers and events; every press but theirs marks an undo point", async () =>
{
    await withPage ({ fixtures: { undo: { canUndo: false, canRedo: true } } }, async (ui) =>
    {
        const buttons = () => ui.page.evaluate (() => [document.getElementById ("pbUndo").disabled, document.getElementById ("pbRedo").disabled]);
        assert.deepEqual (await buttons(), [true, false]);

        await ui.emit ("undoState", { canUndo: true, canRedo: false });
        assert.deepEqual (await buttons(), [false, true]);

        await ui.clearLog();
        for (const selector of [".valknob[data-param='env_atk']", "#pbName", "#poClose", ".vfader[data-param='mix_lvl']"])
        {
            await ui.page.locator (selector).dispatchEvent ("pointerdown", { bubbles: true });
            await ui.settle();
        }
        assert.equal ((await ui.natives ("undoMark")).length, 4);

        await ui.emit ("undoState", { canUndo: true, canRedo: false });
        await ui.clearLog();
        await ui.answer ("undo", { canUndo: false, canRedo: true });
        await ui.page.click ("#pbUndo");
        await ui.settle();
        assert.deepEqual ((await ui.natives()).map ((n) => n.name).filter ((n) => n !== "setKeyboardOwner"), ["undo"]);
        assert.deepEqual (await buttons(), [true, false]);

        // A useless answer keeps the buttons as they were.
        await ui.answer ("redo", null);
        await ui.page.click ("#pbRedo");
        await ui.settle();
        assert.deepEqual ((await ui.natives ("redo")).length, 1);
        assert.deepEqual ((await ui.natives ("undoMark")).length, 0);
        assert.deepEqual (await buttons(), [true, false]);
    });
});

test ("AUTO: switching off holds the applied gain, double-click resets the hold", async () =>
{
    await withPage ({ fixtures: { params: { rmb_auto: true, auto_hold_db: 0 } } }, async (ui) =>
    {
        const look = () => ui.page.evaluate (() => [document.getElementById ("pbGainAuto").className.split (" ").filter ((c) => c === "on" || c === "hold").join (" "),
                                                    document.getElementById ("mkZero").classList.contains ("live")]);
        assert.deepEqual (await look(), ["on", true]);

        await ui.emit ("meter", meter ({ autoDb: -3.2 }));
        await ui.emit ("meter", meter ({ autoDb: Number.NaN }));
        await ui.clearLog();
        await ui.page.click ("#pbGainAuto");
        await ui.settle();

        assert.equal (await ui.value ("rmb_auto"), false);
        assert.ok (Math.abs (await ui.value ("auto_hold_db") - -3.2) < 1e-9);
        const holdWrites = await ui.relay ("auto_hold_db");
        assert.deepEqual (holdWrites.map ((r) => r.eventType), ["sliderDragStarted", "valueChanged", "sliderDragEnded"]);
        assert.ok (Math.abs (holdWrites[1].value - -3.2) < 1e-9 && holdWrites[1].inGesture);
        assert.deepEqual (await look(), ["hold", false]);

        // Switching on leaves the hold alone.
        await ui.emit ("meter", meter ({ autoDb: 5 }));
        await ui.page.click ("#pbGainAuto");
        await ui.settle();
        assert.equal (await ui.value ("rmb_auto"), true);
        assert.ok (Math.abs (await ui.value ("auto_hold_db") - -3.2) < 1e-9);
        assert.deepEqual (await look(), ["on", true]);

        await ui.page.dblclick ("#pbGainAuto");
        await ui.settle();
        assert.equal (await ui.value ("rmb_auto"), false);
        assert.equal (await ui.value ("auto_hold_db"), 0);
        assert.deepEqual (await look(), ["", false]);

        // A recall only re-renders.
        await ui.sendRelayValue ("auto_hold_db", 0.04);
        assert.deepEqual (await look(), ["", false]);
        await ui.setParam ("auto_hold_db", 6);
        assert.deepEqual (await look(), ["hold", false]);
        await ui.setParam ("rmb_auto", true);
        assert.deepEqual (await look(), ["on", true]);
    });
});
