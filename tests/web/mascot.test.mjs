// The header mascot: actions by drive, charge and burst, charge decay, sweat and the derived
// palettes. Time runs on the page clock; poses are read back from the drawn pixel grid.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage, PARAMS, fromNormalised } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

const SUNSET_S = "#fff5b8", SUNSET_L = "#f0fff5";

/** The drawn grid: "x,y" -> fill. */
const pixels = (ui) => ui.page.evaluate (() =>
{
    const out = {};
    for (const r of document.querySelectorAll ("#ginner rect"))
        out[r.getAttribute ("x") + "," + r.getAttribute ("y")] = r.getAttribute ("fill");
    return out;
});
const classes = (ui, id) => ui.page.evaluate ((i) => [...document.getElementById (i).classList], id);
const kick = (ui) => ui.emit ("viz", { wave: [[0]] });
const open = (params) => openPage (browser, { clock: true, fixtures: { params } });
const wait = (ui, ms) => ui.tick (ms, 50);

// The glowing regions of a full crown (resonance high) on a wide body (size high), in the
// order the charge lights them.
const REGIONS = [
    ["lower flank", [[3, 18], [4, 18], [5, 18], [18, 18], [19, 18], [20, 18]]],
    ["upper flank", [[4, 17], [5, 17], [18, 17], [19, 17]]],
    ["outer horns", [[7, 4], [8, 4], [15, 4], [16, 4], [7, 5], [8, 5], [15, 5], [16, 5]]],
    ["middle horn", [[11, 5], [12, 5]]],
    ["tall middle horn", [[11, 3], [12, 3], [11, 4], [12, 4]]],
];

/** How many regions glow, checking that they light strictly in order. */
async function charge (ui)
{
    const px = await pixels (ui);
    const lit = REGIONS.map (([name, cells]) =>
    {
        const fills = new Set (cells.map (([x, y]) => px[x + "," + y]));
        assert.equal (fills.size, 1, name + " is partly lit: " + [...fills]);
        const [fill] = fills;
        assert.ok (fill === SUNSET_S || fill === SUNSET_L, name + ": " + fill);
        return fill === SUNSET_L;
    });
    const n = lit.indexOf (false) < 0 ? lit.length : lit.indexOf (false);
    assert.ok (lit.slice (n).every ((l) => ! l), "regions lit out of order: " + lit);
    return n;
}

test ("each kick jumps, stomps or roars by the drive; without kicks the creature walks", async () =>
{
    let ui = await open ({ flt_drive: 0.5 });
    try
    {
        await wait (ui, 600);
        assert.ok ((await classes (ui, "grumo")).includes ("walk"));

        await kick (ui);
        assert.ok (! (await classes (ui, "grumo")).includes ("walk"));
        assert.ok ((await classes (ui, "glift")).includes ("j"));
        assert.ok ((await classes (ui, "ginner")).includes ("j"));
        await wait (ui, 500);
        assert.ok (! (await classes (ui, "glift")).includes ("j"));

        await ui.setParam ("flt_drive", 0.7);
        await kick (ui);
        assert.deepEqual ((await classes (ui, "glift")).filter ((c) => c !== "glift"), ["st"]);
        await wait (ui, 200);
        assert.ok ((await classes (ui, "habitat")).includes ("shakeBig"));
        await wait (ui, 200);
        assert.ok (! (await classes (ui, "glift")).includes ("st"));
    }
    finally { await ui.close(); }

    // At 0.9 roars come at most every 1.5 s; stomps fill the gaps.
    ui = await open ({ flt_drive: 0.9 });
    try
    {
        const actions = [];
        for (const gap of [0, 600, 600, 400])
        {
            await wait (ui, gap);
            await kick (ui);
            const c = await classes (ui, "glift");
            actions.push (c.includes ("shake") ? "roar" : c.includes ("st") ? "stomp" : c.includes ("j") ? "jump" : "-");
            if (actions.at (-1) === "roar")
            {
                assert.equal ((await pixels (ui))["3,2"], SUNSET_S, "vein");
                assert.ok ((await classes (ui, "brings")).includes ("go"));
            }
        }
        assert.deepEqual (actions, ["roar", "stomp", "stomp", "roar"]);
        await wait (ui, 600);
        assert.equal ((await pixels (ui))["3,2"], undefined, "vein after the roar");
    }
    finally { await ui.close(); }
});

test ("kicks charge from the flanks to the crown; a full charge bursts, then rests for 3 s", async () =>
{
    const ui = await open ({ flt_drive: 0.3, flt_res: 1, rmb_size: 1 });
    try
    {
        assert.equal (await charge (ui), 0);
        for (let k = 1; k <= 5; ++k)
        {
            await kick (ui);
            assert.equal (await charge (ui), k, "after kick " + k);
            await wait (ui, 500);
        }

        // The sixth kick: herald bolt, then everything flashes, then the charge is spent.
        await kick (ui);
        assert.ok ((await classes (ui, "glift")).includes ("shake"));
        assert.equal ((await pixels (ui))["10,2"], SUNSET_L);
        await wait (ui, 100);
        let px = await pixels (ui);
        assert.equal (px["12,12"], SUNSET_L);
        assert.ok ((await classes (ui, "habitat")).includes ("shakeBig"));
        await wait (ui, 150);
        assert.equal (await charge (ui), 0);
        await wait (ui, 400);
        assert.ok (! (await classes (ui, "glift")).includes ("shake"));

        // Full again 2.45 s after the burst; a kick at 2.95 s only jumps, one at 3.5 s bursts.
        for (const gap of [0, 450, 450, 450, 450])
        {
            await wait (ui, gap);
            await kick (ui);
        }
        assert.equal (await charge (ui), 5);
        await wait (ui, 500);
        await kick (ui);
        let c = await classes (ui, "glift");
        assert.ok (c.includes ("j") && ! c.includes ("shake"), "inside the rest: " + c);
        assert.equal (await charge (ui), 5);

        await wait (ui, 550);
        await kick (ui);
        c = await classes (ui, "glift");
        assert.ok (c.includes ("shake"), "after the rest: " + c);
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

test ("without kicks the charge drops by one every 0.7 s once 2.2 s have passed", async () =>
{
    const ui = await open ({ flt_drive: 0.3, flt_res: 1, rmb_size: 1 });
    try
    {
        for (let k = 0; k < 3; ++k)
        {
            await kick (ui);
            await wait (ui, 500);
        }
        // 500 ms after the last kick.
        await wait (ui, 1650);
        assert.equal (await charge (ui), 3);
        await wait (ui, 770);       // 2.92 s: one step inside (2.2, 2.9]
        assert.equal (await charge (ui), 2);
        await wait (ui, 700);
        assert.equal (await charge (ui), 1);
        await wait (ui, 700);
        assert.equal (await charge (ui), 0);
    }
    finally { await ui.close(); }
});

test ("clipping above -0.1 dB makes the creature sweat", async () =>
{
    const ui = await open ({});
    try
    {
        const sweat = async () =>
        {
            const px = await pixels (ui);
            return px["21,8"] === SUNSET_S && px["21,9"] === SUNSET_L;
        };
        const cases = [
            // [meter payload (a string is sent as raw JSON), sweating]
            [{ clipOver: -0.05 }, true],
            [{ clipOver: null }, true],       // a non-finite engine value keeps the last state
            [{ clipOver: -0.2 }, false],
            [{ clipOver: 2 }, true],
            [{ lane: 0.1 }, false],           // no clipOver: the clipper is off
            [{ clipOver: -0.1 }, false],
            [{ clipOver: "hot" }, false],
            ['{"clipOver": 1e999}', true],    // an infinite overshoot
            [{ clipOver: "-3" }, false],     // not a number: the clipper's floor, no alarm
            ['{"clipOver": -1e999}', false],
        ];
        for (const [payload, want] of cases)
        {
            if (typeof payload === "string")
                await ui.page.evaluate ((j) => window.__JUCE__.backend.emitByBackend ("meter", j), payload);
            else
                await ui.emit ("meter", payload);
            assert.equal (await sweat(), want, typeof payload === "string" ? payload : JSON.stringify (payload));
        }
    }
    finally { await ui.close(); }
});

test ("other accent themes get a ramp derived from their colour stops", async () =>
{
    const ui = await open ({});
    try
    {
        const accent = async (detail) =>
        {
            await ui.page.evaluate ((d) => document.dispatchEvent (new CustomEvent ("obrun:accent", { detail: d })), detail);
            const px = await pixels (ui);
            // base (between the eyes), outline (head edge), light (cheek), nub (crown)
            return [px["12,12"], px["4,10"], px["5,13"], px["11,5"]];
        };

        // Two stops 200 degrees apart: built around the first with the fixed 36-degree turns.
        assert.deepEqual (await accent ({ key: "split", stops: ["#ff0000", "#00aaff"], accent: "#ff0000", white: false }),
                          ["#f91f1f", "#6a0b28", "#fb7460", "#fdcdbe"]);
        // Two stops 60 degrees apart: the base sits between them, shadows and lights turn by the span.
        assert.deepEqual ((await accent ({ key: "warm", stops: ["#ff0000", "#ffff00"], accent: "#ff0000", white: false })).slice (0, 2),
                          ["#f9811f", "#6a0b10"]);
        // Back to the default: the hand-made ramp of the current theme.
        assert.deepEqual (await accent ({ key: "sunset", stops: [], accent: "#ff7b00", white: true }),
                          ["#f9a806", "#712809", "#f6cf31", "#e08c00"]);

        // Nothing from the event reaches the markup: only rectangles with formatted colours.
        await accent ({ key: "x\"><img src=x onerror=alert(1)>", stops: ["\"/><script>alert(1)</script>", "#00ff00"],
                        accent: "red\" onload=\"x", white: "yes" });
        const shape = await ui.page.evaluate (() =>
        {
            const all = [...document.querySelectorAll ("#ginner *")];
            return { tags: [...new Set (all.map ((e) => e.tagName.toLowerCase()))],
                     fills: all.filter ((e) => e.hasAttribute ("fill")).every ((e) => /^#[0-9a-f]{6}$/.test (e.getAttribute ("fill"))) };
        });
        assert.deepEqual (shape, { tags: ["svg", "rect"], fills: true });
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});

const probe = (ui) => ui.page.evaluate (async () => (await import ("/mascot.js")).mascotProbe.state());

test ("the walk goes step left, stand, step right, stand", async () =>
{
    const ui = await open ({});
    try
    {
        const seen = [];
        for (let ms = 0; ms < 2500; ms += 16)
        {
            const s = await probe (ui);
            if (s.walking && seen.at (-1) !== s.pose)
                seen.push (s.pose);
            await ui.tick (16);
        }
        assert.deepEqual (seen.slice (0, 6), ["stand", "stepL", "stand", "stepR", "stand", "stepL"]);
    }
    finally { await ui.close(); }
});

test ("the pose cache stays bounded while body parameters change for ten minutes", async () =>
{
    // Noise Classic sleeps at rest, so the ten minutes pass without drawing the engine view.
    const ui = await open ({ src_type: 1, nz_mode: 0 });
    try
    {
        // Every distinct pose the page shows, by a hash of its markup.
        await ui.page.evaluate (() =>
        {
            const g = document.getElementById ("ginner");
            window.__poses = new Set();
            const note = () =>
            {
                const text = g.innerHTML;
                let h = 2166136261;
                for (let i = 0; i < text.length; ++i)
                    h = Math.imul (h ^ text.charCodeAt (i), 16777619);
                window.__poses.add (h >>> 0);
            };
            new MutationObserver (note).observe (g, { childList: true });
        });

        const BODY = ["flt_res", "flt_drive", "rmb_size", "flt_cutoff", "rmb_motion"];
        let seed = 7;
        const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
        let largest = 0;
        for (let step = 0; step < 300; ++step)
        {
            // One body parameter moves every two seconds; the clip light flips every four.
            const id = BODY[step % BODY.length];
            await ui.setParam (id, fromNormalised (PARAMS[id], Math.round (2 * random()) / 2));
            if (step % 2 === 0)
                await ui.emit ("meter", { clipOver: step % 4 === 0 ? 0 : -120 });
            await ui.clock.runFor (2000);
            largest = Math.max (largest, (await probe (ui)).poses);
        }
        const shown = await ui.page.evaluate (() => window.__poses.size);
        assert.ok (shown > 400, "the run showed only " + shown + " poses");
        assert.ok (largest <= 300, "the cache grew to " + largest + " poses");
        assert.deepEqual (ui.errors, []);
    }
    finally { await ui.close(); }
});
