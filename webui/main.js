// Drumvane Vove: controls and their bindings. Every control reads and writes its parameter only
// through the framework's slider, combo-box and toggle states (fed by the editor's relays); the
// page keeps no parameter values of its own.

import * as Juce from "./juce.js";
import * as Kit from "./kit.js";
import "./keyfocus.js";

/** Parameter registry: parameter ID -> the framework state object made for it (one per ID). */
const S = {};

const Drv = window.Drv = window.Drv || {};

const clamp01 = (v) => Math.min (1, Math.max (0, v));
const num = (v) => (typeof v === "number" && Number.isFinite (v) ? v : NaN);

function sliderState (id)
{
    if (! S[id])
        S[id] = Juce.getSliderState (id);
    return S[id];
}

function comboState (id)
{
    if (! S[id])
        S[id] = Juce.getComboBoxState (id);
    return S[id];
}

function toggleState (id)
{
    if (! S[id])
        S[id] = Juce.getToggleState (id);
    return S[id];
}

/** Guarded native call: a lookup or call that fails answers null (the kit's rule). */
function native (name)
{
    return (...args) => Kit.callNative (name, ...args);
}

/** Calls fn now and on every value or property change of a state. */
function follow (state, fn)
{
    state.valueChangedEvent.addListener (fn);
    state.propertiesChangedEvent.addListener (fn);
    fn();
}

const choicesOf = (state) => (state && state.properties && Array.isArray (state.properties.choices) ? state.properties.choices : []);

/** Current choice index, or -1 while the choice list has not arrived. */
function choiceIndex (state)
{
    const n = choicesOf (state).length;
    if (n === 0)
        return -1;
    const i = state.getChoiceIndex();
    return Number.isFinite (i) ? Math.min (n - 1, Math.max (0, i)) : -1;
}

// ---- display formats ---------------------------------------------------------------------------

const FORMATS = {
    pct: (v) => Math.round (v * 100) + " %",
    bipc: (v) => { const p = Math.round (v * 100) || 0; return (p > 0 ? "+" : "") + p + " %"; },
    hz: (v) => (v >= 1000 ? (v / 1000).toFixed (1) + " kHz" : Math.round (v) + " Hz"),
    ms: (v) => (v >= 1000 ? (v / 1000).toFixed (2) + " s" : Math.round (v) + " ms"),
    db0: (v) => (Math.round (v) || 0) + " dB",
    dbp: (v) => (v > 0 ? "+" : "") + (Math.round (v) || 0) + " dB",
    rise: (v) => Math.round (60 * Math.pow (160 / 60, v)) + " %",
};

/** Value text of a scaled value in one of the page's display formats. */
function formatValue (unit, value)
{
    const v = num (value);
    if (Number.isNaN (v))
        return "--";
    const f = FORMATS[unit] || ((x) => String (Math.round (x * 100) / 100));
    return f (v);
}

// ---- neutral reset -------------------------------------------------------------------------------

// Scaled targets: the position where the parameter has no effect, not its factory default.
const NEUTRAL = {
    flt_cutoff: 20000, flt_locut: 20, flt_res: 0, flt_lores: 0, flt_drive: 0, env2_depth: 0,
    nz_move: 0, nz_grain: 0, nz_stereo: 0, nz_crunch: 0, nz_click: 0,
    rmb_mix: 1, mix_lvl: 1, kick_out: 0, env_curve: 0, env_start: 0,
};
const BLOOM = 2;

function neutralTarget (id)
{
    if (id === "rmb_motion")
        // Only the Bloom rise has a neutral point (a rise factor of 1.0).
        return choiceIndex (S.verb_type) === BLOOM ? 0.5 : undefined;
    return Object.prototype.hasOwnProperty.call (NEUTRAL, id) ? NEUTRAL[id] : undefined;
}

/** Resets a parameter to its neutral position as one host gesture, so the host records it as an
    automation point. Parameters without a neutral position ignore it rather than jump to a stop. */
function resetState (id, state = S[id])
{
    const d = neutralTarget (id);
    if (d === undefined || ! state || typeof state.setNormalisedValue !== "function")
        return;
    const p = state.properties || {};
    const start = Number.isFinite (p.start) ? p.start : 0;
    const end = Number.isFinite (p.end) ? p.end : 1;
    const skew = Number.isFinite (p.skew) && p.skew > 0 ? p.skew : 1;
    const span = end - start || 1;
    const norm = Math.pow (clamp01 ((d - start) / span), skew);
    state.sliderDragStarted();
    state.setNormalisedValue (clamp01 (norm));
    state.sliderDragEnded();
}

Drv.resetParam = resetState;

// ---- vertical drag ---------------------------------------------------------------------------------

/** Vertical drag of a slider state: 200 px for the whole range, 700 px with Shift; up is more.
    `accept` may veto a press (the Ceil bar's LED). */
function bindDrag (el, state, accept = () => true)
{
    let drag = null;

    el.addEventListener ("pointerdown", (e) =>
    {
        if (e.button !== 0 || drag || ! accept (e))
            return;
        drag = { y: e.clientY, start: clamp01 (num (state.getNormalisedValue()) || 0), id: e.pointerId, last: NaN };
        state.sliderDragStarted();
        try { el.setPointerCapture (e.pointerId); } catch (err) { /* still dragging without capture */ }
        e.preventDefault();
    });

    el.addEventListener ("pointermove", (e) =>
    {
        if (! drag || e.pointerId !== drag.id)
            return;
        const span = e.shiftKey ? 700 : 200;
        const n = clamp01 (drag.start + (drag.y - e.clientY) / span);
        if (n === drag.last)
            return;
        drag.last = n;
        state.setNormalisedValue (n);
    });

    const end = (e) =>
    {
        if (! drag || e.pointerId !== drag.id)
            return;
        drag = null;
        state.sliderDragEnded();
        try { el.releasePointerCapture (e.pointerId); } catch (err) { /* already released */ }
    };
    el.addEventListener ("pointerup", end);
    el.addEventListener ("pointercancel", end);
}

// ---- controls ----------------------------------------------------------------------------------------

const $$ = (sel, root = document) => Array.from (root.querySelectorAll (sel));
const make = Kit.make;

function buildSegment (el)
{
    const state = comboState (el.dataset.param);
    const shorts = (el.dataset.short || "").split (",").map ((s) => s.trim());
    let built = -1;
    const render = () =>
    {
        const choices = choicesOf (state);
        if (choices.length !== built)
        {
            built = choices.length;
            el.replaceChildren (...choices.map ((text, i) =>
            {
                const cell = make ("div", "cell", shorts[i] ? shorts[i] : String (text));
                cell.title = String (text);
                cell.addEventListener ("click", () => state.setChoiceIndex (i));
                return cell;
            }));
        }
        const current = choiceIndex (state);
        el.querySelectorAll (".cell").forEach ((cell, i) => cell.classList.toggle ("on", i === current));
    };
    follow (state, render);
}

const openLists = new Set();
document.addEventListener ("pointerdown", (e) =>
{
    for (const list of openLists)
        if (! list.contains (e.target))
        {
            list.classList.remove ("open");
            openLists.delete (list);
        }
}, true);

function buildDropdown (el)
{
    const state = comboState (el.dataset.param);
    const button = make ("button", "ddbtn");
    const label = make ("span", "ddval", "--");
    button.append (label, make ("span", "ddcar", "\u25be"));
    const list = make ("div", "ddlist");
    el.replaceChildren (button, list);

    const close = () => { el.classList.remove ("open"); openLists.delete (el); };
    button.addEventListener ("click", () =>
    {
        if (el.classList.toggle ("open"))
            openLists.add (el);
        else
            openLists.delete (el);
    });

    follow (state, () =>
    {
        const choices = choicesOf (state);
        const current = choiceIndex (state);
        label.textContent = current >= 0 ? String (choices[current]) : "--";
        list.replaceChildren (...choices.map ((text, i) =>
        {
            const item = make ("div", "dditem" + (i === current ? " on" : ""), String (text));
            item.title = String (text);
            item.addEventListener ("click", () => { state.setChoiceIndex (i); close(); });
            return item;
        }));
    });
}

function buildValueBox (el)
{
    const id = el.dataset.param;
    const state = sliderState (id);
    const unit = el.dataset.unit || "";
    let numEl = el.querySelector (".vknum");
    if (! numEl)
    {
        numEl = make ("span", "vknum");
        el.replaceChildren (numEl);
    }
    follow (state, () => { numEl.textContent = formatValue (unit, state.getScaledValue()); });
    bindDrag (el, state);
    el.addEventListener ("dblclick", () => resetState (id, state));
}

function buildCycle (el)
{
    const state = comboState (el.dataset.param);
    const cell = make ("div", "cell");
    el.replaceChildren (cell);
    el.addEventListener ("click", () =>
    {
        const n = choicesOf (state).length;
        if (n === 0)
            return;
        state.setChoiceIndex ((Math.max (0, choiceIndex (state)) + 1) % n);
    });
    follow (state, () =>
    {
        const current = choiceIndex (state);
        const text = current >= 0 ? String (choicesOf (state)[current]) : "";
        cell.textContent = text;
        el.title = text;
    });
}

/** Marks the panel whose data attribute equals the parameter's choice index. */
function buildSwitch (id, selector, attr)
{
    const panels = $$ (selector);
    if (panels.length === 0)
        return;
    const state = comboState (id);
    follow (state, () =>
    {
        const current = choiceIndex (state);
        for (const panel of panels)
            panel.classList.toggle ("on", Number (panel.getAttribute (attr)) === current);
    });
}

function buildFader (el)
{
    const id = el.dataset.param;
    const state = sliderState (id);
    const fill = el.querySelector (".vfill");
    const handle = el.querySelector (".vhandle");
    follow (state, () =>
    {
        const n = clamp01 (num (state.getNormalisedValue()) || 0);
        const top = ((1 - n) * 100).toFixed (1) + "%";
        if (fill)
            fill.style.top = top;
        if (handle)
            handle.style.top = top;
    });
    bindDrag (el, state);
    el.addEventListener ("dblclick", () => resetState (id, state));
}

function buildCeilBar ()
{
    const bar = document.getElementById ("ceilBar");
    if (! bar)
        return;
    const ceil = sliderState ("kick_clip_ceil");
    const on = toggleState ("kick_clip_on");
    const led = bar.querySelector (".dotled");
    const value = bar.querySelector (".vknum");
    follow (on, () => bar.classList.toggle ("off", ! on.getValue()));
    follow (ceil, () => { if (value) value.textContent = formatValue ("db0", ceil.getScaledValue()); });

    const onLed = (e) => led && (e.target === led || led.contains (e.target));
    if (led)
        led.addEventListener ("pointerdown", (e) =>
        {
            if (e.button !== 0)
                return;
            on.setValue (! on.getValue());
        });
    bindDrag (bar, ceil, (e) => ! onLed (e));
}

function buildShimmer ()
{
    const el = document.getElementById ("shimmer");
    if (! el)
        return;
    const hex = "0123456789ABCDEF";
    let text = "";
    for (let i = 0; i < 1600; ++i)
        text += hex[(7 * i + 3) % 16];
    el.textContent = text;
}

// Built once, in this order.
$$ ('[data-type="combo"]').forEach (buildSegment);
$$ ('[data-type="dropdown"]').forEach (buildDropdown);
$$ ('[data-type="valbox"]').forEach (buildValueBox);
$$ ('[data-type="cycle"]').forEach (buildCycle);
buildSwitch ("src_type", ".eng-panel", "data-src");
buildSwitch ("verb_type", ".verb-panel", "data-vt");
buildSwitch ("nz_mode", ".noise-panel", "data-nm");
$$ ('[data-type="vslider"]').forEach (buildFader);
buildCeilBar();
buildShimmer();

function choiceRow (id, label, cells, gend)
{
    return {
        id: id === "auto_meas" ? "autometer" : "clipos",
        label,
        cells,
        gend,
        get: () => String (choiceIndex (comboState (id))),
        set: (v) => { const i = Number (v); if (choicesOf (comboState (id)).length > i) comboState (id).setChoiceIndex (i); },
    };
}

// The kit starts once the whole module has built its controls, including the half below.
queueMicrotask (() =>
{
    Kit.init ({
        designW: 984,
        product: "Drumvane Vove",
        subtitle: "OBRUN /// AUDIO TOOLS \u00b7 TECHNO RUMBLE",
        trigger: "#habitat",
        sizes: ["S", "M"],
        defaultSize: "S",
        accent: "sunset",
        rows: [
            // Loudness first, although it is the last choice of the parameter.
            choiceRow ("auto_meas", "AUTO GAIN MEASURE", [["2", "LOUDNESS"], ["0", "ENERGY"], ["1", "PEAK"]], false),
            // Here rather than on the panel: a change resets the clipper and the reported latency,
            // which makes some hosts restart the plug-in.
            choiceRow ("kick_clip_os", "CLIP OVERSAMPLING", [["0", "1X"], ["1", "2X"], ["2", "4X"], ["3", "8X"]], true),
        ],
    });

    native ("getBuildInfo")().then ((info) =>
    {
        const version = info && info.version ? String (info.version) : "";
        const stamp = info && info.stamp ? String (info.stamp) : "";
        Kit.setVersion (version ? "V" + version + (stamp ? " \u00b7 BUILD " + stamp : "") : "");
    });
});

// Below: S (registry), sliderState / comboState / toggleState, native (guarded natives), follow,
// choiceIndex, formatValue, resetState and bindDrag are shared with the second half.
// ---- meters, envelope preview, undo and redo, AUTO gain ----
{
    const backend = (window.__JUCE__ && window.__JUCE__.backend) || null;

    const listen = (id, fn) =>
    {
        if (backend !== null && typeof backend.addEventListener === "function")
            backend.addEventListener (id, (payload) =>
            {
                if (payload !== null && typeof payload === "object")
                    fn (payload);
            });
    };

    const clamp = (v, lo, hi) => Math.min (hi, Math.max (lo, v));
    // Not-a-number counts as 0 here: a missing value must not break a drawing.
    const num0 = (v) => { const n = Number (v); return Number.isFinite (n) ? n : 0; };
    // Positions and shapes from the engine (not its live values): only a finite number is news.
    const finite = (v) => typeof v === "number" && Number.isFinite (v);
    const fix1 = (v) => (Math.round (v * 10) / 10).toFixed (1);

    const whenChanged = (st, fn) =>
    {
        st.valueChangedEvent.addListener (fn);
        st.propertiesChangedEvent.addListener (fn);
    };

    // ---- meters ----------------------------------------------------------------------------

    const meterBars = [];
    for (const m of document.querySelectorAll ("[data-meter]"))
    {
        const bar = m.querySelector ("i") || m;
        meterBars.push ({ key: m.dataset.meter, bar, horizontal: m.dataset.axis === "x" });
    }

    const onsetLed = document.getElementById ("onsetLed");
    const inDbVal = document.getElementById ("inDbVal");
    const threshMark = document.getElementById ("inThreshMark");
    const ceilBar = document.getElementById ("ceilBar");

    let heldLevel = 0;
    let holdCountdown = 0;
    let onsetTimer = 0;
    let lastAutoDb = 0;

    // The engine's live values, each read by the kit's one rule. Levels may pass full scale (the
    // Level number shows it; the bars stop at 1); the clipper's distances rest at its floor, so a
    // broken one never lights the clip LED.
    const level = () => Kit.engineValue ({ hi: Number.MAX_VALUE });
    const distance = () => Kit.engineValue ({ lo: -120, hi: Number.MAX_VALUE, rest: -120 });
    const levels = { lane: level(), kick: level(), in: level() };
    const readClipOver = distance(), readClip = distance();
    const readAutoDb = Kit.engineValue ({ lo: -24, hi: 24, rest: 0 });
    const kicked = Kit.onsetWatch();

    const levelText = (v) => v > 1e-4 ? fix1 (20 * Math.log10 (v)) + " dB" : "-inf";

    const onMeter = (m) =>
    {
        // Each value is read once per event, however many elements show it.
        const reading = {};
        for (const key in levels)
            if (key in m)
                reading[key] = levels[key] (m[key]);

        for (const { key, bar, horizontal } of meterBars)
        {
            if (! (key in reading))
                continue;

            const pct = fix1 (clamp (reading[key], 0, 1) * 100) + "%";

            if (horizontal)
                bar.style.width = pct;
            else
                bar.style.height = pct;
        }

        if ("in" in reading)
        {
            const v = reading.in;

            if (v >= heldLevel)
            {
                heldLevel = v;
                holdCountdown = 20;
            }
            else if (--holdCountdown <= 0)
            {
                heldLevel = v;
            }

            if (inDbVal !== null)
                inDbVal.textContent = levelText (heldLevel);
        }

        if (kicked (m.onset) && onsetLed !== null)
        {
            onsetLed.classList.add ("hot");
            clearTimeout (onsetTimer);
            onsetTimer = setTimeout (() => onsetLed.classList.remove ("hot"), 150);
        }

        if (ceilBar !== null && ("clipOver" in m || "clip" in m))
        {
            const over = ("clipOver" in m) ? readClipOver (m.clipOver) : readClip (m.clip);
            ceilBar.classList.toggle ("clipping", over > -0.1);
        }
    };

    const thresh = sliderState ("env_thresh");
    const placeThreshMark = () =>
    {
        if (threshMark !== null)
            threshMark.style.left = fix1 (clamp (Math.pow (10, num0 (thresh.getScaledValue()) / 20), 0, 1) * 100) + "%";
    };
    whenChanged (thresh, placeThreshMark);
    placeThreshMark();

    listen ("meter", (m) =>
    {
        onMeter (m);

        if ("autoDb" in m)
            lastAutoDb = readAutoDb (m.autoDb);
    });

    // ---- envelope preview ------------------------------------------------------------------

    const KMIN = 1 / 128;
    const BIAS_MIN = 0.0001;
    const BIAS_MAX = 0.9999;
    const RULER = 14;
    const HEAD = 8;
    const SIL_HEIGHT = 0.78;
    const SMOOTH = 5;

    const envShape = (start, attack, hold, release, curve) =>
    {
        const s = num0 (start), a = num0 (attack), h = num0 (hold), r = num0 (release), c = num0 (curve);
        const rise = clamp (0.5 + 0.45 * c, BIAS_MIN, BIAS_MAX);
        const fall = clamp (0.5 - 0.45 * c, BIAS_MIN, BIAS_MAX);

        const x0 = clamp (s, 0, 1 - 4 * KMIN);
        const x1 = clamp (x0 + a, x0 + KMIN, 1 - 3 * KMIN);
        const x2 = clamp (x1 + h, x1 + KMIN, 1 - 2 * KMIN);
        const x3 = clamp (x2 + r, x2 + KMIN, 1 - KMIN);

        const knots = x0 >= KMIN ? [{ x: 0, y: 0, bias: 0.5 }, { x: x0, y: 0, bias: rise }]
                                 : [{ x: 0, y: 0, bias: rise }];

        knots.push ({ x: x1, y: 1, bias: 0.5 }, { x: x2, y: 1, bias: fall }, { x: x3, y: 0, bias: 0.5 });
        return knots;
    };

    const curveAt = (k, p) =>
    {
        const n = k.length;
        if (n === 0)
            return 0;

        const i = k.reduce ((c, knot) => c + (p > knot.x ? 1 : 0), 0) - 1;
        const k0 = Math.max (i, 0);
        const k1 = k0 + 1 === n ? 0 : k0 + 1;

        const x0 = k[k0].x;
        const x1 = k[k1].x > x0 ? k[k1].x : 1;
        const t = x1 - x0 > 0 ? (p - x0) / (x1 - x0) : 0;

        const b = clamp (k[k0].bias, BIAS_MIN, BIAS_MAX);
        const bent = b * t / ((1 - b) - t + 2 * b * t);

        // Weighted rather than start plus share of the rise: the difference of two huge knot
        // values would overflow and turn the drawing into NaN.
        const u = Number.isFinite (bent) ? bent : t;
        return (1 - u) * k[k0].y + u * k[k1].y;
    };

    const box = document.getElementById ("envEditor");
    const beatsReadout = document.getElementById ("beatsReadout");
    const SVGNS = "http://www.w3.org/2000/svg";

    const svgEl = (tag, attrs = {}, style = {}) =>
    {
        const e = document.createElementNS (SVGNS, tag);
        for (const [k, v] of Object.entries (attrs))
            e.setAttribute (k, String (v));
        Object.assign (e.style, style);
        return e;
    };

    const env = {
        knots: envShape (0, 0.05, 0.2, 0.5, 0),
        wave: null,
        phase: 0,
        beats: 1,
        W: 0,
        H: 0,
        drawnKey: ""
    };

    let svg = null, staticLayer = null, playhead = null;

    if (box !== null)
    {
        svg = svgEl ("svg", { class: "env-svg", preserveAspectRatio: "none" },
                     { position: "absolute", inset: "0", width: "100%", height: "100%", overflow: "hidden",
                       pointerEvents: "none" });

        const defs = svgEl ("defs");
        const grad = svgEl ("linearGradient", { id: "envSilFill", x1: 0, y1: 0, x2: 0, y2: 1 });
        grad.append (svgEl ("stop", { offset: 0, "stop-color": "currentColor", "stop-opacity": 0.22 }),
                     svgEl ("stop", { offset: 1, "stop-color": "currentColor", "stop-opacity": 0.05 }));
        const glow = svgEl ("filter", { id: "envSilGlow", x: "-10%", y: "-20%", width: "120%", height: "140%" });
        glow.append (svgEl ("feGaussianBlur", { stdDeviation: 2.5 }));
        defs.append (grad, glow);

        staticLayer = svgEl ("g");
        playhead = svgEl ("line", { x1: 0, x2: 0, y1: 0, y2: 0 },
                          { stroke: "var(--accent)", strokeWidth: "1.5px" });

        svg.append (defs, staticLayer, playhead);

        if (getComputedStyle (box).position === "static")
            box.style.position = "relative";

        box.append (svg);
    }

    /** Centred moving average over the bins that exist: a bin left out (null) is skipped like
        a bin beyond the edge, and stays out. */
    const smoothWave = (w) =>
    {
        const half = Math.floor (SMOOTH / 2);
        const out = new Array (w.length).fill (null);

        // The silhouette is drawn relative to its own peak, so values near the float limit are
        // scaled down first; their sum would overflow.
        const big = w.reduce ((m, v) => (v === null ? m : Math.max (m, Math.abs (v))), 0);
        const scale = big > 1 ? big : 1;

        for (let i = 0; i < w.length; ++i)
        {
            if (w[i] === null)
                continue;

            let sum = 0, n = 0;
            for (let j = Math.max (0, i - half); j <= Math.min (w.length - 1, i + half); ++j)
            {
                if (w[j] !== null)
                {
                    sum += w[j] / scale;
                    ++n;
                }
            }
            out[i] = sum / n;
        }

        return out;
    };

    const drawStatic = () =>
    {
        const { W, H } = env;
        staticLayer.replaceChildren();

        if (W <= 0 || H <= 0)
            return;

        const PLOT = H - RULER;
        const yOf = (v) => PLOT - v * (PLOT - HEAD);

        if (Array.isArray (env.wave) && env.wave.length >= 2)
        {
            const w = smoothWave (env.wave);
            const peak = w.reduce ((m, v) => (v === null ? m : Math.max (m, v)), 1e-6);
            const xOf = (i) => fix1 (i / (w.length - 1) * W);
            const shown = w.map ((v, i) => [v, i]).filter (([v]) => v !== null);
            const pts = shown.map (([v, i]) => xOf (i) + "," + fix1 (PLOT - clamp (v / peak, 0, 1) * SIL_HEIGHT * PLOT));
            const line = "M" + pts.join ("L");
            const first = xOf (shown[0][1]), last = xOf (shown[shown.length - 1][1]);

            staticLayer.append (
                svgEl ("path", { d: line + "L" + last + "," + fix1 (PLOT) + "L" + first + "," + fix1 (PLOT) + "Z",
                                 fill: "url(#envSilFill)" }),
                svgEl ("path", { d: line, fill: "none", stroke: "currentColor", "stroke-width": 1.2,
                                 "stroke-opacity": 0.5, filter: "url(#envSilGlow)" }),
                svgEl ("path", { d: line, fill: "none", stroke: "currentColor", "stroke-width": 1.2,
                                 "stroke-opacity": 0.5 }));
        }

        const N = Math.max (2, Math.round (W));
        const pts = [];
        for (let i = 0; i <= N; ++i)
        {
            const p = i / N;
            pts.push (fix1 (p * W) + "," + fix1 (yOf (clamp (curveAt (env.knots, p), 0, 1))));
        }

        const curve = "M" + pts.join ("L");
        staticLayer.append (
            svgEl ("path", { d: curve + "L" + fix1 (W) + "," + fix1 (PLOT) + "L0," + fix1 (PLOT) + "Z" },
                   { fill: "var(--accent)", fillOpacity: "0.05" }),
            svgEl ("path", { d: curve, fill: "none" },
                   { stroke: "var(--accent)", strokeWidth: "1.5px", strokeLinejoin: "round" }));

        staticLayer.append (
            svgEl ("rect", { x: 0, y: fix1 (PLOT), width: fix1 (W), height: RULER, fill: "currentColor", "fill-opacity": 0.06 }),
            svgEl ("line", { x1: 0, x2: fix1 (W), y1: fix1 (PLOT + 0.5), y2: fix1 (PLOT + 0.5), stroke: "currentColor",
                             "stroke-opacity": 0.15 }));

        for (let k = 0; k <= 16; ++k)
        {
            // The edge ticks are pulled in by half a pixel so that they are not cut in half.
            const x = fix1 (clamp (k / 16 * W, 0.5, W - 0.5));
            const major = k % 4 === 0;
            const len = major ? 13 : (k % 2 === 0 ? 7 : 4);
            const alpha = major ? 0.6 : (k % 2 === 0 ? 0.27 : 0.15);

            staticLayer.append (svgEl ("line", { x1: x, x2: x, y1: H - 1, y2: H - 1 - len, stroke: "currentColor",
                                                 "stroke-opacity": alpha }));

            if (major && k < 16)
            {
                const label = svgEl ("text", { x: fix1 (k / 16 * W + 2), y: fix1 (PLOT + 11), fill: "currentColor",
                                               "fill-opacity": 0.6 },
                                     { font: "9px var(--mono)" });
                label.textContent = String (k / 4 + 1);
                staticLayer.append (label);

                if (k > 0)
                    staticLayer.append (svgEl ("line", { x1: x, x2: x, y1: 0, y2: fix1 (PLOT), stroke: "currentColor",
                                                         "stroke-opacity": 0.1 }));
            }
        }
    };

    const placePlayhead = () =>
    {
        if (playhead === null)
            return;

        const x = fix1 (clamp (env.phase, 0, 1) * env.W);
        const PLOT = Math.max (0, env.H - RULER);
        playhead.setAttribute ("x1", x);
        playhead.setAttribute ("x2", x);
        playhead.setAttribute ("y2", fix1 (PLOT));
        playhead.style.display = env.W > 0 && env.H > 0 ? "" : "none";
    };

    const writeBeats = () =>
    {
        if (beatsReadout !== null)
            beatsReadout.textContent = env.beats.toFixed (2) + " beats";
    };

    const redraw = (force = false) =>
    {
        if (svg === null)
            return;

        const key = JSON.stringify ([env.knots, env.wave, env.W, env.H]);
        if (force || key !== env.drawnKey)
        {
            env.drawnKey = key;
            drawStatic();
        }

        placePlayhead();
        writeBeats();
    };

    const envParams = ["env_start", "env_atk", "env_hold", "env_rel", "env_curve"].map (sliderState);

    const knotsFromParams = () =>
    {
        env.knots = envShape (...envParams.map ((st) => st.getScaledValue()));
        redraw();
    };

    for (const st of envParams)
        whenChanged (st, knotsFromParams);

    listen ("msegState", (m) =>
    {
        if (m.index !== 0 || ! Array.isArray (m.knots) || m.knots.length === 0)
            return;

        env.knots = m.knots.map ((k) => ({ x: num0 (k && k.x), y: num0 (k && k.y), bias: num0 (k && k.bias) }));
        redraw();
    });

    listen ("mseg", (m) =>
    {
        const phase = Array.isArray (m.phase) ? m.phase[0] : null;
        if (finite (phase) && phase !== env.phase)
        {
            env.phase = phase;
            placePlayhead();
        }

        const beats = Array.isArray (m.beats) ? m.beats[0] : null;
        if (finite (beats) && Math.abs (beats - env.beats) > 1e-4)
        {
            env.beats = beats;
            writeBeats();
        }
    });

    listen ("viz", (m) =>
    {
        const w = Array.isArray (m.wave) ? m.wave[0] : null;

        if (! Array.isArray (w))
            return;

        // A bad bin (a non-finite engine value arrives as null) is left out, not the silhouette;
        // with fewer than two good bins the last silhouette stays.
        const wave = w.map ((v) => (finite (v) ? v : null));

        if (wave.filter ((v) => v !== null).length < 2)
            return;

        env.wave = wave;
        redraw();
    });

    const measure = () =>
    {
        if (box === null || svg === null)
            return;

        const W = box.clientWidth;
        const H = box.clientHeight;

        if (W === env.W && H === env.H && env.drawnKey !== "")
            return;

        env.W = W;
        env.H = H;
        svg.setAttribute ("viewBox", "0 0 " + Math.max (0, W) + " " + Math.max (0, H));
        redraw (true);
    };

    if (box !== null)
    {
        if (typeof ResizeObserver === "function")
            new ResizeObserver (measure).observe (box);

        measure();
        requestAnimationFrame (measure);
    }

    Drv.envKnots = () => env.knots.map ((k) => ({ x: k.x, y: k.y, bias: k.bias }));

    // Asked once every script of the page listens (all module scripts have run by then): the
    // editor answers with the shapes and sends the live values anew, whatever it sent while the
    // page was still loading.
    if (backend !== null && typeof backend.emitEvent === "function")
        document.addEventListener ("DOMContentLoaded", () => backend.emitEvent ("msegPull", {}), { once: true });

    // ---- undo and redo ---------------------------------------------------------------------

    const undoMark = native ("undoMark");
    const undoCall = native ("undo");
    const redoCall = native ("redo");
    const getUndoState = native ("getUndoState");

    const undoBtn = document.getElementById ("pbUndo");
    const redoBtn = document.getElementById ("pbRedo");

    const paintUndo = (st) =>
    {
        if (st === null || typeof st !== "object")
            return;

        if (undoBtn !== null)
            undoBtn.disabled = st.canUndo !== true;
        if (redoBtn !== null)
            redoBtn.disabled = st.canRedo !== true;
    };

    const plugin = document.querySelector (".plugin");
    if (plugin !== null)
        plugin.addEventListener ("pointerdown", (e) =>
        {
            const t = e.target;
            // A mark right before an undo would record exactly the state the undo wants to leave.
            if (t instanceof Node && ((undoBtn !== null && undoBtn.contains (t)) || (redoBtn !== null && redoBtn.contains (t))))
                return;

            undoMark();
        }, true);

    if (undoBtn !== null)
        undoBtn.addEventListener ("click", () => undoCall().then (paintUndo));
    if (redoBtn !== null)
        redoBtn.addEventListener ("click", () => redoCall().then (paintUndo));

    listen ("undoState", paintUndo);
    getUndoState().then (paintUndo);

    // ---- AUTO gain -------------------------------------------------------------------------

    const autoSwitch = document.getElementById ("pbGainAuto");
    const autoOn = toggleState ("rmb_auto");
    const autoHold = sliderState ("auto_hold_db");
    const zeroMark = document.getElementById ("mkZero");

    const holdDb = () =>
    {
        const v = Number (autoHold.getScaledValue());
        return Number.isFinite (v) ? clamp (v, -24, 24) : 0;
    };

    const writeHold = (db) =>
    {
        autoHold.sliderDragStarted();
        autoHold.setNormalisedValue ((clamp (num0 (db), -24, 24) + 24) / 48);
        autoHold.sliderDragEnded();
    };

    const renderAuto = () =>
    {
        const onNow = !! autoOn.getValue();

        if (autoSwitch !== null)
        {
            autoSwitch.classList.toggle ("on", onNow);
            autoSwitch.classList.toggle ("hold", ! onNow && Math.abs (holdDb()) > 0.05);
        }

        if (zeroMark !== null)
            zeroMark.classList.toggle ("live", onNow);
    };

    if (autoSwitch !== null)
    {
        autoSwitch.addEventListener ("click", () =>
        {
            const next = ! autoOn.getValue();

            // Freezing the gain the leveller applies right now keeps the level where it was.
            if (! next)
                writeHold (lastAutoDb);

            autoOn.setValue (next);
            renderAuto();
        });

        autoSwitch.addEventListener ("dblclick", () =>
        {
            writeHold (0);
            autoOn.setValue (false);
            renderAuto();
        });
    }

    whenChanged (autoOn, renderAuto);
    whenChanged (autoHold, renderAuto);
    renderAuto();
}
