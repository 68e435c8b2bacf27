// What keeps moving on an idle page: the engine ring's glow spins only while it is lit, no
// animation runs on an element nobody can see, the habitat's endless motion steps on one shared
// clock, and nothing at all moves or piles up while the window is hidden.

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

/** Local times of the habitat's clocked animations, by element and animation name. */
const habitatTimes = (ui) => ui.page.evaluate (() =>
    Object.fromEntries (document.getAnimations()
        .filter ((a) => a.effect && a.effect.target && a.effect.target.closest ("#habitat"))
        .map ((a) => [(a.effect.target.id || a.effect.target.getAttribute ("class")) + "/" + a.animationName,
                      Number (a.currentTime)])));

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
        assert.ok (Number (await ui.page.evaluate (() => document.getElementById ("engGlow").style.opacity)) > 0);
        assert.equal (await glowRunning (ui), true, "after a kick");

        await ui.emit ("meter", { lane: 0, in: 0 });
        await ui.tick (3000, 50);
        assert.equal (await ui.page.evaluate (() => document.getElementById ("engGlow").style.opacity), "0");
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

        // The header's creature and sparks are on show: their motion keeps stepping.
        const before = await habitatTimes (ui);
        await ui.tick (1000, 100);
        const after = await habitatTimes (ui);
        assert.ok (after["ginner/gbob"] - before["ginner/gbob"] > 900, "the bob");
        assert.ok (after["hspark s2/hspark"] - before["hspark s2/hspark"] > 900, "the second spark");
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
        await ui.tick (200);
        const hidden = await habitatTimes (ui);
        await ui.tick (600);
        assert.deepEqual (await ui.page.evaluate (() => document.getAnimations().filter ((a) => a.playState === "running").length), 0);
        const later = await habitatTimes (ui);
        for (const key in hidden)
            assert.equal (later[key], hidden[key], `${key} holds still`);

        await setHidden (ui, false);
        await ui.tick (200);
        assert.equal (await glowRunning (ui), true);
        assert.ok ((await habitatTimes (ui))["ginner/gbob"] > hidden["ginner/gbob"], "the bob steps again");
    });
});

test ("the habitat's endless and idle motion steps together, at most once per bob step", async () =>
{
    await withOpenPage (browser, { clock: true }, async (ui) =>
    {
        await ui.emit ("meter", { lane: 0, in: 0, onset: 1 });
        await ui.tick (3000, 100);   // walking by now

        // A 4 ms sampler notes every moment at which the habitat's picture can change: a clocked
        // animation's time or the creature's pose. The eruption at 4 s falls into the window.
        await ui.page.evaluate (() =>
        {
            const habitat = document.getElementById ("habitat");
            const state = () => JSON.stringify ([
                document.getAnimations()
                    .filter ((a) => a.effect && a.effect.target && habitat.contains (a.effect.target))
                    .map ((a) => [a.animationName, a.playState, Number (a.currentTime)]),
                document.getElementById ("ginner").innerHTML.length,
                document.getElementById ("grumo").className]);
            window.__changes = [];
            let last = state();
            setInterval (() =>
            {
                const now = state();
                if (now !== last)
                    window.__changes.push (performance.now());
                last = now;
            }, 4);
        });

        await ui.tick (4000, 100);
        const { changes, step, running } = await ui.page.evaluate (async () => ({
            changes: window.__changes,
            step: (await import ("./mascot.js")).HABITAT_STEP_MS,
            running: document.getAnimations()
                .filter ((a) => a.playState === "running" && document.getElementById ("habitat").contains (a.effect.target))
                .map ((a) => a.animationName),
        }));

        assert.deepEqual (running, [], "nothing in the habitat runs on its own while idle");
        assert.ok (changes.length >= 40, `the habitat moves (${changes.length} changes)`);
        assert.ok (changes.length <= Math.ceil (4000 / step) + 1, `${changes.length} changes in 4 s`);

        for (const t of changes)
            assert.ok (t % step < 4.5 || t % step > step - 0.5, `a change off the clock at ${t.toFixed (1)} ms`);

        // The walk keeps its cadence: four poses in about 1.28 s.
        const poses = [];
        for (let i = 0; i < 40; ++i)
        {
            await ui.tick (32, 32);
            const p = await ui.page.evaluate (async () => (await import ("./mascot.js")).mascotProbe.state().pose);
            if (poses.at (-1) !== p)
                poses.push (p);
        }
        assert.ok (poses.length >= 4 && poses.length <= 6, poses.join (" "));
    });
});

test ("kicks while the window is hidden leave the habitat clock no bigger than kicks while it shows", async () =>
{
    // A noise scene at rest lets the frame loop sleep, so the long run costs only the habitat.
    await withOpenPage (browser, { clock: true, fixtures: { params: { src_type: 1 } } }, async (ui) =>
    {
        const held = () => ui.page.evaluate (async () => (await import ("./mascot.js")).mascotProbe.state().clocked);

        // A kick every half second, as in a long session: each one restarts the creature's motion.
        const kicks = async (n) =>
        {
            let most = 0;
            for (let i = 0; i < n; ++i)
            {
                await ui.emit ("viz", { wave: [] });
                await ui.tick (500, 500);
                most = Math.max (most, await held());
            }
            return most;
        };

        const shown = await kicks (40);
        await setHidden (ui, true);
        const hidden = await kicks (240);
        assert.ok (hidden <= shown, `${hidden} animations held after kicks hidden, ${shown} at most when shown`);

        // Shown again, what runs is taken over and keeps stepping.
        await setHidden (ui, false);
        await ui.tick (500, 100);
        assert.ok (await held() <= shown);
        assert.deepEqual (await ui.page.evaluate (() => document.getAnimations()
            .filter ((a) => a.playState === "running" && document.getElementById ("habitat").contains (a.effect.target)
                            && ["gbob", "hspark"].includes (a.animationName))
            .map ((a) => a.animationName)), []);
    });
});

/** Runs in the page before its scripts: records every animation the page is handed by
    getAnimations, how often it asked the whole document, and every custom property it sets.
    held() counts the handed animations that are over (cancelled, or played out) but still on a
    timeline, which the web view of the editor never frees. */
function watchEngineRequests ()
{
    const record = window.__engineRequests = { documentCalls: 0, handed: new Set(), customProperties: 0 };
    record.held = () => [...record.handed]
        .filter ((a) => a.timeline !== null && (a.playState === "idle" || a.playState === "finished")).length;
    const setProperty = CSSStyleDeclaration.prototype.setProperty;
    CSSStyleDeclaration.prototype.setProperty = function (name, ...rest)
    {
        record.customProperties += String (name).startsWith ("--") ? 1 : 0;
        return setProperty.call (this, name, ...rest);
    };
    const wrap = (proto, onDocument) =>
    {
        const original = proto.getAnimations;
        proto.getAnimations = function (...args)
        {
            const list = original.apply (this, args);
            record.documentCalls += onDocument ? 1 : 0;
            list.forEach ((a) => record.handed.add (a));
            return list;
        };
    };
    wrap (Document.prototype, true);
    wrap (Element.prototype, false);
}

test ("while kicks play the page sets no custom property, asks only the habitat for animations and lets each go", async () =>
{
    // The web view of the editor on Linux (WebKitGTK 2.50) keeps every cancelled animation that
    // script has been handed while it stays on a timeline, and keeps styles behind when a custom
    // property that the stylesheet computes with changes: while kicks play, either grows the
    // page's memory without end.
    await withOpenPage (browser, { clock: true, initScript: watchEngineRequests }, async (ui) =>
    {
        const still = () => ui.page.evaluate (() =>
        {
            const { documentCalls, handed, customProperties, held } = window.__engineRequests;
            return { documentCalls, handed: handed.size, kept: held(), customProperties };
        });

        // Kicks, each restarting the creature's motion, and the engine's levels rising and falling.
        const kicks = async (n, first) =>
        {
            for (let i = 0; i < n; ++i)
            {
                await ui.emit ("meter", { lane: 0.4 + 0.05 * (i % 8), in: 0.5, kin: 0.5, onset: first + i });
                await ui.emit ("viz", { wave: [] });
                await ui.tick (250, 50);
                await ui.emit ("meter", { lane: 0.1, in: 0.05, kin: 0.05 });
                await ui.tick (250, 50);
            }
        };

        await kicks (20, 1);
        const early = await still();
        await kicks (60, 21);
        const late = await still();

        assert.equal (late.customProperties, early.customProperties, "custom properties set while kicks play");
        assert.equal (late.documentCalls, 0, "the page asked the whole document for its animations");
        assert.ok (late.handed > early.handed, "the creature's animations restarted and were taken over");
        // At most what the last class changes cancelled is still waiting to be let go.
        assert.ok (late.kept <= Math.max (early.kept, 8), `${late.kept} ended animations kept after 80 kicks (${early.kept} after 20)`);
    });
});

test ("hovers in and out of the habitat leave no more animations held than none", async () =>
{
    // Each hover starts the habitat's border transitions; the creature's clock is handed them
    // while they run. Once played out they never turn idle by themselves, and the editor's web
    // view would keep every one of them for the page's life.
    await withOpenPage (browser, { clock: true, initScript: watchEngineRequests }, async (ui) =>
    {
        const box = await ui.page.locator ("#habitat").boundingBox();
        const inside = [box.x + box.width / 2, box.y + box.height / 2];
        const outside = [box.x + box.width / 2, box.y + box.height + 80];

        // The creature waddles all along: its steps restart classes, and each restart has the
        // clock look at the habitat's animations, while a border still moves and after it stopped.
        const stretch = async (hover) =>
        {
            for (let i = 0; i < 20; ++i)
            {
                for (const at of [inside, outside])
                {
                    if (hover)
                        await ui.page.mouse.move (...at);
                    await ui.tick (700, 50);
                }
            }

            // Transitions run on the page's real time, not on the test's clock.
            await ui.page.waitForTimeout (300);
            await ui.tick (700, 50);
            return ui.page.evaluate (() =>
            {
                const { handed, held } = window.__engineRequests;
                return {
                    held: held(),
                    transitions: [...handed].filter ((a) => a instanceof CSSTransition).length,
                    // What still shows (running, or stepped by the clock) keeps its timeline.
                    detached: document.getElementById ("habitat").getAnimations ({ subtree: true })
                        .filter ((a) => a.timeline === null).map ((a) => a.animationName || a.transitionProperty),
                };
            });
        };

        const none = await stretch (false);
        const hovered = await stretch (true);

        assert.ok (hovered.transitions > none.transitions, "the clock was handed the border's transitions");
        assert.ok (hovered.held <= none.held, `${hovered.held} ended animations held after 20 hovers, ${none.held} without`);
        assert.deepEqual (hovered.detached, []);
        assert.ok ((await ui.page.evaluate (async () => (await import ("./mascot.js")).mascotProbe.state().clocked)) > 0,
                   "the clock still steps the habitat");
    });
});
