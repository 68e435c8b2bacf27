// Engine view: the ENGINE orb. A canvas paints the active source (three reverb and three
// noise scenes) from the live meters, a ring drags the source's main parameter and a
// glow band over the ring breathes with the rumble.

import { getSliderState, getComboBoxState } from "./juce.js";
import { onFrame, wake, AMBIENT } from "./frames.js";
import { engineValue, onsetWatch } from "./kit.js";

const SVGNS = "http://www.w3.org/2000/svg";
const TAU = Math.PI * 2;

const clamp = (v, lo, hi) => Math.min (hi, Math.max (lo, v));
const clamp01 = (v) => clamp (v, 0, 1);
const f1 = (v) => (Math.round (v * 10) / 10).toFixed (1);
const num = (v) => { const n = Number (v); return Number.isFinite (n) ? n : 0; };
const smoothstep = (x) => { const t = clamp01 (x); return t * t * (3 - 2 * t); };

// Caps of the scene lists, so a long run of kicks never grows them.
const MAX_PARTICLES = 420, MAX_BLOOMS = 4, MAX_SEEDS = 14, MAX_GRAINS = 700;
const GRIT_ROWS = 14, GRIT_SAMPLES = 40, MAX_ROCKS = 40, MAX_IMPACTS = 24;
const SEED = 0x5EED;
// Below this the smoothed rumble mass counts as gone.
const MASS_EPS = 0.0001;

//==============================================================================
// Texts and times of the hero parameter.

function bloomRise (size, dense)
{
    return 0.03 * Math.pow (250 / 30, size) * 0.6 * Math.pow (1.6 / 0.6, dense);
}

function timeText (seconds)
{
    return seconds < 1 ? Math.round (seconds * 1000) + " ms"
                       : seconds.toFixed (2) + " s";
}

function verbSeconds (type, size, motion)
{
    if (type === 1)
        return Math.pow (3, size);

    if (type === 2)
        return Math.max (0.2 * Math.pow (15, size), 2 * bloomRise (size, motion));

    return 0.2 * Math.pow (12.5, size);
}

//==============================================================================
// The scene random source: every kick reseeds it, so every hit draws alike.

function mulberry32 (seed)
{
    let a = seed | 0;

    return () =>
    {
        a = (a + 0x6D2B79F5) | 0;
        let t = Math.imul (a ^ (a >>> 15), 1 | a);
        t = (t + Math.imul (t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

//==============================================================================
// Colours.

function parseColour (text, fallback)
{
    const s = String (text || "").trim();
    let m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec (s);

    if (m)
    {
        let h = m[1];

        if (h.length === 3)
            h = h[0] + h[0] + h[1] + h[1] + h[2] + h[2];

        return [parseInt (h.slice (0, 2), 16), parseInt (h.slice (2, 4), 16), parseInt (h.slice (4, 6), 16)];
    }

    m = /^(?:rgba?\()?\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)/i.exec (s);

    if (m)
        return [m[1], m[2], m[3]].map ((c) => clamp (Math.round (Number (c)), 0, 255));

    return fallback;
}

const THEMES = {
    dark:  { ink: [210, 216, 220], light: [232, 234, 235], shade: 1,    glow: "lighter" },
    white: { ink: [38, 41, 46],    light: [18, 20, 24],    shade: 0.35, glow: "multiply" },
};

const rgba = (c, a) => "rgba(" + c[0] + "," + c[1] + "," + c[2] + "," + clamp01 (a).toFixed (3) + ")";

//==============================================================================

function start()
{
    const canvas = document.getElementById ("engViz");
    const ringSvg = document.getElementById ("engRing");
    const glow = document.getElementById ("engGlow");
    const heroLab = document.getElementById ("engHeroLab");
    const heroVal = document.getElementById ("engHeroVal");
    const backend = window.__JUCE__ && window.__JUCE__.backend;

    const sl = (id) => getSliderState (id);
    const P = {
        rmb_size: sl ("rmb_size"), rmb_motion: sl ("rmb_motion"),
        nz_move: sl ("nz_move"), nz_grain: sl ("nz_grain"), nz_crunch: sl ("nz_crunch"),
        nz_density: sl ("nz_density"), nz_center: sl ("nz_center"), nz_bed: sl ("nz_bed"),
        nz_size: sl ("nz_size"), nz_click: sl ("nz_click"), flt_cutoff: sl ("flt_cutoff"),
    };
    const C = {
        src_type: getComboBoxState ("src_type"), verb_type: getComboBoxState ("verb_type"),
        nz_mode: getComboBoxState ("nz_mode"), nz_type: getComboBoxState ("nz_type"),
    };

    const norm = (id) => clamp01 (num (P[id].getNormalisedValue()));
    const scaled = (id) => num (P[id].getScaledValue());
    const choice = (id, max) => clamp (Math.round (num (C[id].getChoiceIndex())), 0, max);

    // Which parameter the ring drives for the current source and mode.
    const hero = () =>
    {
        if (choice ("src_type", 1) !== 1)
            return { id: "rmb_size", label: "SIZE" };

        const mode = choice ("nz_mode", 2);
        return mode === 1 ? { id: "nz_crunch", label: "CRUNCH" }
             : mode === 2 ? { id: "nz_density", label: "DENSITY" }
                          : { id: "nz_grain", label: "GRAIN" };
    };

    const heroText = (id) =>
    {
        if (id === "rmb_size")
            return timeText (verbSeconds (choice ("verb_type", 2), clamp01 (scaled ("rmb_size")),
                                          clamp01 (scaled ("rmb_motion"))));

        const v = scaled (id);

        if (id === "nz_density")
            return v >= 1000 ? (v / 1000).toFixed (1) + " kHz" : Math.round (v) + " Hz";

        return Math.round (v * 100) + "%";
    };

    //==========================================================================
    // Ring.
    const CX = 120, CY = 120, A0 = 210, SWEEP = 300;
    const polar = (r, deg) => { const a = deg * Math.PI / 180; return [CX + r * Math.sin (a), CY - r * Math.cos (a)]; };
    const arc = (r, from, to) =>
    {
        const end = Math.max (to, from + 0.01);
        const [x0, y0] = polar (r, from), [x1, y1] = polar (r, end);
        return "M" + f1 (x0) + " " + f1 (y0) + "A" + r + " " + r + " 0 " + ((end - from) > 180 ? 1 : 0)
             + " 1 " + f1 (x1) + " " + f1 (y1);
    };
    const svgEl = (tag, attrs, parent) =>
    {
        const e = document.createElementNS (SVGNS, tag);
        for (const k in attrs) e.setAttribute (k, String (attrs[k]));
        parent.appendChild (e);
        return e;
    };

    let valueArc = null, pointer = null;

    if (ringSvg)
    {
        ringSvg.setAttribute ("viewBox", "0 0 240 240");
        const ticks = svgEl ("g", { stroke: "var(--line2)", "stroke-width": 1 }, ringSvg);

        for (let i = 0; i <= 20; ++i)
        {
            const a = A0 + SWEEP * i / 20;
            const [x0, y0] = polar (108, a), [x1, y1] = polar (114, a);
            svgEl ("line", { x1: f1 (x0), y1: f1 (y0), x2: f1 (x1), y2: f1 (y1) }, ticks);
        }

        svgEl ("path", { d: arc (104, A0, A0 + SWEEP), fill: "none", stroke: "var(--line2)", "stroke-width": 2 }, ringSvg);
        valueArc = svgEl ("path", { d: "", fill: "none", stroke: "var(--accent)", "stroke-width": 2,
                                    "stroke-linecap": "round", class: "ev-arc" }, ringSvg);
        pointer = svgEl ("line", { stroke: "var(--ink)", "stroke-width": 1.5, "stroke-linecap": "round",
                                   class: "ev-ptr" }, ringSvg);
    }

    const renderRing = () =>
    {
        const h = hero();

        if (heroLab && heroLab.textContent !== h.label)
            heroLab.textContent = h.label;

        if (heroVal)
            heroVal.textContent = heroText (h.id);

        if (! valueArc)
            return;

        const a = A0 + SWEEP * norm (h.id);
        valueArc.setAttribute ("d", arc (104, A0, a));
        const [x0, y0] = polar (88, a), [x1, y1] = polar (100, a);
        pointer.setAttribute ("x1", f1 (x0));
        pointer.setAttribute ("y1", f1 (y0));
        pointer.setAttribute ("x2", f1 (x1));
        pointer.setAttribute ("y2", f1 (y1));
    };

    const ringSources = [P.rmb_size, P.nz_move, P.nz_grain, P.nz_crunch, P.nz_density, P.rmb_motion,
                         C.src_type, C.verb_type, C.nz_mode];

    for (const s of ringSources)
    {
        s.valueChangedEvent.addListener (renderRing);
        s.propertiesChangedEvent.addListener (renderRing);
    }

    // Scene parameters change what the canvas shows, so a sleeping loop wakes for them.
    for (const s of [...Object.values (P), ...Object.values (C)])
        s.valueChangedEvent.addListener (() => wake());

    renderRing();

    if (ringSvg)
    {
        let drag = null;

        ringSvg.addEventListener ("pointerdown", (e) =>
        {
            if (e.button !== 0 || drag)
                return;

            e.preventDefault();
            const id = hero().id;
            drag = { pid: e.pointerId, id, state: P[id], y: e.clientY, v: norm (id) };

            try { ringSvg.setPointerCapture (e.pointerId); } catch (err) {}

            drag.state.sliderDragStarted();
        });

        ringSvg.addEventListener ("pointermove", (e) =>
        {
            if (! drag || e.pointerId !== drag.pid)
                return;

            const span = e.shiftKey ? 700 : 200;
            drag.state.setNormalisedValue (clamp01 (drag.v + (drag.y - e.clientY) / span));
            renderRing();
            wake();
        });

        const endDrag = (e) =>
        {
            if (! drag || e.pointerId !== drag.pid)
                return;

            const d = drag;
            drag = null;
            d.state.sliderDragEnded();

            try { ringSvg.releasePointerCapture (e.pointerId); } catch (err) {}
        };

        ringSvg.addEventListener ("pointerup", endDrag);
        ringSvg.addEventListener ("pointercancel", endDrag);
        ringSvg.addEventListener ("lostpointercapture", endDrag);

        ringSvg.addEventListener ("dblclick", (e) =>
        {
            e.preventDefault();
            const id = hero().id;
            const drv = window.Drv;

            if (drv && typeof drv.resetParam === "function")
                drv.resetParam (id, P[id]);
        });
    }

    //==========================================================================
    // Live values from the meter stream.
    let level = 0, inPeak = 0, kickNumber = 0, pop = 0;
    const readLane = engineValue(), readIn = engineValue(), kicked = onsetWatch();

    if (backend && typeof backend.addEventListener === "function")
    {
        backend.addEventListener ("meter", (m) =>
        {
            if (! m || typeof m !== "object")
                return;

            const before = level;
            level = readLane (m.lane);

            if ("in" in m)
                inPeak = readIn (m.in);

            const kick = kicked (m.onset);

            if (kick)
            {
                ++kickNumber;
                pop = 0.6 + 0.4 * Math.min (1, 3 * inPeak);
            }

            // Only news wakes the loop: a broken value is sent again on every tick, and waking
            // for each would keep the loop at full rate after the view has come to rest.
            if (kick || level !== before)
                wake();
        });
    }

    const ctx = canvas && canvas.getContext ? canvas.getContext ("2d") : null;

    if (! ctx)
        return;

    //==========================================================================
    // Colours from the page styles; read only when the kit changes something.
    let accent = [255, 123, 0], neg = [255, 234, 0], ground = "#070809", theme = THEMES.dark, white = false;

    const readColours = () =>
    {
        const root = getComputedStyle (document.body || document.documentElement);
        const rgb = root.getPropertyValue ("--accent-rgb");
        accent = parseColour (rgb, null) || parseColour (root.getPropertyValue ("--accent"), [255, 123, 0]);
        neg = parseColour (root.getPropertyValue ("--accent-neg"), [255, 234, 0]);
        const g = parseColour (root.getPropertyValue ("--screen"), null);
        ground = g ? "rgb(" + g.join (",") + ")" : "#070809";
        white = !! (document.body && document.body.classList.contains ("white"));
        theme = white ? THEMES.white : THEMES.dark;
    };

    const mixColour = (k) =>
    {
        const t = clamp01 (k);
        return [Math.round (accent[0] + (neg[0] - accent[0]) * t),
                Math.round (accent[1] + (neg[1] - accent[1]) * t),
                Math.round (accent[2] + (neg[2] - accent[2]) * t)];
    };

    //==========================================================================
    // Canvas backing store: layout size x UI zoom x device pixel ratio.
    let S = 0;

    const fit = () =>
    {
        const w = canvas.clientWidth, h = canvas.clientHeight;
        S = w;

        if (! (w > 0 && h > 0))
            return;

        const zoom = parseFloat (getComputedStyle (document.documentElement).getPropertyValue ("--uiscale")) || 1;
        const k = zoom * (window.devicePixelRatio || 1);
        const bw = Math.max (2, Math.round (w * k)), bh = Math.max (2, Math.round (h * k));

        if (canvas.width !== bw) canvas.width = bw;
        if (canvas.height !== bh) canvas.height = bh;

        ctx.setTransform (bw / w, 0, 0, bh / h, 0, 0);
    };

    const restyle = () =>
    {
        readColours();
        fit();
        wake();
    };

    readColours();
    fit();

    if (typeof ResizeObserver === "function")
        new ResizeObserver (() => { fit(); wake(); }).observe (canvas);

    window.addEventListener ("resize", () => { fit(); wake(); });

    if (typeof MutationObserver === "function")
    {
        const mo = new MutationObserver (restyle);
        mo.observe (document.documentElement, { attributes: true, attributeFilter: ["style", "class", "data-theme"] });

        if (document.body)
            mo.observe (document.body, { attributes: true, attributeFilter: ["class"] });
    }

    //==========================================================================
    // Scene state.
    let rng = mulberry32 (SEED);
    let env = 0, t = 0, lastKickSeen = 0, lastG = "";
    const shocks = [];

    const modal = { particles: [], flash: 0, rot: 0 };
    const wall = { age: 1e9, modes: [] };
    const bloom = { blooms: [], rot: 0 };
    const classic = { grains: [], acc: 0, cloud: 0, bands: [30, 120] };
    const grit = { rows: [], acc: 0, phi: 0, sign: 1 };
    const rubble = { rocks: [], acc: 0, impacts: [] };

    const rnd = (r, lo, hi) => lo + (hi - lo) * r();
    const rand = Math.random;

    const sceneKey = () =>
        choice ("src_type", 1) === 1 ? ["classic", "grit", "rubble"][choice ("nz_mode", 2)]
                                     : ["modal", "wall", "bloom"][choice ("verb_type", 2)];

    //--------------------------------------------------------------------------
    const drawSubstrate = (cx, cy, R, b) =>
    {
        const k = theme.shade;
        ctx.fillStyle = ground;
        ctx.beginPath();
        ctx.arc (cx, cy, R, 0, TAU);
        ctx.fill();

        const g = ctx.createRadialGradient (cx, cy, 0, cx, cy, R);
        g.addColorStop (0, rgba (theme.ink, 0.035 * b));
        g.addColorStop (0.55, rgba (theme.ink, 0));
        g.addColorStop (0.82, "rgba(0,0,0,0)");
        g.addColorStop (1, rgba ([0, 0, 0], 0.55 * k));
        ctx.fillStyle = g;
        ctx.beginPath();
        ctx.arc (cx, cy, R, 0, TAU);
        ctx.fill();

        ctx.strokeStyle = rgba (theme.ink, 0.045);
        ctx.lineWidth = 1;
        ctx.beginPath();

        for (const f of [0.33, 0.66])
        {
            ctx.moveTo (cx + f * R, cy);
            ctx.arc (cx, cy, f * R, 0, TAU);
        }

        for (let i = 0; i < 12; ++i)
        {
            const a = i * TAU / 12, c = Math.cos (a), s = Math.sin (a);
            ctx.moveTo (cx + c * 0.18 * R, cy + s * 0.18 * R);
            ctx.lineTo (cx + c * 0.97 * R, cy + s * 0.97 * R);
        }

        ctx.stroke();

        ctx.strokeStyle = rgba (theme.ink, 0.16);
        ctx.beginPath();
        ctx.arc (cx, cy, R - 0.5, 0, TAU);
        ctx.stroke();
    };

    //--------------------------------------------------------------------------
    // Modal: a dark mass with a corona, 16 spokes and particles thrown off by each kick.
    const drawModal = (dt, kick, cx, cy, R) =>
    {
        const size = norm ("rmb_size"), dense = norm ("rmb_motion");
        const tail = clamp (0.2 * Math.pow (12.5, size), 0.2, 2.4);
        const st = modal;
        st.rot += 0.05 * dt;
        const rc = R * (0.20 + 0.28 * size) * (1 + 0.06 * pop);

        if (kick)
        {
            st.flash = 1;
            const n = Math.round (24 + 56 * dense);

            for (let i = 0; i < n; ++i)
            {
                const r = rc * rnd (rng, 1.02, 1.17);
                const a = rnd (rng, 0, TAU);
                const w = (rng() < 0.5 ? -1 : 1) * rnd (rng, 0.9, 1.7);
                const drift = R * rnd (rng, 0.05, 0.30) / tail;
                const life = tail * rnd (rng, 0.5, 1.3);
                st.particles.push ({ r, a, w, drift, life, age: 0 });
            }

            if (st.particles.length > MAX_PARTICLES)
                st.particles.splice (0, st.particles.length - MAX_PARTICLES);
        }

        st.flash *= Math.exp (-dt / 0.25);

        if (st.flash < 0.001)
            st.flash = 0;

        const flash = st.flash;
        const prev = ctx.globalCompositeOperation;
        ctx.globalCompositeOperation = theme.glow;

        // Spokes.
        const spokeA = (0.05 + 0.10 * dense + 0.4 * flash) * (0.5 + 0.5 * env + 0.5 * flash);
        ctx.lineWidth = 1;

        for (let i = 0; i < 16; ++i)
        {
            const a = st.rot + i * TAU / 16, c = Math.cos (a), s = Math.sin (a);
            ctx.strokeStyle = rgba (mixColour (i % 2 ? 0.85 : 0.1), spokeA);
            ctx.beginPath();
            ctx.moveTo (cx + c * 1.08 * rc, cy + s * 1.08 * rc);
            ctx.lineTo (cx + c * 0.92 * R, cy + s * 0.92 * R);
            ctx.stroke();
        }

        // Corona.
        const outer = rc * (1.35 + 0.55 * env + 0.3 * flash);
        const g = ctx.createRadialGradient (cx, cy, 0.9 * rc, cx, cy, outer);
        g.addColorStop (0, rgba (accent, 0.55 + 0.4 * env));
        g.addColorStop (0.45, rgba (neg, 0.22 + 0.25 * env));
        g.addColorStop (1, rgba (accent, 0));
        ctx.fillStyle = g;
        ctx.beginPath();
        ctx.arc (cx, cy, outer, 0, TAU);
        ctx.arc (cx, cy, 0.9 * rc, 0, TAU, true);
        ctx.fill();

        // Particles.
        const keep = [];

        for (const p of st.particles)
        {
            p.age += dt;

            if (p.age >= p.life)
                continue;

            p.a += p.w * 1.6 * rc / Math.max (1e-3, p.r) * dt;
            p.r += p.drift * dt;
            keep.push (p);

            const life = 1 - p.age / p.life;
            ctx.fillStyle = rgba (mixColour (1 - life), 0.85 * Math.pow (life, 0.7));
            ctx.fillRect (cx + Math.cos (p.a) * p.r - 0.9, cy + Math.sin (p.a) * p.r - 0.9, 1.8, 1.8);
        }

        st.particles = keep;
        ctx.globalCompositeOperation = prev;

        // Core with its accent rim.
        ctx.fillStyle = white ? rgba (theme.ink, 0.92) : "#000";
        ctx.beginPath();
        ctx.arc (cx, cy, rc, 0, TAU);
        ctx.fill();
        ctx.strokeStyle = rgba (accent, 0.55 + 0.45 * env);
        ctx.lineWidth = 1.5;
        ctx.stroke();

        return st.particles.length > 0 || st.flash > 0;
    };

    //--------------------------------------------------------------------------
    // Wall: a plate between two walls, its standing modes struck by each kick.
    const drawWall = (dt, kick, cx, cy, R) =>
    {
        const size = norm ("rmb_size"), dense = norm ("rmb_motion");
        const tail = clamp (Math.pow (3, size), 0.2, 2.4);
        const st = wall;

        if (kick)
        {
            st.age = 0;
            st.modes = [];
            const n = 2 + Math.round (3 * dense);

            for (let m = 1; m <= n; ++m)
                st.modes.push ({ m, amp: rnd (rng, 0.8, 1.2) / m,
                                 w: (2.2 + 1.4 * m) * (1.4 - 0.7 * size) * TAU * 0.35,
                                 ph: rnd (rng, 0, TAU) });
        }
        else
        {
            st.age += dt;
        }

        const decay = Math.exp (-st.age / (0.3 + 0.5 * tail));

        ctx.strokeStyle = rgba (theme.ink, 0.18 + 0.4 * decay * (0.4 + 0.6 * env));
        ctx.lineWidth = 1.5;
        ctx.beginPath();

        for (const sx of [-0.75, 0.75])
        {
            ctx.moveTo (cx + sx * R, cy - 0.9 * R);
            ctx.lineTo (cx + sx * R, cy + 0.9 * R);
        }

        ctx.stroke();

        const prev = ctx.globalCompositeOperation;
        ctx.globalCompositeOperation = theme.glow;
        const gain = 0.16 * R * (1 + 0.5 * pop) * decay;
        const weights = new Float64Array (41);

        for (let j = 0; j <= 40; ++j)
        {
            const u = j / 40;
            let s = 0;

            for (const md of st.modes)
                s += md.amp * Math.sin (md.m * Math.PI * u) * Math.cos (md.w * st.age + md.ph);

            weights[j] = s * gain;
        }

        for (let i = 0; i < 22; ++i)
        {
            const v = i / 21;
            const e = Math.abs (2 * v - 1);
            const y0 = cy + (-0.78 + 1.56 * v) * R;
            const across = Math.sin (Math.PI * v);

            ctx.strokeStyle = rgba (mixColour (e), 0.10 + 0.55 * env * (1 - 0.5 * e) + 0.30 * decay * (1 - 0.6 * e));
            ctx.lineWidth = 1 + 0.6 * (1 - e) * (env + decay);
            ctx.beginPath();

            for (let j = 0; j <= 40; ++j)
            {
                const x = cx + (-0.75 + 1.5 * j / 40) * R;
                const y = y0 + weights[j] * across;

                if (j === 0) ctx.moveTo (x, y);
                else ctx.lineTo (x, y);
            }

            ctx.stroke();
        }

        ctx.globalCompositeOperation = prev;
        return st.age < 3;
    };

    //--------------------------------------------------------------------------
    // Bloom: each kick opens a flower that fades and scatters seeds.
    const drawBloom = (dt, kick, cx, cy, R) =>
    {
        const size = norm ("rmb_size"), dense = norm ("rmb_motion");
        const tail = clamp (0.2 * Math.pow (15, size), 0.2, 2.4);
        const st = bloom;
        st.rot += 0.12 * dt;

        if (kick)
        {
            st.blooms.push ({ age: 0, rise: 2.2 * bloomRise (size, dense) + 0.08, fadeT: 0.3 + 0.5 * tail,
                              petals: 5 + Math.round (2 * size), turn: rnd (rng, 0, TAU), seeds: [] });

            if (st.blooms.length > MAX_BLOOMS)
                st.blooms.splice (0, st.blooms.length - MAX_BLOOMS);
        }

        const prev = ctx.globalCompositeOperation;
        ctx.globalCompositeOperation = theme.glow;
        const keep = [];

        for (const bl of st.blooms)
        {
            bl.age += dt;

            const g = smoothstep (bl.age / bl.rise);
            const fade = bl.age <= bl.rise ? 1 : Math.exp (-(bl.age - bl.rise) / bl.fadeT);

            if (fade < 0.02)
                continue;

            keep.push (bl);
            const r0 = R * (0.12 + 0.78 * g) * (1 + 0.04 * pop);

            for (let L = 0; L < 3; ++L)
            {
                const rl = r0 * [1, 0.72, 0.48][L];
                const turn = st.rot + bl.turn;
                ctx.strokeStyle = rgba (mixColour (1 - L / 2), (0.35 + 0.225 * L) * fade * (0.7 + 0.3 * env));
                ctx.lineWidth = 1 + 0.4 * L;
                ctx.beginPath();

                for (let i = 0; i <= 120; ++i)
                {
                    const th = i * TAU / 120;
                    const r = rl * (0.74 + 0.26 * Math.cos (bl.petals * th + turn));
                    const x = cx + Math.cos (th) * r, y = cy + Math.sin (th) * r;

                    if (i === 0) ctx.moveTo (x, y);
                    else ctx.lineTo (x, y);
                }

                ctx.closePath();
                ctx.stroke();
            }

            const core = ctx.createRadialGradient (cx, cy, 0, cx, cy, Math.max (0.5, r0 / 2));
            core.addColorStop (0, rgba (accent, 0.5 * fade * g));
            core.addColorStop (1, rgba (accent, 0));
            ctx.fillStyle = core;
            ctx.beginPath();
            ctx.arc (cx, cy, Math.max (0.5, r0 / 2), 0, TAU);
            ctx.fill();

            if (bl.age >= 0.8 * bl.rise && bl.seeds.length < MAX_SEEDS && rand() < 0.5)
                bl.seeds.push ({ a: rand() * TAU, r: r0 * 0.6, v: 0.12 * R * (0.5 + rand()) });

            ctx.fillStyle = rgba (neg, 0.7 * fade);

            for (const sd of bl.seeds)
            {
                sd.r += sd.v * dt;
                ctx.fillRect (cx + Math.cos (sd.a) * sd.r - 1, cy + Math.sin (sd.a) * sd.r - 1, 2, 2);
            }
        }

        st.blooms = keep;
        ctx.globalCompositeOperation = prev;

        ctx.fillStyle = rgba (theme.ink, 0.25);
        ctx.beginPath();
        ctx.arc (cx, cy, 0.07 * R, 0, TAU);
        ctx.fill();

        return st.blooms.length > 0;
    };

    //--------------------------------------------------------------------------
    // Classic: two-tone static, a drifting cloud and the rolling bands of an old screen.
    const PROFILES = [
        { dot: 1,   count: 1.5,  life: 0.05, bright: 1.15, band: 60 },
        { dot: 1.5, count: 1.0,  life: 0.10, bright: 1.0,  band: 40 },
        { dot: 2.5, count: 0.55, life: 0.22, bright: 0.85, band: 22 },
    ];

    const drawClassic = (dt, kick, cx, cy, R) =>
    {
        const pr = PROFILES[choice ("nz_type", 2)];
        const grain = norm ("nz_grain"), move = norm ("nz_move");
        const gSize = pr.dot * (0.7 + 1.8 * grain);
        const countF = pr.count * (1.3 - 0.7 * grain);
        const st = classic;

        st.cloud += (Math.sin (0.7 * t) + 0.6 * Math.sin (1.9 * t + 4.2)) * (0.2 + move) * 2.6 * dt;

        const spawn = (r, hot) =>
        {
            let x, y, cloud = false;

            if (r() < 0.35 + 0.5 * move)
            {
                const a = st.cloud + rnd (r, -0.65, 0.65), rad = rnd (r, 0.25, 0.93) * R;
                x = Math.cos (a) * rad; y = Math.sin (a) * rad; cloud = true;
            }
            else
            {
                const a = r() * TAU, rad = 0.96 * R * Math.sqrt (r());
                x = Math.cos (a) * rad; y = Math.sin (a) * rad;
            }

            const life = pr.life * rnd (r, 0.5, 1.5) * (1 + grain);
            st.grains.push ({ x, y, life, age: 0, size: gSize * rnd (r, 0.8, 1.3), kind: hot ? 2 : cloud ? 1 : 0 });
        };

        // Static only while there is a rumble: grains spawned at rest would keep the frame loop
        // awake forever in an idle window.
        if (env > MASS_EPS)
            st.acc += (170 + 420 * env) * countF / (1.3 * pr.life) * dt;
        else
            st.acc = 0;

        if (! Number.isFinite (st.acc))
            st.acc = 0;

        while (st.acc >= 1)
        {
            st.acc -= 1;
            spawn (rand, false);
        }

        if (kick)
            for (let i = 0; i < 110; ++i)
                spawn (rng, true);

        if (st.grains.length > MAX_GRAINS)
            st.grains.splice (0, st.grains.length - MAX_GRAINS);

        const prev = ctx.globalCompositeOperation;
        ctx.globalCompositeOperation = theme.glow;
        const base = (0.28 + 0.55 * env) * pr.bright;
        const inks = [[neg, 0.75], [accent, 1.1], [theme.light, 1.4]];
        const keep = [];

        for (const gr of st.grains)
        {
            gr.age += dt;

            if (gr.age >= gr.life)
                continue;

            keep.push (gr);
            const [c, k] = inks[gr.kind];
            ctx.fillStyle = rgba (c, (1 - gr.age / gr.life) * base * k);
            ctx.fillRect (cx + gr.x - gr.size / 2, cy + gr.y - gr.size / 2, gr.size, gr.size);
        }

        st.grains = keep;
        ctx.globalCompositeOperation = prev;

        // Dark bands rolling down.
        const factors = [1, 0.7];

        for (let i = 0; i < 2; ++i)
        {
            st.bands[i] += pr.band * factors[i] * dt;

            if (st.bands[i] > S + 20)
                st.bands[i] -= S + 40;

            const hh = 5 + 4 * factors[i], y = st.bands[i];
            const g = ctx.createLinearGradient (0, y - hh, 0, y + hh);
            g.addColorStop (0, "rgba(0,0,0,0)");
            g.addColorStop (0.5, rgba ([0, 0, 0], 0.42 * theme.shade));
            g.addColorStop (1, "rgba(0,0,0,0)");
            ctx.fillStyle = g;
            ctx.fillRect (cx - R, y - hh, 2 * R, 2 * hh);
        }

        if (pop > 0.3)
        {
            ctx.fillStyle = rgba (theme.light, (pop - 0.3) * 0.10);
            ctx.fillRect (cx - R, cy - R, 2 * R, 2 * R);
        }

        return st.grains.length > 0;
    };

    //--------------------------------------------------------------------------
    // Grit: a waterfall of telegraph-noise rows seen in perspective.
    const drawGrit = (dt, kick, cx, cy, R) =>
    {
        const center = norm ("nz_center"), crunch = norm ("nz_crunch"), bed = norm ("nz_bed");
        const rate = 3 + 22 * center;
        const st = grit;

        st.acc += (10 + 10 * env) * dt;

        if (! Number.isFinite (st.acc))
            st.acc = 0;

        while (st.acc >= 1)
        {
            st.acc -= 1;
            const row = new Float32Array (GRIT_SAMPLES);
            const drive = ((0.35 + 0.65 * env + 0.4 * pop) * (0.5 + 0.5 * bed));

            for (let j = 0; j < GRIT_SAMPLES; ++j)
            {
                st.phi = (st.phi + 1 / GRIT_SAMPLES) % 100;
                const mass = 0.6 * Math.sin (TAU * 0.9 * st.phi) + 0.3 * Math.sin (TAU * 2.3 * st.phi + 1);

                if (rand() < 0.9 * rate / GRIT_SAMPLES)
                    st.sign = -st.sign;

                row[j] = mass * ((1 - crunch) + 1.2 * crunch * st.sign) * drive;
            }

            st.rows.push (row);

            if (st.rows.length > GRIT_ROWS)
                st.rows.shift();
        }

        const tilt = 0.75, ct = Math.cos (tilt), sn = Math.sin (tilt), focal = 2.6;
        const n = st.rows.length;
        const scroll = clamp01 (st.acc);
        const prev = ctx.globalCompositeOperation;
        ctx.globalCompositeOperation = theme.glow;

        for (let k = 0; k < n; ++k)
        {
            // Frontness: 1 for the newest row, 0 for the oldest of a full set.
            const ff = (k + GRIT_ROWS - n) / (GRIT_ROWS - 1);
            // Rows drift backwards between arrivals, so the fall looks continuous.
            const depth = 1 - 2 * ff + (2 / (GRIT_ROWS - 1)) * scroll;
            const row = st.rows[k];

            ctx.strokeStyle = rgba (mixColour (1 - ff), 0.10 + 0.8 * ff);
            ctx.lineWidth = 0.8 + 1.0 * ff;
            ctx.beginPath();

            for (let j = 0; j < GRIT_SAMPLES; ++j)
            {
                const x = -0.9 + 1.8 * j / (GRIT_SAMPLES - 1);
                const h = row[j] * 0.45;
                const yUp = h * ct + depth * sn * 0.7;
                const z = depth * ct * 0.7 - h * sn;
                const p = focal / (focal + z);
                const sx = cx + x * p * R, sy = cy + 0.12 * R - yUp * p * R;

                if (j === 0) ctx.moveTo (sx, sy);
                else ctx.lineTo (sx, sy);
            }

            ctx.stroke();
        }

        ctx.globalCompositeOperation = prev;
        return false;
    };

    //--------------------------------------------------------------------------
    // Rubble: wire-frame rocks tumbling onto a floor, flashing where they land.
    const CUBE = [[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1], [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]];
    const EDGES = [[0, 1], [1, 2], [2, 3], [3, 0], [4, 5], [5, 6], [6, 7], [7, 4], [0, 4], [1, 5], [2, 6], [3, 7]];
    const FLOOR = 0.72;

    const drawRubble = (dt, kick, cx, cy, R) =>
    {
        const density = norm ("nz_density"), rockSize = norm ("nz_size"), click = norm ("nz_click");
        const st = rubble;
        const focal = 3.0, scale = 0.95 * R;
        const project = (x, y, z) => { const p = focal / (focal + z); return [cx + x * p * scale, cy + y * p * scale, p]; };

        const addRock = (r) =>
        {
            const hs = (0.05 + 0.16 * rockSize) * rnd (r, 0.7, 1.3);
            st.rocks.push ({
                corners: CUBE.map ((c) => { const j = rnd (r, 0.7, 1.3); return [c[0] * j, c[1] * j, c[2] * j]; }),
                hs, x: rnd (r, -0.7, 0.7), y: rnd (r, -0.9, -0.2), z: rnd (r, -0.6, 0.7),
                vx: rnd (r, -0.6, 0.6), vy: rnd (r, -1.4, 0.2), vz: rnd (r, -0.5, 0.5),
                rx: rnd (r, 0, TAU), ry: rnd (r, 0, TAU), wx: rnd (r, -4, 4), wy: rnd (r, -4, 4),
                life: 1.4 + rockSize, age: 0,
            });
        };

        if (env > 0.04)
        {
            st.acc += (3 + 42 * density) * (0.4 + 0.6 * env) * dt;

            if (! Number.isFinite (st.acc))
                st.acc = 0;

            while (st.acc >= 1)
            {
                st.acc -= 1;
                addRock (rand);
            }
        }

        if (kick)
        {
            st.acc = 0;
            const n = 2 + Math.round (4 * density);

            for (let i = 0; i < n; ++i)
                addRock (rng);
        }

        if (st.rocks.length > MAX_ROCKS)
            st.rocks.splice (0, st.rocks.length - MAX_ROCKS);

        // Floor grid.
        ctx.strokeStyle = rgba (theme.ink, 0.10);
        ctx.lineWidth = 1;
        ctx.beginPath();

        for (let i = 0; i < 7; ++i)
        {
            const v = -0.9 + 1.8 * i / 6;
            let [x0, y0] = project (v, FLOOR, -0.9), [x1, y1] = project (v, FLOOR, 0.9);
            ctx.moveTo (x0, y0); ctx.lineTo (x1, y1);
            [x0, y0] = project (-0.9, FLOOR, v); [x1, y1] = project (0.9, FLOOR, v);
            ctx.moveTo (x0, y0); ctx.lineTo (x1, y1);
        }

        ctx.stroke();

        const prev = ctx.globalCompositeOperation;
        ctx.globalCompositeOperation = theme.glow;
        const keep = [];

        for (const rk of st.rocks)
        {
            rk.age += dt;

            if (rk.age >= rk.life)
                continue;

            keep.push (rk);
            rk.vy += 3.2 * dt;
            rk.x += rk.vx * dt; rk.y += rk.vy * dt; rk.z += rk.vz * dt;
            rk.rx += rk.wx * dt; rk.ry += rk.wy * dt;

            if (rk.y + rk.hs > FLOOR && rk.vy > 0)
            {
                rk.y = FLOOR - rk.hs;

                if (rk.vy > 0.5 && click > 0.02 && st.impacts.length < MAX_IMPACTS)
                    st.impacts.push ({ x: rk.x, z: rk.z, hs: rk.hs, age: 0 });

                rk.vy *= -0.35; rk.vx *= 0.8; rk.vz *= 0.8; rk.wx *= 0.7; rk.wy *= 0.7;
            }

            if (Math.abs (rk.x) > 0.9) { rk.x = Math.sign (rk.x) * 0.9; rk.vx *= -0.6; }
            if (Math.abs (rk.z) > 0.9) { rk.z = Math.sign (rk.z) * 0.9; rk.vz *= -0.6; }

            const cxr = Math.cos (rk.rx), sxr = Math.sin (rk.rx), cyr = Math.cos (rk.ry), syr = Math.sin (rk.ry);
            const pts = rk.corners.map (([a, b, c]) =>
            {
                const y1 = b * cxr - c * sxr, z1 = b * sxr + c * cxr;
                const x2 = a * cyr + z1 * syr, z2 = -a * syr + z1 * cyr;
                return project (rk.x + x2 * rk.hs, rk.y + y1 * rk.hs, rk.z + z2 * rk.hs);
            });

            ctx.strokeStyle = rgba (neg, 0.8 * Math.min (1, rk.life - rk.age) * (0.5 + 0.5 * pts[0][2]));
            ctx.lineWidth = 1;
            ctx.beginPath();

            for (const [a, b] of EDGES)
            {
                ctx.moveTo (pts[a][0], pts[a][1]);
                ctx.lineTo (pts[b][0], pts[b][1]);
            }

            ctx.stroke();
        }

        st.rocks = keep;

        const flashes = [];

        for (const im of st.impacts)
        {
            im.age += dt;
            const prog = im.age / 0.2;

            if (prog >= 1)
                continue;

            flashes.push (im);
            const [px, py, p] = project (im.x, FLOOR, im.z);
            const w = im.hs * p * scale * (1 + 3 * prog) * (0.5 + click);
            ctx.strokeStyle = rgba (accent, click * (1 - prog));
            ctx.lineWidth = 1.2;
            ctx.beginPath();
            ctx.ellipse (px, py, Math.max (0.5, w), Math.max (0.2, 0.35 * w), 0, 0, TAU);
            ctx.stroke();
        }

        st.impacts = flashes;
        ctx.globalCompositeOperation = prev;
        return st.rocks.length > 0 || st.impacts.length > 0;
    };

    const SCENES = { modal: drawModal, wall: drawWall, bloom: drawBloom,
                     classic: drawClassic, grit: drawGrit, rubble: drawRubble };

    //==========================================================================
    onFrame ((dt) =>
    {
        const target = level;
        env += (target - env) * (1 - Math.exp (-dt / (target > env ? 0.03 : 0.14)));

        pop *= Math.pow (0.86, 60 * dt);

        if (pop < 0.0001)
            pop = 0;

        const kick = kickNumber !== lastKickSeen;
        lastKickSeen = kickNumber;

        if (kick)
            rng = mulberry32 (SEED);

        if (! (S > 0))
            return false;

        t += dt;

        const cx = S / 2, cy = S / 2, R = 0.40 * S;
        const b = 0.25 + 0.75 * Math.sqrt (norm ("flt_cutoff"));

        const key = sceneKey();
        let alive = false;

        // The outer state is restored even when a scene throws, or every failing frame would
        // leave one more saved state (and its clip) on the context.
        ctx.save();

        try
        {
            ctx.clearRect (0, 0, S, S);
            drawSubstrate (cx, cy, R, b);

            ctx.save();
            ctx.beginPath();
            ctx.arc (cx, cy, R - 1, 0, TAU);
            ctx.clip();
            ctx.globalAlpha = b;

            try
            {
                alive = SCENES[key] (dt, kick, cx, cy, R);
            }
            finally
            {
                ctx.restore();
            }

            if (kick)
                shocks.push ({ age: 0 });

            for (let i = shocks.length - 1; i >= 0; --i)
            {
                const sh = shocks[i];
                const prog = sh.age / 0.4;
                sh.age += dt;

                if (prog >= 1)
                {
                    shocks.splice (i, 1);
                    continue;
                }

                ctx.strokeStyle = rgba (theme.light, (1 - prog) * 0.5 * b);
                ctx.lineWidth = 1.5;
                ctx.beginPath();
                ctx.arc (cx, cy, (0.22 + 0.82 * prog) * R, 0, TAU);
                ctx.stroke();
            }
        }
        finally
        {
            ctx.restore();
        }

        const gText = env.toFixed (3);

        if (glow && gText !== lastG)
        {
            // The band's opacity is set as it is, not through a custom property that the
            // stylesheet scales with calc(): with that, WebKitGTK 2.50 held on to the styles it
            // computed for the band, about 5 MB a minute while kicks play.
            lastG = gText;
            glow.style.opacity = (0.8 * Number (gText)).toFixed (4);
            glow.classList.toggle ("lit", gText !== "0.000");
        }

        if (env > MASS_EPS || pop > 0 || shocks.length > 0 || alive)
            return true;

        if (choice ("src_type", 1) !== 1 || key === "grit")
            return AMBIENT;

        return false;
    });

    // For the page's own inspection tools and tests: the current scene's live particles.
    engineViewProbe.state = () => ({ scene: sceneKey(), env, pop, kickNumber, level, inPeak,
                                     particles: modal.particles.map ((p) => ({ ...p })),
                                     canvas: { width: canvas.width, height: canvas.height, S } });
}

/** Read-only look into the engine view's scene state (filled once the view has started). */
export const engineViewProbe = { state: () => null };

try
{
    start();
}
catch (err)
{
    setTimeout (() => { throw err; });
}
