// The engine view: hero texts and ring, kick detection from the onset counter, the ring drag,
// repeatable particle patterns and the cutoff's brightness floor.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

const probe = (ui) => ui.page.evaluate (async () => (await import ("/engineviz.js")).engineViewProbe.state());
const texts = (ui) => ui.page.evaluate (() => [document.getElementById ("engHeroLab").textContent,
                                                document.getElementById ("engHeroVal").textContent]);

test ("the readout names each source's main parameter and formats its value", async () =>
{
    const ui = await openPage (browser);
    try
    {
        const cases = [
            // [source, reverb type, noise mode, parameter, scaled value, label, text]
            [0, 0, 0, "rmb_size", 0.5, "SIZE", "707 ms"],
            [0, 0, 0, "rmb_size", 0.8, "SIZE", "1.51 s"],
            [0, 1, 0, "rmb_size", 1.0, "SIZE", "3.00 s"],
            [0, 2, 0, "rmb_size", 0.5, "SIZE", "775 ms"],
            [1, 0, 0, "nz_grain", 0.37, "GRAIN", "37%"],
            [1, 0, 1, "nz_crunch", 0.5, "CRUNCH", "50%"],
            [1, 0, 2, "nz_density", 1500, "DENSITY", "1.5 kHz"],
            [1, 0, 2, "nz_density", 250.4, "DENSITY", "250 Hz"],
        ];
        for (const [src, vt, nm, id, v, label, want] of cases)
        {
            await ui.setParam ("src_type", src);
            await ui.setParam ("verb_type", vt);
            await ui.setParam ("nz_mode", nm);
            await ui.setParam (id, v);
            assert.deepEqual (await texts (ui), [label, want], `${id} at ${v}`);
        }

        // A change of the reverb type alone re-times the same size.
        await ui.setParam ("src_type", 0);
        await ui.setParam ("rmb_size", 0.5);
        await ui.setParam ("verb_type", 1);
        assert.equal ((await texts (ui))[1], "1.73 s");

        // Half-way puts the value arc's end and the pointer at 12 o'clock.
        const ring = await ui.page.evaluate (() =>
        {
            const svg = document.getElementById ("engRing");
            const ptr = svg.querySelector (".ev-ptr");
            return { arc: svg.querySelector (".ev-arc").getAttribute ("d"),
                     ptr: [ptr.getAttribute ("x1"), ptr.getAttribute ("y1"), ptr.getAttribute ("x2"), ptr.getAttribute ("y2")],
                     ticks: svg.querySelectorAll ("g line").length };
        });
        assert.match (ring.arc, /A104 104 0 0 1 120\.0 16\.0$/);
        assert.deepEqual (ring.ptr, ["120.0", "32.0", "120.0", "20.0"]);
        assert.equal (ring.ticks, 21);
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

test ("a kick is a change of the onset counter between two meter events", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        // The first event only records the counter: a reopened editor never flashes.
        await ui.emit ("meter", { lane: 0, in: 0.1, onset: 5 });
        assert.equal ((await probe (ui)).kickNumber, 0);

        await ui.emit ("meter", { lane: 0, in: 0.1, onset: 6 });
        let s = await probe (ui);
        assert.equal (s.kickNumber, 1);
        assert.ok (Math.abs (s.pop - 0.72) < 1e-9, "pop " + s.pop);

        await ui.emit ("meter", { lane: 0, in: 0.1, onset: 6 });
        assert.equal ((await probe (ui)).kickNumber, 1);

        // A counter that is not a number is no kick, and the count is kept.
        for (const onset of [null, "7", [7], true])
            await ui.emit ("meter", { lane: 0, in: 0.1, onset });
        await ui.emit ("meter", { lane: 0, in: 0.1, onset: 6 });
        assert.equal ((await probe (ui)).kickNumber, 1);

        // Loud input caps the punch at 1; values outside 0..1 or not numbers are clamped or zero.
        await ui.emit ("meter", { lane: "x", in: 7, onset: 7 });
        s = await probe (ui);
        assert.equal (s.kickNumber, 2);
        assert.equal (s.pop, 1);

        // The glow follows the smoothed rumble level, at 0.8 of it.
        await ui.emit ("meter", { lane: 0.5, in: 0 });
        await ui.tick (1000, 250);
        const g = await ui.page.evaluate (() => document.getElementById ("engGlow").style.opacity);
        assert.equal (g, "0.4");
    }
    finally { await ui.close(); }
});

test ("a ring drag keeps the parameter it started on, with the fine span under Shift", async () =>
{
    const ui = await openPage (browser);
    try
    {
        await ui.setParam ("rmb_size", 0.2);
        const box = await ui.page.locator ("#engRing").boundingBox();
        const x = box.x + box.width / 2, y = box.y + box.height / 2;
        const mouse = ui.page.mouse;

        await ui.clearLog();
        await mouse.move (x, y);
        await mouse.down();
        await mouse.move (x, y - 40, { steps: 4 });
        await ui.setParam ("src_type", 1);       // the hero becomes GRAIN mid-drag
        await mouse.move (x, y - 80, { steps: 4 });
        await mouse.up();

        const log = await ui.relay();
        const touched = new Set (log.filter ((e) => e.eventType !== "requestInitialUpdate").map ((e) => e.id));
        assert.deepEqual ([...touched], ["rmb_size"]);
        const kinds = log.filter ((e) => e.id === "rmb_size").map ((e) => e.eventType);
        assert.equal (kinds[0], "sliderDragStarted");
        assert.equal (kinds.at (-1), "sliderDragEnded");
        assert.ok (Math.abs (await ui.value ("rmb_size") - 0.6) < 0.011);
        assert.equal (await ui.value ("nz_grain"), 0);
        assert.equal ((await texts (ui))[0], "GRAIN");

        // Noise Classic: the ring now drives the grain, 70 px with Shift is a tenth.
        await ui.page.keyboard.down ("Shift");
        await mouse.move (x, y);
        await mouse.down();
        await mouse.move (x, y - 70, { steps: 5 });
        await mouse.up();
        await ui.page.keyboard.up ("Shift");
        assert.ok (Math.abs (await ui.value ("nz_grain") - 0.1) < 0.011);

        // A drag far past the end stops at the end.
        await mouse.move (x, y);
        await mouse.down();
        await mouse.move (x, y + 400, { steps: 5 });
        await mouse.up();
        assert.equal (await ui.value ("nz_grain"), 0);

        // Double-click asks the page's neutral reset for the current hero.
        await ui.setParam ("nz_grain", 0.6);
        await ui.page.locator ("#engRing").dblclick();
        assert.equal (await ui.value ("nz_grain"), 0);
    }
    finally { await ui.close(); }
});

test ("every kick of the same mode releases the same particles", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        const kickParticles = async (onset) =>
        {
            await ui.emit ("meter", { lane: 0.3, in: 0.2, onset });
            await ui.tick (16);
            // Speeds and lifetimes come from the reseeded source alone.
            return (await probe (ui)).particles.map ((p) => [p.w, p.drift, p.life]);
        };

        await ui.emit ("meter", { lane: 0, onset: 1 });
        const first = await kickParticles (2);
        assert.equal (first.length, 80);            // Dense 100 %: 24 + 56
        await ui.tick (2500, 250);                        // longest life at size 0.8: 1.97 s
        assert.equal ((await probe (ui)).particles.length, 0);

        const second = await kickParticles (3);
        assert.deepEqual (second, first);

        await ui.tick (2500, 250);
        await ui.setParam ("rmb_motion", 0);
        assert.equal ((await kickParticles (4)).length, 24);
    }
    finally { await ui.close(); }
});

test ("every scene still draws at a quarter of its brightness with the high cut at its minimum", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        // The canvas backing store is the layout size times zoom times pixel ratio (2 here).
        assert.deepEqual ((await probe (ui)).canvas, { width: 400, height: 400, S: 200 });

        await ui.page.evaluate (() =>
        {
            const ctx = document.getElementById ("engViz").getContext ("2d");
            const alpha = Object.getOwnPropertyDescriptor (CanvasRenderingContext2D.prototype, "globalAlpha");
            window.__alphas = [];
            Object.defineProperty (ctx, "globalAlpha", {
                configurable: true,
                get () { return alpha.get.call (this); },
                set (v) { window.__alphas.push (v); alpha.set.call (this, v); },
            });
        });

        const scenes = [[0, 0, 0, "modal"], [0, 1, 0, "wall"], [0, 2, 0, "bloom"],
                        [1, 0, 0, "classic"], [1, 0, 1, "grit"], [1, 0, 2, "rubble"]];
        let onset = 0;
        for (const [cutoff, want] of [[20, 0.25], [20000, 1]])
        {
            await ui.setParam ("flt_cutoff", cutoff);
            for (const [src, vt, nm, name] of scenes)
            {
                await ui.setParam ("src_type", src);
                await ui.setParam ("verb_type", vt);
                await ui.setParam ("nz_mode", nm);
                await ui.page.evaluate (() => { window.__alphas.length = 0; });
                await ui.emit ("meter", { lane: 0.6, in: 0.5, onset: ++onset });
                await ui.tick (100);
                assert.equal ((await probe (ui)).scene, name);
                const alphas = await ui.page.evaluate (() => window.__alphas);
                assert.ok (alphas.length > 0, name + " drew nothing");
                assert.deepEqual ([...new Set (alphas)], [want], name);
            }
        }
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

test ("rumble and input levels: a null keeps the last level, other non-numbers count as 0, infinities clamp", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        const cases = [
            // [meter payload (a string is sent as raw JSON), rumble level, input peak]
            [{ lane: 0.5, in: 0.25 }, 0.5, 0.25],
            [{ lane: null, in: null }, 0.5, 0.25],          // the bridge's form of a non-finite engine value
            [{ lane: "0.9", in: true }, 0, 0],
            [{ lane: 0.5, in: [0.7] }, 0.5, 0],
            [{ lane: [0.7] }, 0, 0],                        // no "in": the input peak stays
            ['{"lane": 1e999, "in": 1e999}', 1, 1],
            ['{"lane": -1e999, "in": 0.5}', 0, 0.5],
            [{ in: 0.2 }, 0, 0.2],                          // no "lane" counts as 0
        ];
        for (const [payload, level, inPeak] of cases)
        {
            if (typeof payload === "string")
                await ui.page.evaluate ((j) => window.__JUCE__.backend.emitByBackend ("meter", j), payload);
            else
                await ui.emit ("meter", payload);
            const s = await probe (ui);
            assert.deepEqual ([s.level, s.inPeak], [level, inPeak], typeof payload === "string" ? payload : JSON.stringify (payload));
        }
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

const SCENES = [[0, 0, 0, "modal"], [0, 1, 0, "wall"], [0, 2, 0, "bloom"],
                [1, 0, 0, "classic"], [1, 0, 1, "grit"], [1, 0, 2, "rubble"]];

const setScene = async (ui, [src, vt, nm]) =>
{
    await ui.setParam ("src_type", src);
    await ui.setParam ("verb_type", vt);
    await ui.setParam ("nz_mode", nm);
};

/** Counts the engine view's drawn frames (each one starts by clearing the canvas). */
const countFrames = (ui) => ui.page.evaluate (() =>
{
    const ctx = document.getElementById ("engViz").getContext ("2d");
    const clear = ctx.clearRect.bind (ctx);
    window.__frames = 0;
    ctx.clearRect = (...a) => { ++window.__frames; return clear (...a); };
});
const frames = (ui) => ui.page.evaluate (() => window.__frames);

test ("once the rumble has decayed the Verb scenes and Grit turn at half rate; Classic and Rubble sleep", async () =>
{
    const ui = await openPage (browser, { clock: true, fixtures: { params: { rmb_size: 1, rmb_motion: 1 } } });
    try
    {
        await countFrames (ui);
        await ui.emit ("meter", { lane: 0, in: 0, onset: 0 });
        let onset = 0;
        for (const scene of SCENES)
        {
            await setScene (ui, scene);
            // A loud kick, then silence: the longest tail (Bloom at full size and rise) is gone after 8 s.
            await ui.emit ("meter", { lane: 0.8, in: 0.6, onset: ++onset });
            await ui.clock.runFor (300);
            await ui.emit ("meter", { lane: 0, in: 0, onset });
            await ui.clock.runFor (10000);
            const s = await probe (ui);
            assert.ok (s.env < 0.0001, scene[3] + " mass " + s.env);

            const before = await frames (ui);
            await ui.clock.runFor (2000);
            const n = (await frames (ui)) - before;
            // 125 animation frames in 2 s: half rate is about 62.
            if (scene[3] === "classic" || scene[3] === "rubble")
                assert.equal (n, 0, scene[3] + " keeps drawing");
            else
                assert.ok (n >= 55 && n <= 70, scene[3] + " drew " + n + " frames in 2 s");
        }
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

test ("a scene that throws leaves the canvas state balanced", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        await setScene (ui, SCENES[3]);
        await ui.page.evaluate (() =>
        {
            const ctx = document.getElementById ("engViz").getContext ("2d");
            const save = ctx.save.bind (ctx), restore = ctx.restore.bind (ctx);
            window.__depth = { saves: 0, restores: 0 };
            ctx.save = () => { ++window.__depth.saves; save(); };
            ctx.restore = () => { ++window.__depth.restores; restore(); };
            // The Classic scene's rolling bands need a linear gradient; nothing else draws one.
            ctx.createLinearGradient = () => { throw new Error ("broken scene"); };
        });
        await ui.emit ("meter", { lane: 0.5, in: 0 });
        await ui.tick (320);
        const d = await ui.page.evaluate (() => window.__depth);
        assert.ok (d.saves >= 10, "frames drawn: " + d.saves);
        assert.equal (d.restores, d.saves);
        assert.deepEqual (ui.errors, [], "the frame loop isolates the broken scene");
    }
    finally { await ui.close(); }
});

test ("Bloom's three petal layers share one turn", async () =>
{
    const ui = await openPage (browser, { clock: true });
    try
    {
        await setScene (ui, SCENES[2]);
        await ui.emit ("meter", { lane: 0, onset: 1 });
        await ui.emit ("meter", { lane: 0.5, in: 0.5, onset: 2 });
        await ui.tick (200);

        // One frame's closed curves of 121 points: the petal layers, outer first.
        await ui.page.evaluate (() =>
        {
            const ctx = document.getElementById ("engViz").getContext ("2d");
            const log = window.__path = [];
            for (const name of ["moveTo", "lineTo", "closePath"])
            {
                const fn = ctx[name].bind (ctx);
                ctx[name] = (...a) => { log.push ([name, ...a]); return fn (...a); };
            }
        });
        await ui.clock.runFor (16);
        const layers = await ui.page.evaluate (() =>
        {
            const log = window.__path;
            const curves = [];
            for (let i = 0; i + 121 < log.length; ++i)
                if (log[i][0] === "moveTo" && log[i + 121][0] === "closePath"
                    && log.slice (i + 1, i + 121).every ((c) => c[0] === "lineTo"))
                    curves.push (log.slice (i, i + 121).map (([, x, y]) => Math.hypot (x - 100, y - 100)));
            return curves;
        });
        assert.equal (layers.length, 3);

        // Each layer's radius around the circle, relative to its own largest: one petal shape.
        const profile = (r) => { const top = Math.max (...r); return r.map ((v) => v / top); };
        const [outer, middle, inner] = layers.map (profile);
        const apart = (a, b) => Math.max (...a.map ((v, i) => Math.abs (v - b[i])));
        assert.ok (apart (outer, middle) < 1e-6, "middle layer turned by " + apart (outer, middle));
        assert.ok (apart (outer, inner) < 1e-6, "inner layer turned by " + apart (outer, inner));
    }
    finally { await ui.close(); }
});
