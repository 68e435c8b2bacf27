// The header mascot: a pixel baby monster painted once per pose on a 24 x 24 grid and
// swapped in as SVG; all motion comes from CSS classes and timers, never a frame loop. The
// habitat's endless and idle motion steps on one shared clock (below).

import { getSliderState } from "./juce.js";
import { engineValue } from "./kit.js";

const GRID = 24;
// Poses kept painted. The feature space is large (five body steps times every action frame), so
// an automated body parameter would otherwise fill the cache without end.
const POSE_CACHE_SIZE = 256;
const clamp = (v, lo, hi) => Math.min (hi, Math.max (lo, v));

// Hand-made ramps of the default accent theme.
const SUNSET = {
    dark:  { O: "#712809", d: "#d67200", B: "#ffad0a", b: "#ffe047", F: "#fffad6",
             S: "#fff5b8", E: "#f0fff5", P: "#05140b", L: "#f0fff5", G: "#58d8f0" },
    white: { O: "#712809", d: "#c76c05", B: "#f9a806", b: "#f6cf31", F: "#f4de71",
             S: "#e08c00", E: "#f0fff5", P: "#05140b", L: "#f0fff5", G: "#58d8f0" },
};

const HEX6 = /^#[0-9a-f]{6}$/;

//==============================================================================
// Colour conversions (the standard formulas; the page formats every hex itself).

function hexToHsl (text)
{
    const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec (String (text == null ? "" : text).trim());

    if (! m)
        return null;

    let h = m[1];

    if (h.length === 3)
        h = h[0] + h[0] + h[1] + h[1] + h[2] + h[2];

    const r = parseInt (h.slice (0, 2), 16) / 255, g = parseInt (h.slice (2, 4), 16) / 255, b = parseInt (h.slice (4, 6), 16) / 255;
    const max = Math.max (r, g, b), min = Math.min (r, g, b);
    const l = (max + min) / 2;
    const d = max - min;

    if (d === 0)
        return { h: 0, s: 0, l };

    const s = d / (1 - Math.abs (2 * l - 1));
    let hue;

    if (max === r)      hue = 60 * (((g - b) / d) % 6);
    else if (max === g) hue = 60 * ((b - r) / d + 2);
    else                hue = 60 * ((r - g) / d + 4);

    return { h: (hue + 360) % 360, s, l };
}

function hslToHex (h, s, l)
{
    const hue = ((h % 360) + 360) % 360;
    const sat = clamp (s, 0, 1), lig = clamp (l, 0, 1);
    const c = (1 - Math.abs (2 * lig - 1)) * sat;
    const x = c * (1 - Math.abs (((hue / 60) % 2) - 1));
    const m = lig - c / 2;
    const sector = Math.floor (hue / 60);
    const [r, g, b] = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c], [c, 0, x]][sector] || [c, x, 0];
    const hex = (v) => clamp (Math.round ((v + m) * 255), 0, 255).toString (16).padStart (2, "0");
    return "#" + hex (r) + hex (g) + hex (b);
}

/** Signed shortest hue arc from a to b, in -180..180. */
function hueArc (a, b)
{
    let d = ((b - a) % 360 + 360) % 360;
    return d > 180 ? d - 360 : d;
}

/** Ramp for an accent theme: the key "sunset" (or no detail) keeps the hand-made ramp. */
export function rampFor (detail, whiteTheme)
{
    const white = detail && typeof detail.white === "boolean" ? detail.white : whiteTheme;

    if (! detail || detail.key === "sunset")
        return white ? SUNSET.white : SUNSET.dark;

    const source = Array.isArray (detail.stops) && detail.stops.length > 0 ? detail.stops : [detail.accent];
    const kept = source.map (hexToHsl).filter ((c) => c && c.s >= 0.25 && c.l >= 0.12 && c.l <= 0.92);
    const c0 = kept[0] || hexToHsl (detail.accent) || { h: 190, s: 0.8, l: 0.5 };
    const c1 = kept.length > 0 ? kept[kept.length - 1] : c0;

    const chroma = (c) => c.s * (1 - Math.abs (2 * c.l - 1));
    const pool = kept.length > 0 ? kept : [c0];
    const s = clamp (pool.reduce ((sum, c) => sum + chroma (c), 0) / pool.length, 0.6, 0.95);

    const span = hueArc (c0.h, c1.h);
    let base, shadowTurn, lightTurn;

    if (kept.length >= 2 && Math.abs (span) <= 120)
    {
        const w = Math.max (Math.abs (span), 36) * (span < 0 ? -1 : 1);
        base = c0.h + 0.45 * span;
        shadowTurn = -w;
        lightTurn = w;
    }
    else
    {
        // Shadows lean to blue, lights to yellow, as painters do.
        base = c0.h;
        shadowTurn = 36 * Math.sign (hueArc (base, 240));
        lightTurn = 36 * Math.sign (hueArc (base, 60));
    }

    return {
        O: hslToHex (base + 0.5 * shadowTurn, 0.85 * s, 0.23),
        d: hslToHex (base + 0.25 * shadowTurn, s, 0.41),
        B: hslToHex (base, s, 0.55),
        b: hslToHex (base + 0.22 * lightTurn, s, white ? 0.58 : 0.68),
        F: hslToHex (base + 0.4 * lightTurn, s, white ? 0.72 : 0.92),
        S: hslToHex (base + 0.4 * lightTurn, s, white ? 0.46 : 0.87),
        E: SUNSET.dark.E, P: SUNSET.dark.P, L: SUNSET.dark.L,
        G: hslToHex (base + 180, 0.83, 0.64),
    };
}

//==============================================================================
// Painting one pose.

const BOLTS = {
    A: [[13, 2], [14, 2], [15, 3], [16, 3], [17, 4], [18, 4], [19, 5], [20, 5], [16, 2]],
    B: [[9, 2], [8, 2], [7, 3], [6, 3], [5, 3], [4, 3], [3, 4], [2, 4], [1, 4], [5, 4], [4, 5]],
    C: [[10, 2], [11, 2], [10, 3], [11, 3],
        [9, 2], [8, 3], [7, 3], [6, 4], [5, 4], [4, 5], [3, 5], [2, 6],
        [12, 2], [13, 3], [14, 3], [15, 4], [16, 4], [17, 5], [18, 5], [19, 6],
        [11, 4], [10, 5], [10, 6], [11, 6],
        [7, 2], [14, 2], [4, 4], [19, 4]],
};

const CHARGED_SPARKS = [[3, 5], [4, 5], [20, 7], [21, 7], [1, 11], [2, 11], [21, 13], [22, 13]];

const EFFECT_PIXELS = {
    burst:   [[0, 0], [1, 1], [23, 0], [22, 1], [0, 23], [1, 22], [23, 23], [22, 22],
              [11, 0], [12, 0], [0, 11], [0, 12], [23, 11], [23, 12]],
    release: [[0, 7], [1, 7], [2, 7], [21, 7], [22, 7], [23, 7],
              [0, 17], [1, 17], [22, 17], [23, 17], [0, 0], [1, 0], [22, 0], [23, 0]],
    spark1:  [[3, 3], [20, 3], [2, 14], [21, 15], [12, 0]],
    spark2:  [[4, 2], [19, 16]],
};

// Charge lights these regions in order, from the flanks up to the crown.
const CHARGE_REGIONS = [
    (x, y) => y === 18,
    (x, y) => y === 17,
    (x, y) => (y === 4 || y === 5) && ((x >= 4 && x <= 9) || (x >= 14 && x <= 19)),
    (x, y) => y === 5 && x >= 10 && x <= 13,
    (x, y) => (y === 3 || y === 4) && x >= 10 && x <= 13,
];

export function paintPose (f)
{
    const g = new Array (GRID * GRID).fill ("");
    const inside = (x, y) => x >= 0 && x < GRID && y >= 0 && y < GRID;
    const set = (x, y, c) => { if (inside (x, y)) g[y * GRID + x] = c; };
    const get = (x, y) => (inside (x, y) ? g[y * GRID + x] : null);
    const run = (y, x0, x1, c, mirrored) =>
    {
        for (let x = x0; x <= x1; ++x)
        {
            set (x, y, c);

            if (mirrored)
                set (GRID - 1 - x, y, c);
        }
    };

    // 1. Head, lit from the upper left.
    run (6, 7, 16, "O");
    run (7, 5, 6, "O", true);
    run (7, 7, 16, "B");

    for (let y = 8; y <= 14; ++y)
    {
        run (y, 4, 19, "O");
        run (y, 5, 18, "B");
    }

    run (15, 5, 18, "O"); run (15, 6, 17, "B");
    run (16, 6, 17, "O"); run (16, 7, 16, "B");
    run (13, 5, 6, "b", true); run (14, 5, 6, "b", true);
    run (7, 7, 10, "b"); run (8, 5, 6, "b");

    // 2. Crown.
    run (5, 11, 12, "S"); run (5, 7, 8, "S", true);

    if (f.crown >= 1)
        run (4, 11, 12, "S");

    if (f.crown >= 2)
    {
        run (3, 11, 12, "S");
        run (4, 7, 8, "S", true);
    }

    // 3. Torso with shoulder shadow and diaper.
    const lo = [8, 7, 6][f.body], hi = GRID - 1 - lo;

    for (let y = 17; y <= 20; ++y)
    {
        set (lo, y, "O");
        set (hi, y, "O");
        run (y, lo + 1, hi - 1, y === 17 ? "d" : y >= 19 ? "E" : "B");
    }

    // 4. Flank spikes.
    if (f.crown >= 1)
    {
        const extra = f.crown >= 2 ? 1 : 0;
        run (17, lo - 1 - extra, lo - 1, "S", true);
        run (18, lo - 2 - extra, lo - 1, "S", true);
    }

    // 5. Mouth.
    const roarFace = f.roar || f.mouth === 2;

    if (roarFace)
    {
        run (14, 8, 15, "O");
        set (7, 15, "O"); run (15, 8, 9, "E", true); run (15, 10, 13, "P"); set (16, 15, "O");
        run (16, 8, 15, "O");
        // The pacifier flies off to the top right.
        run (1, 17, 20, "E"); run (2, 17, 20, "E"); run (3, 18, 19, "E");
        run (2, 14, 15, "S");
    }
    else
    {
        if (f.mouth === 1)
        {
            run (14, 7, 16, "O");
            set (7, 13, "O"); set (16, 13, "O");
        }

        for (const y of [14, 15])
        {
            set (9, y, "O"); run (y, 10, 13, "E"); set (14, y, "O");
        }

        set (10, 16, "O"); run (16, 11, 12, "E"); set (13, 16, "O");
    }

    // 6. Eyes.
    if (f.blink)
    {
        run (11, 6, 10, "O", true);
    }
    else if (roarFace)
    {
        run (9, 7, 10, "O", true);
        run (10, 6, 10, "E", true);

        for (const y of [11, 12])
        {
            run (y, 6, 7, "E", true);
            run (y, 8, 10, "P", true);
        }
    }
    else if (f.eyes === 0)
    {
        run (10, 6, 10, "O", true);
        run (11, 6, 10, "E", true);
        run (12, 6, 6, "E", true); run (12, 7, 8, "P", true); run (12, 9, 10, "E", true);
    }
    else if (f.eyes === 1)
    {
        run (9, 7, 10, "E", true);

        for (const y of [10, 11])
        {
            run (y, 6, 6, "E", true); run (y, 7, 8, "P", true); run (y, 9, 10, "E", true);
        }

        run (12, 6, 10, "E", true);
        set (7, 10, "E"); set (15, 10, "E");
    }
    else
    {
        run (8, 7, 10, "E", true);

        for (const y of [9, 10, 11])
        {
            run (y, 6, 6, "E", true); run (y, 7, 9, "P", true); run (y, 10, 10, "E", true);
        }

        run (12, 6, 10, "E", true);
        set (7, 9, "E"); set (14, 9, "E");
    }

    // 7. Legs: the left one is painted, the right one mirrored.
    const leg = (kind, mirrored) =>
    {
        const X = (x) => (mirrored ? GRID - 1 - x : x);
        const line = (y, x0, x1) =>
        {
            for (let x = x0; x <= x1; ++x)
                set (X (x), y, x === x0 || x === x1 ? "O" : "B");
        };
        const sole = (y, x0, x1) => { for (let x = x0; x <= x1; ++x) set (X (x), y, "O"); };

        switch (kind)
        {
            case "up":     line (21, 6, 10); sole (22, 6, 10); break;
            case "tuck":   line (21, 8, 11); sole (22, 8, 11); break;
            case "squash": line (21, 6, 9);  sole (22, 5, 9);  break;
            case "lift":   sole (21, 6, 10); break;
            default:       line (21, 7, 10); line (22, 6, 10); sole (23, 6, 10); break;
        }
    };

    const leftKind = f.pose === "stepL" ? "up" : f.pose === "tuck" ? "tuck" : f.pose === "squash" ? "squash" : "stand";
    const rightKind = f.pose === "stepR" ? "up" : f.pose === "stomp" ? "lift" : leftKind === "up" ? "stand" : leftKind;
    leg (leftKind, false);
    leg (rightKind, true);

    {
        let first = -1, last = -1;

        for (let x = 0; x < GRID; ++x)
            if (get (x, 21) === "O") { if (first < 0) first = x; last = x; }

        for (let x = first + 1; first >= 0 && x < last; ++x)
        {
            if (get (x, 21) === "")
                set (x, 21, "E");
            else if (get (x, 21) === "B" && get (x, 22) === "B")
                set (x, 21, "d");
        }
    }

    // 8. Tail.
    if (f.tail >= 1)
    {
        const band = [[19, 22], [20, 22], [20, 21], [21, 21]];

        if (f.tail >= 2)
            band.push ([21, 20], [22, 20], [22, 19]);

        const inBand = (x, y) => band.some (([bx, by]) => bx === x && by === y);

        for (const [x, y] of band)
            set (x, y, "B");

        for (const [x, y] of band)
            for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]])
            {
                const c = get (x + dx, y + dy);

                if ((c === "" || c === "S") && ! inBand (x + dx, y + dy))
                    set (x + dx, y + dy, "O");
            }

        for (const [x, y] of f.tail >= 2 ? [[22, 18], [22, 17]] : [[21, 20], [22, 20]])
            set (x, y, "S");

        for (const [x, y] of band)
            if (y === 22)
                set (x, y, "d");
    }

    // 9. Charge.
    for (let i = 0; i < Math.min (f.charge, CHARGE_REGIONS.length); ++i)
        for (let y = 0; y < GRID; ++y)
            for (let x = 0; x < GRID; ++x)
                if (g[y * GRID + x] === "S" && CHARGE_REGIONS[i] (x, y))
                    g[y * GRID + x] = "L";

    // 10. Effects.
    if (f.charge >= 5 && f.bolt === "none" && f.effect === "none")
        for (const [x, y] of CHARGED_SPARKS)
            set (x, y, "G");

    if (f.bolt !== "none")
    {
        const path = BOLTS[f.bolt[0]];
        const glow = f.bolt.length > 1;

        for (const [x, y] of path)
            set (x, y, glow ? "G" : "L");
    }

    if (f.effect === "burst")
        for (let i = 0; i < g.length; ++i)
            if (g[i] !== "")
                g[i] = "L";

    if (f.effect !== "none" && EFFECT_PIXELS[f.effect])
        for (const [x, y] of EFFECT_PIXELS[f.effect])
            set (x, y, "G");

    // 11. Marks.
    if (f.roar)
        for (const [x, y] of [[3, 2], [2, 3], [4, 3], [3, 4]])
            set (x, y, "S");

    if (f.sweat)
    {
        for (const [x, y] of [[21, 8], [20, 9], [20, 10], [21, 10]])
            set (x, y, "S");

        set (21, 9, "E");
    }

    if (f.spark)
        for (const [x, y] of [[11, 9], [12, 10], [11, 11]])
            set (x, y, "E");

    if (f.trails)
    {
        for (let y = 8; y <= 11; ++y) set (1, y, "S");
        for (let y = 10; y <= 12; ++y) set (22, y, "S");
        for (let y = 14; y <= 16; ++y) set (22, y, "S");
    }

    return g;
}

export function poseSvg (grid, palette)
{
    let out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"100%\" height=\"100%\">";

    for (let i = 0; i < grid.length; ++i)
    {
        const fill = grid[i] ? palette[grid[i]] : null;

        // Only colours the page formatted itself ever reach the markup.
        if (! fill || ! HEX6.test (fill))
            continue;

        out += "<rect x=\"" + (i % GRID) + "\" y=\"" + Math.floor (i / GRID)
             + "\" width=\"1.03\" height=\"1.03\" fill=\"" + fill + "\"/>";
    }

    return out + "</svg>";
}

//==============================================================================
// The habitat clock. The creature's bob, the crater sparks and the walk loop without end; the
// walking dust and the eruption are one-shots that the creature's timers start again and again.
// All are CSS animations, and each change of any of them costs the web view a whole rendering
// pass (several milliseconds in a software-rendered view, whatever the size of the change). Left
// to themselves their steps fall at unrelated moments and the eased ones ask for every display
// frame, so an idle window would repaint some seventy times a second. The clock holds these
// animations paused and sets all their times at once, every 1.1 s / 17 (the period of the bob's
// steps, not their phase: the bob started whenever its element appeared), so the whole habitat
// costs one pass per tick. A one-shot is stepped like the rest until it has played out. Keyframes,
// durations, delays and easing stay in the stylesheet; a kick's own reactions (jump, stomp, shake,
// rings, landing dust) are left to run at the display's rate.
//
// Only the habitat's animations are ever handed to script, and each is let go once it is over.
// WebKitGTK 2.50 never frees an animation that script has been handed while it has a timeline,
// even once it is cancelled, so asking the whole document for its animations on every class
// change kept every restarted animation and transition of the page, a few MB a minute while
// kicks play. An animation that has ended is taken off the timeline, which lets it go: one that
// its class or element cancelled, and one that played out on its own (the habitat's border
// transitions on every hover, a kick's reactions), which never turns idle by itself. Neither
// shows any more, so nothing on the page changes; one that holds its last frame (a forwards fill)
// waits until its class goes. The animations the clock steps are held paused and never end here.

/** Period of the habitat clock in ms: the length of one of the bob's steps. */
export const HABITAT_STEP_MS = 1100 / 17;

// The keyframes the clock drives (by animation name).
const CLOCKED_ANIMATIONS = new Set (["gbob", "hspark", "gwalk", "bwdustgo", "eglow", "esmoke", "epart"]);

function habitatClock (root, now)
{
    const clocked = new Map();   // animation -> page time (ms) of its local time 0
    // One-shots that have played out. Held paused at their end they still count as current, so
    // the page keeps listing them until their class is removed; without this mark the next
    // adoption would take each one over again and the tick would retire it again, forever.
    const retired = new WeakSet();
    const seen = new Set();   // every habitat animation script has been handed, until it is let go
    const queued = new Set();   // a function waits once, however often it was asked for
    let timer = null;

    const hidden = () => document.visibilityState === "hidden";

    /** True once an animation shows nothing any more (see above). */
    const ended = (a) =>
    {
        if (a.playState === "idle")
            return true;

        if (a.playState !== "finished" || clocked.has (a))
            return false;

        const fill = a.effect ? a.effect.getComputedTiming().fill : "none";
        return fill !== "forwards" && fill !== "both";
    };

    /** Lets an animation go once it has ended (see above). */
    const release = (a) =>
    {
        clocked.delete (a);
        seen.delete (a);

        try { a.timeline = null; } catch (err) {}
    };

    const schedule = () =>
    {
        if (timer !== null || hidden() || (clocked.size === 0 && queued.size === 0))
            return;

        // Ticks keep to one grid, so the steps stay evenly spaced however late a timer fires.
        // Timers count whole milliseconds and may fire a fraction of one before their line; a
        // wait of less than 1 ms is such a tick's own line, and taking it would draw twice.
        const wait = HABITAT_STEP_MS - (now() % HABITAT_STEP_MS);
        timer = setTimeout (tick, wait < 1 ? wait + HABITAT_STEP_MS : wait);
    };

    /** Takes over every clocked animation that runs on its own, keeping its phase. A hidden
        window takes over nothing: its ticks do not run, so the animations that kicks replace
        would never leave the map; the page's sleep class holds the new ones still until the
        window shows again, and then they are all taken over at once. */
    const adopt = () =>
    {
        if (hidden())
            return;

        let found = false;

        for (const a of seen)
        {
            if (ended (a))
                release (a);
        }

        for (const a of root.getAnimations ({ subtree: true }))
        {
            seen.add (a);

            if (clocked.has (a) || retired.has (a) || ! CLOCKED_ANIMATIONS.has (a.animationName))
                continue;

            const t = Number (a.currentTime);
            a.pause();
            clocked.set (a, now() - (Number.isFinite (t) ? t : 0));
            found = true;
        }

        if (found)
            schedule();
    };

    const tick = () =>
    {
        timer = null;

        if (hidden())
            return;

        const t = now();

        for (const [a, start] of clocked)
        {
            // A removed class cancels its animation; a new one is adopted when it appears.
            if (a.playState === "idle" || ! a.effect)
            {
                release (a);
                continue;
            }

            const end = a.effect.getComputedTiming().endTime;
            const local = t - start;

            if (local >= end)
            {
                a.currentTime = end;
                clocked.delete (a);
                retired.add (a);
            }
            else
            {
                a.currentTime = local;
            }
        }

        const due = [...queued];
        queued.clear();

        for (const fn of due)
        {
            try { fn(); } catch (err) {}
        }

        schedule();
    };

    // Class changes start new animations; a mutation record arrives before the next rendering,
    // so a new animation never shows a free-running frame.
    new MutationObserver (adopt).observe (root, { attributes: true, attributeFilter: ["class"], subtree: true });

    document.addEventListener ("visibilitychange", () =>
    {
        if (hidden())
        {
            clearTimeout (timer);
            timer = null;
        }
        else
        {
            adopt();
            schedule();
        }
    });

    adopt();

    return {
        /** Runs fn with the next step, so that its change is drawn together with the habitat's;
            asking again before then changes nothing (a hidden window asks for nothing twice). */
        onNextStep: (fn) =>
        {
            queued.add (fn);
            schedule();
        },

        /** Number of animations the clock holds now. */
        size: () => clocked.size,
    };
}

//==============================================================================

function start()
{
    const ginner = document.getElementById ("ginner");

    if (! ginner)
        return;

    const glift = document.getElementById ("glift");
    const rig = document.getElementById ("grumo");
    const habitat = document.getElementById ("habitat");
    const sprite = (id) => document.getElementById (id);
    const backend = window.__JUCE__ && window.__JUCE__.backend;
    const now = () => performance.now();

    const guard = (fn) => (...args) => { try { return fn (...args); } catch (err) { return undefined; } };
    const later = (ms, fn) => setTimeout (guard (fn), ms);

    const clock = habitatClock (habitat || document.body, now);

    const restart = (el, cls) =>
    {
        if (! el)
            return;

        el.classList.remove (cls);
        el.getBoundingClientRect();   // a reflow, so the animation starts over
        el.classList.add (cls);
    };

    const states = {};

    for (const id of ["flt_res", "flt_drive", "rmb_size", "flt_cutoff", "rmb_motion"])
    {
        try { states[id] = getSliderState (id); } catch (err) { states[id] = null; }
    }

    const normalised = (id) =>
    {
        const s = states[id];
        const v = s ? Number (s.getNormalisedValue()) : NaN;
        return Number.isFinite (v) ? clamp (v, 0, 1) : 0.5;
    };

    const step = (id) => clamp (Math.round (2 * normalised (id)), 0, 2);

    // Pose and behaviour state.
    const pose = { pose: "stand", blink: false, roar: false, charge: 0, bolt: "none", effect: "none",
                   sweat: false, spark: false, trails: false };
    let palette = SUNSET.dark;
    const cache = new Map();
    let shownKey = null;
    let busy = false, bursting = false, walking = false, walkStep = 0, walkTimer = null;
    let lastKick = -1e9, lastRoar = -1e9, lastBurst = -1e9, lastBolt = "B";

    const render = guard (() =>
    {
        const f = { crown: step ("flt_res"), mouth: step ("flt_drive"), body: step ("rmb_size"),
                    eyes: step ("flt_cutoff"), tail: step ("rmb_motion"), ...pose };
        const key = [f.crown, f.mouth, f.body, f.eyes, f.tail, f.pose, f.blink ? 1 : 0, f.roar ? 1 : 0,
                     f.charge, f.bolt, f.effect, f.sweat ? 1 : 0, f.spark ? 1 : 0, f.trails ? 1 : 0].join ("|");

        if (key === shownKey)
            return;

        let svg = cache.get (key);

        if (svg === undefined)
        {
            svg = poseSvg (paintPose (f), palette);

            // Least recently used first: a Map iterates in insertion order and a hit re-inserts.
            if (cache.size >= POSE_CACHE_SIZE)
                cache.delete (cache.keys().next().value);
        }
        else
        {
            cache.delete (key);
        }

        cache.set (key, svg);

        ginner.innerHTML = svg;
        shownKey = key;
    });

    //==========================================================================
    // Actions.
    const jump = () =>
    {
        busy = true;
        restart (glift, "j"); restart (ginner, "j");
        pose.pose = "tuck"; pose.trails = true; render();
        later (300, () => { pose.pose = "squash"; pose.trails = false; render(); });
        later (360, () => restart (sprite ("bdust"), "go"));
        later (440, () =>
        {
            glift.classList.remove ("j"); ginner.classList.remove ("j");
            pose.pose = "stand"; busy = false; render();
        });
    };

    const stomp = () =>
    {
        busy = true;
        restart (glift, "st"); restart (ginner, "st");
        pose.pose = "stomp"; render();
        later (150, () =>
        {
            pose.pose = "stand"; pose.effect = "burst"; render();
            restart (sprite ("bdust"), "go"); restart (habitat, "shakeBig");
        });
        later (250, () => { pose.effect = "none"; render(); });
        later (320, () =>
        {
            glift.classList.remove ("st"); ginner.classList.remove ("st");
            busy = false; render();
        });
    };

    const roar = () =>
    {
        busy = true;
        lastRoar = now();
        pose.roar = true; render();
        restart (glift, "shake"); restart (sprite ("brings"), "go");
        later (560, () => { glift.classList.remove ("shake"); pose.roar = false; busy = false; render(); });
    };

    const burst = () =>
    {
        busy = true;
        bursting = true;
        lastBurst = now();
        pose.bolt = "C"; render();
        restart (glift, "shake");
        later (80, () =>
        {
            pose.bolt = "none"; pose.effect = "burst"; render();
            restart (habitat, "shakeBig"); restart (sprite ("brings"), "go");
        });
        later (190, () => { pose.effect = "release"; pose.charge = 0; pose.roar = true; render(); });
        later (290, () => { pose.effect = "spark1"; pose.roar = false; render(); });
        later (430, () => { pose.effect = "spark2"; render(); });
        later (610, () =>
        {
            pose.effect = "none"; glift.classList.remove ("shake");
            bursting = false; busy = false; render();
        });
    };

    //==========================================================================
    // Walking.
    const WALK = ["stepL", "stand", "stepR", "stand"];

    const stepOn = guard (() =>
    {
        if (busy || ! walking)
            return;

        walkStep = (walkStep + 1) % WALK.length;
        pose.pose = WALK[walkStep];

        if (pose.pose !== "stand")
            restart (sprite ("bwdust"), "go");

        render();
    });

    const stopWalking = () =>
    {
        if (! walking)
            return;

        walking = false;
        clearInterval (walkTimer);
        walkTimer = null;
        rig.classList.remove ("walk");

        if (! busy)
        {
            pose.pose = "stand";
            render();
        }
    };

    const startWalking = () =>
    {
        if (walking || ! rig)
            return;

        walking = true;
        // The first step is a step to the left.
        walkStep = WALK.length - 1;
        rig.classList.add ("walk");
        // Each step waits for the habitat's next one, so the new pose and the walk's move are
        // drawn in one pass; the cadence stays 320 ms on average.
        walkTimer = setInterval (() => clock.onNextStep (stepOn), 320);
    };

    //==========================================================================
    // A kick: charge up, then jump, stomp or roar by the drive, or fire the burst.
    const onKick = guard (() =>
    {
        const t = now();
        lastKick = t;
        stopWalking();

        if (bursting)
            return;

        if (pose.charge >= 5 && t - lastBurst > 3000)
        {
            if (! busy && glift)
                burst();
            else
                render();

            return;
        }

        const before = pose.charge;
        pose.charge = Math.min (5, pose.charge + 1);

        if (before === 0 && pose.charge > 0)
        {
            pose.spark = true;
            later (350, () => { pose.spark = false; render(); });
        }

        if (busy || ! glift)
        {
            render();
            return;
        }

        const d = normalised ("flt_drive");

        if (d > 0.85 && t - lastRoar > 1500)
            roar();
        else if (d > 0.6)
            stomp();
        else
            jump();
    });

    //==========================================================================
    // Bridge: "viz" is one kick, "meter" carries the clip distance.
    try
    {
        if (backend && typeof backend.addEventListener === "function")
        {
            // The clip distance rests at the clipper's floor, so a broken one never sweats.
            const readClipOver = engineValue ({ lo: -120, hi: Number.MAX_VALUE, rest: -120 });

            backend.addEventListener ("viz", () => onKick());
            backend.addEventListener ("meter", guard ((m) =>
            {
                if (! m || typeof m !== "object")
                    return;

                // Absent: the clipper is off.
                const sweat = ("clipOver" in m ? readClipOver (m.clipOver) : -120) > -0.1;

                if (sweat !== pose.sweat)
                {
                    pose.sweat = sweat;

                    if (! busy)
                        render();
                }
            }));
        }
    }
    catch (err) {}

    try
    {
        for (const id in states)
        {
            if (! states[id])
                continue;

            states[id].valueChangedEvent.addListener (render);
            states[id].propertiesChangedEvent.addListener (render);
        }
    }
    catch (err) {}

    document.addEventListener ("obrun:accent", guard ((e) =>
    {
        const white = !! (document.body && document.body.classList.contains ("white"));
        palette = rampFor (e && e.detail, white);
        cache.clear();
        shownKey = null;
        render();
    }));

    //==========================================================================
    // Timers.
    const flicker = () =>
    {
        try
        {
            if (pose.charge >= 5 && ! bursting && ! busy)
            {
                const b = lastBolt === "A" ? "B" : "A";
                lastBolt = b;
                pose.bolt = b; render();
                later (80, () => { if (pose.bolt === b) { pose.bolt = b + "g"; render(); } });
                later (150, () => { if (pose.bolt === b || pose.bolt === b + "g") { pose.bolt = "none"; render(); } });
            }
        }
        catch (err) {}

        setTimeout (flicker, 700 + Math.random() * 600);
    };

    setTimeout (flicker, 700 + Math.random() * 600);

    setInterval (guard (() =>
    {
        if (! bursting && pose.charge > 0 && now() - lastKick > 2200)
        {
            --pose.charge;
            render();
        }
    }), 700);

    setInterval (guard (() =>
    {
        if (busy)
            return;

        if (now() - lastKick > 1500)
            startWalking();
        else
            stopWalking();
    }), 500);

    // The blink and the eruption are drawn with the habitat's steps (the blink lasts two of
    // them, 129 ms), so an idle habitat changes only on its clock.
    const unblink = guard (() => { pose.blink = false; render(); });
    const blink = guard (() =>
    {
        if (busy)
            return;

        pose.blink = true; render();
        later (140 - HABITAT_STEP_MS, () => clock.onNextStep (unblink));
    });
    setInterval (() => clock.onNextStep (blink), 4300);

    const erupt = guard (() => restart (sprite ("berupt"), "go"));
    later (4000, () => clock.onNextStep (erupt));
    setInterval (() => clock.onNextStep (erupt), 14000);

    render();

    mascotProbe.state = () => ({ poses: cache.size, pose: pose.pose, walking, clocked: clock.size() });
}

/** Read-only look into the mascot's state (filled once it has started). */
export const mascotProbe = { state: () => null };

if (document.readyState === "loading")
    document.addEventListener ("DOMContentLoaded", () => { try { start(); } catch (err) {} });
else
    try { start(); } catch (err) {}
