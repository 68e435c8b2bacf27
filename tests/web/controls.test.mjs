// The panel's controls: value texts, both directions of every binding kind, drag gestures,
// neutral resets on double-click and the Engine column's panel switching.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./support/index.mjs";

let browser, ui;
before (async () => { browser = await launchBrowser(); ui = await openPage (browser); });
after (async () => { await ui?.close(); await browser?.close(); });

const text = (sel) => ui.page.locator (sel).first().textContent();
const box = (id, scope = "") => `${scope} .valknob[data-param="${id}"]`.trim();
const near = (a, b, eps = 1e-4) => Math.abs (a - b) <= eps;

test ("value boxes show their parameter in the panel's formats", async () =>
{
    await ui.setParam ("verb_type", 2);
    const cases = [
        // [parameter, selector, relay value, text]
        ["rmb_width", box ("rmb_width"), 0.804, "80 %"],
        ["rmb_motion", box ("rmb_motion", '.verb-panel[data-vt="0"]'), 0.5, "50 %"],
        ["env_curve", box ("env_curve"), -0.004, "0 %"],
        ["env_curve", box ("env_curve"), 0.45, "+45 %"],
        ["env_curve", box ("env_curve"), -0.3, "-30 %"],
        ["flt_locut", box ("flt_locut"), 999.6, "1000 Hz"],
        ["flt_locut", box ("flt_locut"), 1000, "1.0 kHz"],
        ["nz_center", box ("nz_center"), 1540, "1.5 kHz"],
        ["nz_size", box ("nz_size"), 40.4, "40 ms"],
        ["nz_size", box ("nz_size"), 1234, "1.23 s"],
        ["env_thresh", box ("env_thresh"), -27.6, "-28 dB"],
        ["env_thresh", box ("env_thresh"), -0.4, "0 dB"],
        ["kick_out", box ("kick_out") + " .vknum", 0, "0 dB"],
        ["kick_out", box ("kick_out") + " .vknum", 0.3, "+0 dB"],
        ["kick_out", box ("kick_out") + " .vknum", -0.3, "0 dB"],
        ["kick_out", box ("kick_out") + " .vknum", 2.6, "+3 dB"],
        ["rmb_motion", box ("rmb_motion", '.verb-panel[data-vt="2"]'), 0, "60 %"],
        ["rmb_motion", box ("rmb_motion", '.verb-panel[data-vt="2"]'), 0.5, "98 %"],
        ["rmb_motion", box ("rmb_motion", '.verb-panel[data-vt="2"]'), 1, "160 %"],
        ["kick_clip_ceil", "#ceilVal", -3.4, "-3 dB"],
    ];
    for (const [id, sel, v, want] of cases)
    {
        await ui.sendRelayValue (id, v);
        assert.equal (await text (sel), want, `${id} at ${v}`);
    }
    // The Output bar keeps its own label beside the number.
    assert.equal (await text (".outbar .oblab"), "Output");
});

test ("choice controls show the choices the relays bring", async () =>
{
    await ui.setParam ("verb_type", 0);
    const seg = ui.page.locator ('[data-param="trig_source"] .cell');
    assert.deepEqual (await seg.allTextContents(), ["INT", "SC"]);
    assert.deepEqual (await seg.evaluateAll ((cells) => cells.map ((c) => c.title)), ["Internal", "Sidechain"]);
    assert.deepEqual (await ui.page.locator ('[data-param="src_type"] .cell').allTextContents(), ["Verb", "Noise"]);
    assert.equal (await text ('[data-param="env1_div"] .ddbtn'), "1/4\u25be");
    assert.equal (await text ('.verb-panel[data-vt="0"] [data-param="verb_type"] .cell'), "Modal");
    assert.equal (await text ('[data-param="flt_char"] .cell'), "Clean");
    assert.equal (await text ('[data-param="nz_type"] .cell'), "Brown");
});

test ("every kind of control drives its parameter and follows the host", async () =>
{
    // segment
    await ui.page.locator ('[data-param="src_type"] .cell', { hasText: "Noise" }).click();
    assert.equal (await ui.value ("src_type"), 1);
    assert.equal (await ui.page.locator ('[data-param="src_type"] .cell.on').textContent(), "Noise");
    await ui.setParam ("src_type", 0);
    assert.equal (await ui.page.locator ('[data-param="src_type"] .cell.on').textContent(), "Verb");

    // cycle key wraps round
    await ui.setParam ("verb_type", 2);
    await ui.page.locator ('.verb-panel[data-vt="2"] [data-param="verb_type"]').click();
    assert.equal (await ui.value ("verb_type"), 0);
    assert.equal (await text ('.verb-panel[data-vt="0"] [data-param="verb_type"] .cell'), "Modal");

    // drop list: opens, sets, closes; a press outside closes it too
    const dd = ui.page.locator ('[data-param="env1_div"]');
    await dd.locator (".ddbtn").click();
    assert.equal (await dd.evaluate ((el) => el.classList.contains ("open")), true);
    await dd.locator (".dditem", { hasText: "1/8" }).click();
    assert.equal (await ui.value ("env1_div"), 4);
    assert.equal (await dd.evaluate ((el) => el.classList.contains ("open")), false);
    assert.equal (await dd.locator (".dditem.on").textContent(), "1/8");
    await dd.locator (".ddbtn").click();
    await ui.page.mouse.click (600, 300);
    assert.equal (await dd.evaluate ((el) => el.classList.contains ("open")), false);

    // Ceil bar: the LED switches the clipper and leaves the ceiling alone
    await ui.setParam ("kick_clip_ceil", -6);
    await ui.page.locator ("#ceilLed").click();
    assert.equal (await ui.value ("kick_clip_on"), false);
    assert.equal (await ui.value ("kick_clip_ceil"), -6);
    assert.equal (await ui.page.locator ("#ceilBar.off").count(), 1);
    assert.equal ((await ui.relay ("kick_clip_ceil", "sliderDragStarted")).length, 0, "the LED press started a drag");
    await ui.setParam ("kick_clip_on", true);
    assert.equal (await ui.page.locator ("#ceilBar.off").count(), 0);

    // value box and fader follow host changes
    await ui.setParam ("flt_res", 0.42);
    assert.equal (await text (box ("flt_res")), "42 %");
    await ui.setParam ("mix_lvl", 0.50119);
    const top = (part) => ui.page.locator ('[data-param="mix_lvl"] ' + part).evaluate ((h) => h.style.top);
    assert.equal (await top (".vhandle"), "43.8%");
    await ui.setParam ("mix_lvl", 1);
    assert.deepEqual ([await top (".vhandle"), await top (".vfill")], ["25%", "25%"], "unity gain sits at 75 % of the travel");
});

async function drag (sel, dy, { shift = false } = {})
{
    const r = await ui.page.locator (sel).first().boundingBox();
    const x = r.x + r.width / 2, y = r.y + r.height / 2;
    await ui.page.mouse.move (x, y);
    if (shift)
        await ui.page.keyboard.down ("Shift");
    await ui.page.mouse.down();
    await ui.page.mouse.move (x, y - dy, { steps: 8 });
    await ui.page.mouse.up();
    if (shift)
        await ui.page.keyboard.up ("Shift");
}

test ("a drag marks an undo point, then sends drag started, values and drag ended", async () =>
{
    await ui.setParam ("env_hold", 0);
    await ui.clearLog();
    await drag (box ("env_hold"), 200);
    assert.ok (near (await ui.normalised ("env_hold"), 1), "200 px up covers the whole range");

    const log = await ui.log();
    const relay = log.filter ((e) => e.kind === "relay" && e.id === "env_hold");
    const kinds = relay.map ((e) => e.eventType);
    assert.equal (kinds[0], "sliderDragStarted");
    assert.equal (kinds[kinds.length - 1], "sliderDragEnded");
    assert.ok (kinds.length >= 4, kinds.join (","));
    assert.ok (kinds.slice (1, -1).every ((k) => k === "valueChanged"), kinds.join (","));
    assert.ok (relay.filter ((e) => e.eventType === "valueChanged").every ((e) => e.inGesture));
    const mark = log.find ((e) => e.kind === "native" && e.name === "undoMark");
    assert.ok (mark && mark.seq < relay[0].seq, "no undo mark before the gesture");

    await ui.setParam ("env_hold", 0);
    await drag (box ("env_hold"), 100, { shift: true });
    assert.ok (near (await ui.normalised ("env_hold"), 100 / 700), "Shift makes the drag 3.5 times finer");

    await ui.setParam ("env_hold", 0.5);
    await drag (box ("env_hold"), -400);
    assert.equal (await ui.normalised ("env_hold"), 0);

    // faders drag the same way
    await ui.setParam ("rmb_mix", 0);
    await drag ('.vfader[data-param="rmb_mix"]', 100);
    assert.ok (near (await ui.normalised ("rmb_mix"), 0.5, 0.002));
});

test ("double-click resets to the neutral position as one gesture, or does nothing", async () =>
{
    const cases = [
        // [selector, parameter, setup, start value, expected value]
        ['.vfader[data-param="mix_lvl"]', "mix_lvl", {}, 0.2, 1],
        ['.vfader[data-param="rmb_mix"]', "rmb_mix", {}, 1.5, 1],
        [box ("rmb_motion", '.verb-panel[data-vt="2"]'), "rmb_motion", { src_type: 0, verb_type: 2 }, 0.9, 0.5],
        [box ("rmb_motion", '.verb-panel[data-vt="0"]'), "rmb_motion", { src_type: 0, verb_type: 0 }, 0.9, 0.9],
        [box ("vb_focus", '.verb-panel[data-vt="0"]'), "vb_focus", { src_type: 0, verb_type: 0 }, 120, 120],
        [box ("env_thresh"), "env_thresh", {}, -10, -10],
        [box ("env_atk"), "env_atk", {}, 0.2, 0.2],
        [box ("env_start"), "env_start", {}, 0.2, 0],
        [box ("env_curve"), "env_curve", {}, 0.5, 0],
        [box ("env2_depth"), "env2_depth", {}, 0.7, 0],
        [box ("flt_locut"), "flt_locut", {}, 500, 20],
        [box ("flt_res"), "flt_res", {}, 0.5, 0],
        [box ("flt_drive"), "flt_drive", {}, 0.5, 0],
        [box ("kick_out"), "kick_out", {}, 5, 0],
        [box ("nz_move", '.noise-panel[data-nm="0"]'), "nz_move", { src_type: 1, nz_mode: 0 }, 0.4, 0],
        [box ("nz_stereo", '.noise-panel[data-nm="0"]'), "nz_stereo", { src_type: 1, nz_mode: 0 }, 0.4, 0],
        [box ("nz_bed", '.noise-panel[data-nm="1"]'), "nz_bed", { src_type: 1, nz_mode: 1 }, 0.4, 0.4],
        [box ("nz_click", '.noise-panel[data-nm="2"]'), "nz_click", { src_type: 1, nz_mode: 2 }, 0.4, 0],
    ];
    for (const [sel, id, setup, from, want] of cases)
    {
        for (const [k, v] of Object.entries (setup))
            await ui.setParam (k, v);
        await ui.setParam (id, from);
        await ui.clearLog();
        await ui.page.locator (sel).first().dblclick();
        assert.ok (near (await ui.value (id), want), `${id}: ${await ui.value (id)} instead of ${want}`);
        const values = await ui.relay (id, "valueChanged");
        if (want === from)
        {
            assert.equal (values.length, 0, id + " moved");
            continue;
        }
        assert.equal (values.length, 1, id);
        assert.ok (values[0].inGesture, id + " was reset outside a gesture");
        const kinds = (await ui.relay (id)).map ((e) => e.eventType);
        assert.equal (kinds[kinds.length - 1], "sliderDragEnded");
    }
    assert.equal (await ui.page.locator ('[data-param="mix_lvl"] .vhandle').evaluate ((h) => h.style.top), "25%");

    // The views' rings reset through the page's shared function.
    await ui.setParam ("flt_cutoff", 800);
    await ui.setParam ("rmb_size", 0.3);
    await ui.page.evaluate (async () =>
    {
        const J = await import ("./juce.js");
        window.Drv.resetParam ("flt_cutoff", J.getSliderState ("flt_cutoff"));
        window.Drv.resetParam ("rmb_size", J.getSliderState ("rmb_size"));
    });
    assert.equal (await ui.value ("flt_cutoff"), 20000);
    assert.equal (await ui.value ("rmb_size"), 0.3);
});

test ("the Engine column shows only the card of the active source and type", async () =>
{
    const visible = () => ui.page.evaluate (() =>
        Array.from (document.querySelectorAll (".engfoot .card"))
            .filter ((c) => getComputedStyle (c).visibility === "visible")
            .map ((c) => (c.classList.contains ("verb-panel") ? "verb" + c.dataset.vt : "noise" + c.dataset.nm)));
    await ui.setParam ("src_type", 0);
    await ui.setParam ("verb_type", 1);
    await ui.setParam ("nz_mode", 2);
    assert.deepEqual (await visible(), ["verb1"]);
    await ui.setParam ("src_type", 1);
    assert.deepEqual (await visible(), ["noise2"], "a verb card marked on still showed under Noise");
    assert.equal (await ui.page.locator ('.verb-panel[data-vt="1"].on').count(), 1);
    await ui.setParam ("nz_mode", 0);
    assert.deepEqual (await visible(), ["noise0"]);
    // the foot never reflows: every card sits in the same place
    const tops = await ui.page.evaluate (() => Array.from (document.querySelectorAll (".engfoot .card")).map ((c) => c.getBoundingClientRect().top));
    assert.equal (new Set (tops).size, 1);
});
