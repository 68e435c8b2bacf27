// OBRUN UI-KIT
// The engine for UI scale, fit-to-window, theme, contrast, accent colour, screen-density
// adaptation and the settings overlay, and the one rule by which every view reads the engine's
// live values. Product-neutral: a plug-in adapts it only through the options of init, its own
// style sheet and its own settings rows. Everything the kit remembers goes through the editor's
// UI settings natives.

import { getNativeFunction } from "./juce.js";

/** Scale steps offered by the kit, by key. */
export const SCALE_STEPS = Object.freeze ({ S: 1.0, M: 1.3, L: 1.6, XL: 2.0 });
const STEP_KEYS = ["S", "M", "L", "XL"];

/** Accent themes in canonical order: solid themes give their colours, gradient themes stops. */
export const ACCENTS = Object.freeze ({
    cyan:     { accent: "#29d9e6", line: "#1c4a52", bg: "#08222a", ink: "#04212a", neg: "#e06a90" },
    green:    { accent: "#35e07a", line: "#2a4a38", bg: "#0f1a14", ink: "#06210f" },
    lavender: { accent: "#a98fd6", line: "#3a2f55", bg: "#161028", ink: "#1a1030" },
    amber:    { accent: "#e0b020", line: "#4a3a12", bg: "#221903", ink: "#201700" },
    rose:     { accent: "#e06a90", line: "#4a2030", bg: "#220a12", ink: "#200810" },
    rainbow:  { stops: ["#ffadad", "#ffd6a5", "#fdffb6", "#caffbf", "#9bf6ff", "#a0c4ff", "#bdb2ff", "#ffc6ff", "#fffffc"] },
    meadow:   { stops: ["#d9ed92", "#b5e48c", "#99d98c", "#76c893", "#52b69a", "#34a0a4", "#168aad", "#1a759f", "#1e6091", "#184e77"] },
    aurora:   { stops: ["#7400b8", "#6930c3", "#5e60ce", "#5390d9", "#4ea8de", "#48bfe3", "#56cfe1", "#64dfdf", "#72efdd", "#80ffdb"] },
    dream:    { stops: ["#ffcbf2", "#f3c4fb", "#ecbcfd", "#e5b3fe", "#e2afff", "#deaaff", "#d8bbff", "#d0d1ff", "#c8e7ff", "#c0fdff"] },
    sunset:   { stops: ["#ff7b00", "#ff8800", "#ff9500", "#ffa200", "#ffaa00", "#ffb700", "#ffc300", "#ffd000", "#ffdd00", "#ffea00"] },
    cascade:  { stops: ["#2d00f7", "#6a00f4", "#8900f2", "#a100f2", "#b100e8", "#bc00dd", "#d100d1", "#db00b6", "#e500a4", "#f20089"] },
    magenta:  { stops: ["#b7094c", "#a01a58", "#892b64", "#723c70", "#5c4d7d", "#455e89", "#2e6f95", "#1780a1", "#0091ad"] },
    summer:   { stops: ["#ff69eb", "#ff86c8", "#ffa3a5", "#ffbf81", "#ffdc5e"] },
    spring:   { stops: ["#007f5f", "#2b9348", "#55a630", "#80b918", "#aacc00", "#bfd200", "#d4d700", "#dddf00", "#eeef20", "#ffff3f"] },
});
const ACCENT_KEYS = Object.keys (ACCENTS);
const PAPER = "#f4f5f7";

const kit = {
    started: false,
    sizes: STEP_KEYS.slice(),
    defaultSize: "S",
    designW: 640,
    userScale: 1,
    applied: NaN,
    settings: {},
    accentOn: false,
    defaultAccent: "",
    accent: "",
    theme: "dark",
    contrast: "normal",
    plugin: null,
    stage: null,
    backdrop: null,
    rows: [],
    version: null,
    sizeCells: [],
    themeCells: [],
    contrastCells: [],
    swatches: [],
    fitScheduled: false,
};

// ---- bridge ---------------------------------------------------------------------------------

/** Calls a native function; a missing function, a throw or a rejection answers null. */
export function callNative (name, ...args)
{
    let fn;
    try
    {
        fn = getNativeFunction (name);
    }
    catch (e)
    {
        return Promise.resolve (null);
    }
    try
    {
        return Promise.resolve (fn (...args)).catch (() => null);
    }
    catch (e)
    {
        return Promise.resolve (null);
    }
}

function store (key, value)
{
    kit.settings[key] = value;
    callNative ("setUiSetting", key, value);
}

// ---- engine values ----------------------------------------------------------------------------

/** How long (ms) a missing engine value may stand for the last good one. */
export const ENGINE_HOLD_MS = 500;

/** The one rule by which the page reads a live engine value (a level, a spectrum bin, a distance
    in dB). The bridge writes a non-finite engine value as null. One bad block must not make a
    meter blink, so a null (or NaN) keeps the last good value, but only for ENGINE_HOLD_MS after
    the first of them: the editor sends a value that stays broken again on every tick, and
    holding it for good would freeze the views and keep their frame loop awake. After the hold it
    reads as the field's rest, so the views decay and the loop can sleep. Anything else that is
    not a number is no reading of the engine and reads as the rest at once. Numbers, infinities
    among them (a raw JSON text can carry 1e999), are clamped into the field's range.
    Takes the field's range and rest (0..1, rest 0 for a level) and returns the field's reader:
    a function of the value an event brings that answers the value to show. */
export function engineValue ({ lo = 0, hi = 1, rest = 0 } = {})
{
    let last = rest;
    let brokenSince = null;

    return (v) =>
    {
        if (typeof v === "number" && ! Number.isNaN (v))
        {
            brokenSince = null;
            last = clamp (v, lo, hi);
        }
        else if (v === null || Number.isNaN (v))
        {
            const now = performance.now();

            if (brokenSince === null)
                brokenSince = now;

            if (now - brokenSince >= ENGINE_HOLD_MS)
                last = rest;
        }
        else
        {
            brokenSince = null;
            last = rest;
        }

        return last;
    };
}

/** Watches the engine's onset counter and answers true for a reading that differs from the one
    before, which is a kick. The first reading is only remembered, so that opening the editor
    shows no kick. A counter has no rest: anything but a finite number is no reading and is
    skipped, because counting it as 0 would show two kicks that never happened. */
export function onsetWatch ()
{
    let last = null;

    return (v) =>
    {
        if (typeof v !== "number" || ! Number.isFinite (v))
            return false;

        const kick = last !== null && v !== last;
        last = v;
        return kick;
    };
}

// ---- colour -----------------------------------------------------------------------------------

const clamp = (v, lo, hi) => Math.min (hi, Math.max (lo, v));

/** "#rrggbb" to {h (degrees), s, l} (0..1). */
export function hexToHsl (hex)
{
    const m = /^#?([0-9a-f]{6})$/i.exec (String (hex).trim());
    const n = m ? parseInt (m[1], 16) : 0;
    const r = ((n >> 16) & 255) / 255, g = ((n >> 8) & 255) / 255, b = (n & 255) / 255;
    const max = Math.max (r, g, b), min = Math.min (r, g, b);
    const l = (max + min) / 2;
    let h = 0, s = 0;
    if (max !== min)
    {
        const d = max - min;
        s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
        if (max === r)      h = ((g - b) / d + (g < b ? 6 : 0));
        else if (max === g) h = (b - r) / d + 2;
        else                h = (r - g) / d + 4;
        h *= 60;
    }
    return { h, s, l };
}

/** HSL (degrees, 0..1, 0..1) to "#rrggbb", channels rounded. */
export function hslToHex (h, s, l)
{
    const hh = ((h % 360) + 360) % 360;
    const c = (1 - Math.abs (2 * l - 1)) * s;
    const x = c * (1 - Math.abs (((hh / 60) % 2) - 1));
    const m = l - c / 2;
    const sector = Math.floor (hh / 60);
    const [r, g, b] = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c], [c, 0, x]][sector] || [c, x, 0];
    const hex2 = (v) => Math.round (clamp ((v + m) * 255, 0, 255)).toString (16).padStart (2, "0");
    return "#" + hex2 (r) + hex2 (g) + hex2 (b);
}

function hexToRgb (hex)
{
    const n = parseInt (String (hex).replace ("#", ""), 16) || 0;
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function luminance (hex)
{
    const lin = (c) => { const v = c / 255; return v <= 0.04045 ? v / 12.92 : Math.pow ((v + 0.055) / 1.055, 2.4); };
    const [r, g, b] = hexToRgb (hex);
    return 0.2126 * lin (r) + 0.7152 * lin (g) + 0.0722 * lin (b);
}

const contrastOnPaper = (hex) => (luminance (PAPER) + 0.05) / (luminance (hex) + 0.05);

/** The colour itself when it reads on paper (contrast 3 or more), else the same hue darkened
    just enough: the lightest lightness found by bisection that still reaches 3. */
export function readableOnPaper (hex)
{
    if (contrastOnPaper (hex) >= 3)
        return hex;
    const { h, s, l } = hexToHsl (hex);
    const sat = Math.max (s, 0.45);
    let lo = 0, hi = l, best = 0;
    for (let i = 0; i < 12; ++i)
    {
        const mid = (lo + hi) / 2;
        if (contrastOnPaper (hslToHex (h, sat, mid)) >= 3)
        {
            best = mid;
            lo = mid;
        }
        else
        {
            hi = mid;
        }
    }
    return hslToHex (h, sat, best);
}

// ---- scale and fit ----------------------------------------------------------------------------

function nearestStep (value)
{
    let best = null, bestDist = Infinity;
    for (const key of kit.sizes)
    {
        const d = Math.abs (SCALE_STEPS[key] - value);
        if (best === null || d < bestDist - 1e-9)
        {
            best = key;
            bestDist = d;
        }
    }
    return best;
}

function measure ()
{
    // At a fractional zoom hairlines snap to device pixels and the panel measures a pixel or two
    // off its design height, which would make the fit flip and the reported size wander; so the
    // panel is measured at zoom 1 (same task, nothing is painted in between).
    const root = document.documentElement.style;
    const zoomed = root.getPropertyValue ("--uiscale");
    const unzoom = zoomed !== "" && zoomed !== "1";
    if (unzoom)
        showAtScale (1);
    const r = kit.plugin.getBoundingClientRect();
    if (unzoom)
        showAtScale (Number (zoomed));
    const z = r.width > 0 ? r.width / kit.designW : 1;
    return { z, height: r.height / (z || 1) };
}

function applyFit ()
{
    kit.fitScheduled = false;
    if (! kit.plugin)
        return;
    const dh = Math.round (measure().height);
    if (dh < 1)
        return;
    const s = Math.min (kit.userScale, window.innerWidth / kit.designW, window.innerHeight / dh);
    // Dead band: the zoom changes the observed size; without it sub-pixel noise would make the
    // scale flip every frame.
    if (Math.abs (s - kit.applied) < 0.0015)
        return;
    kit.applied = s;
    showAtScale (s);
}

/** Sets the page's scale: "--uiscale" for all that reads it, shown as CSS zoom on the stage from
    1 up. Below 1 the stage keeps zoom 1 and its picture is scaled down instead ("--uifit"): the
    web engine keeps zoomed text at or above a minimum size (9 px in WebKit), so a zoom of 1/2 (a
    GTK window scale of 2 in a host window of the usual size) would draw the labels at nearly
    twice their size, into their values. */
function showAtScale (s)
{
    const root = document.documentElement.style;
    root.setProperty ("--uiscale", String (s));
    if (s < 1)
    {
        root.setProperty ("--uizoom", "1");
        root.setProperty ("--uifit", "scale(" + s + ")");
    }
    else
    {
        root.removeProperty ("--uizoom");
        root.removeProperty ("--uifit");
    }
}

function scheduleFit ()
{
    if (kit.fitScheduled)
        return;
    kit.fitScheduled = true;
    requestAnimationFrame (applyFit);
}

function requestHostSize ()
{
    if (! kit.plugin)
        return;
    // Whole pixels: at a fractional zoom the measured height carries rounding noise.
    const h = Math.round (measure().height);
    if (h < 1)
        return;
    callNative ("setEditorSize", Math.round (kit.designW * kit.userScale), Math.round (h * kit.userScale));
}

function markSizeCells ()
{
    for (const { el, factor } of kit.sizeCells)
        el.classList.toggle ("on", Math.abs (factor - kit.userScale) < 0.001);
}

function chooseScale (key)
{
    kit.userScale = SCALE_STEPS[key];
    applyFit();
    requestHostSize();
    markSizeCells();
    store ("uiScale", SCALE_STEPS[key]);
}

// ---- theme, contrast, density, accent --------------------------------------------------------

function setTheme (theme, byUser)
{
    kit.theme = theme === "white" ? "white" : "dark";
    document.body.classList.toggle ("white", kit.theme === "white");
    for (const { el, value } of kit.themeCells)
        el.classList.toggle ("on", value === kit.theme);
    applyAccent (kit.accent, false);
    if (byUser)
        store ("theme", kit.theme);
}

function setContrast (contrast, byUser)
{
    kit.contrast = contrast === "high" ? "high" : "normal";
    document.body.classList.toggle ("hc", kit.contrast === "high");
    for (const { el, value } of kit.contrastCells)
        el.classList.toggle ("on", value === kit.contrast);
    if (byUser)
        store ("contrast", kit.contrast);
}

function applyLowDpi ()
{
    const ratio = window.devicePixelRatio || 1;
    document.body.classList.toggle ("lowdpi", ratio < 1.5);
}

function watchDensity ()
{
    if (typeof window.matchMedia !== "function")
        return;
    const query = window.matchMedia ("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    const changed = () =>
    {
        query.removeEventListener ("change", changed);
        applyLowDpi();
        scheduleFit();
        watchDensity();
    };
    query.addEventListener ("change", changed);
}

function applyAccent (key, byUser)
{
    if (! kit.accentOn)
        return;
    const k = Object.prototype.hasOwnProperty.call (ACCENTS, key) ? key : kit.defaultAccent;
    const theme = ACCENTS[k];
    const stops = theme.stops ? theme.stops.slice() : [theme.accent];
    const base = theme.accent || stops[0];
    const baseHsl = hexToHsl (base);
    let neg = theme.neg || (theme.stops ? stops[stops.length - 1] : null);
    if (! neg)
        neg = hslToHex (baseHsl.h + 180, baseHsl.s, baseHsl.l);

    const white = kit.theme === "white";
    let accent, line, bg, ink;
    if (white)
    {
        accent = readableOnPaper (base);
        line = hslToHex (baseHsl.h, 0.40, 0.80);
        bg = hslToHex (baseHsl.h, 0.45, 0.94);
        ink = hslToHex (baseHsl.h, 0.40, 0.97);
        neg = readableOnPaper (neg);
    }
    else
    {
        accent = base;
        line = theme.line || hslToHex (baseHsl.h, 0.30, 0.245);
        bg = theme.bg || hslToHex (baseHsl.h, 0.55, 0.090);
        ink = theme.ink || hslToHex (baseHsl.h, 0.60, 0.075);
    }

    const rs = document.documentElement.style;
    rs.setProperty ("--accent", accent);
    rs.setProperty ("--accent-line", line);
    rs.setProperty ("--accent-bg", bg);
    rs.setProperty ("--accent-ink", ink);
    rs.setProperty ("--accent-neg", neg);
    rs.setProperty ("--accent-rgb", hexToRgb (accent).join (","));

    kit.accent = k;
    for (const sw of kit.swatches)
        sw.el.classList.toggle ("on", sw.key === k);
    if (byUser)
        store ("accent", k);

    document.dispatchEvent (new CustomEvent ("obrun:accent", { detail: {
        key: k, isDefault: k === kit.defaultAccent, stops, accent: base, applied: accent, neg, white } }));
}

// ---- settings overlay -------------------------------------------------------------------------

/** A new element with an optional class and text content (never markup). */
export const make = (tag, cls, text) =>
{
    const el = document.createElement (tag);
    if (cls)
        el.className = cls;
    if (text !== undefined)
        el.textContent = text;
    return el;
};

function segmentRow (body, label, cells, gend)
{
    const row = make ("div", "cfg-row" + (gend ? " gend" : ""));
    row.appendChild (make ("span", "ml", label));
    const ctl = make ("div", "cfg-ctl");
    const seg = make ("div", "seg");
    const out = [];
    for (const [value, text, onClick] of cells)
    {
        const cell = make ("div", "cell", text);
        cell.dataset.value = value;
        cell.addEventListener ("click", () => onClick (value));
        seg.appendChild (cell);
        out.push ({ el: cell, value });
    }
    ctl.appendChild (seg);
    row.appendChild (ctl);
    body.appendChild (row);
    return { row, cells: out };
}

function buildOverlay (opts)
{
    const backdrop = make ("div", "cfg-backdrop");
    backdrop.id = "cfgBackdrop";
    const panel = make ("div", "cfg-panel");
    panel.setAttribute ("role", "dialog");

    const head = make ("div", "cfg-head");
    const titles = make ("div");
    titles.appendChild (make ("div", "cfg-title", String (opts.product || "SETTINGS").toUpperCase()));
    titles.appendChild (make ("div", "ml", "SETTINGS"));
    const close = make ("button", "cfg-close", "\u00d7");
    close.title = "Close";
    close.addEventListener ("click", closeSettings);
    head.appendChild (titles);
    head.appendChild (close);

    const body = make ("div", "cfg-body");
    kit.themeCells = segmentRow (body, "THEME", [["dark", "DARK", (v) => setTheme (v, true)],
                                                 ["white", "WHITE", (v) => setTheme (v, true)]]).cells;
    if (kit.accentOn)
    {
        const row = make ("div", "cfg-row");
        row.appendChild (make ("span", "ml", "ACCENT COLOR"));
        const ctl = make ("div", "cfg-ctl swatches");
        const keys = [kit.defaultAccent, ...ACCENT_KEYS.filter ((k) => k !== kit.defaultAccent)];
        kit.swatches = keys.map ((key) =>
        {
            const theme = ACCENTS[key];
            const el = make ("button", "swatch");
            el.title = key.toUpperCase();
            el.dataset.key = key;
            const first = theme.stops ? theme.stops[0] : theme.accent;
            el.style.setProperty ("--sw", first);
            el.style.background = theme.stops ? "linear-gradient(135deg, " + theme.stops.join (", ") + ")" : theme.accent;
            el.addEventListener ("click", () => applyAccent (key, true));
            ctl.appendChild (el);
            return { el, key };
        });
        row.appendChild (ctl);
        body.appendChild (row);
    }
    kit.contrastCells = segmentRow (body, "CONTRAST", [["normal", "NORMAL", (v) => setContrast (v, true)],
                                                       ["high", "HIGH", (v) => setContrast (v, true)]]).cells;
    kit.sizeCells = segmentRow (body, "UI SIZE", kit.sizes.map ((k) => [k, k, chooseScale]), true).cells
        .map ((c) => ({ el: c.el, factor: SCALE_STEPS[c.value] }));

    for (const def of Array.isArray (opts.rows) ? opts.rows : [])
        kit.rows.push (productRow (body, def));

    const foot = make ("div", "cfg-foot");
    foot.appendChild (make ("div", "cfg-sub", String (opts.subtitle || "").toUpperCase()));
    kit.version = make ("div", "cfg-ver hidden");
    foot.appendChild (kit.version);

    panel.appendChild (head);
    panel.appendChild (body);
    panel.appendChild (foot);
    backdrop.appendChild (panel);
    backdrop.addEventListener ("click", (e) => { if (e.target === backdrop) closeSettings(); });
    kit.plugin.appendChild (backdrop);
    kit.backdrop = backdrop;

    document.addEventListener ("keydown", (e) =>
    {
        if (e.key === "Escape" && backdrop.classList.contains ("open"))
            closeSettings();
    });
}

function productRow (body, def)
{
    if (def && def.button)
    {
        const row = make ("div", "cfg-row" + (def.gend ? " gend" : ""));
        if (def.id)
            row.dataset.row = def.id;
        row.appendChild (make ("span", "ml", String (def.label || "")));
        const ctl = make ("div", "cfg-ctl");
        const btn = make ("button", "seg cyc");
        const cell = make ("span", "cell");
        btn.appendChild (cell);
        btn.addEventListener ("click", () => { try { def.button.onClick(); } catch (e) { /* the row stays as it is */ } paint(); });
        ctl.appendChild (btn);
        row.appendChild (ctl);
        body.appendChild (row);
        const paint = () => { try { cell.textContent = String (def.button.text()); } catch (e) { cell.textContent = ""; } };
        paint();
        return paint;
    }

    const cells = (def.cells || []).map (([value, label]) => [String (value), String (label), (v) =>
    {
        try { def.set (v); } catch (e) { /* the row repaints what is really set */ }
        paint();
    }]);
    const { row, cells: made } = segmentRow (body, String (def.label || ""), cells, !! def.gend);
    if (def.id)
        row.dataset.row = def.id;
    const paint = () =>
    {
        let current = null;
        try { current = String (def.get()); } catch (e) { current = null; }
        for (const c of made)
            c.el.classList.toggle ("on", c.value === current);
    };
    paint();
    return paint;
}

function toggleSettings ()
{
    if (! kit.backdrop)
        return;
    if (kit.backdrop.classList.contains ("open"))
    {
        closeSettings();
        return;
    }
    markSizeCells();
    repaintSettings();
    kit.backdrop.classList.add ("open");
}

/** Re-reads every product row's current value and marks its cell. */
export function repaintSettings ()
{
    for (const paint of kit.rows)
        paint();
}

/** Closes the settings overlay. */
export function closeSettings ()
{
    if (kit.backdrop)
        kit.backdrop.classList.remove ("open");
}

/** Writes the version line of the settings footer; an empty text hides it. */
export function setVersion (text)
{
    if (! kit.version)
        return;
    const t = text == null ? "" : String (text);
    kit.version.textContent = t;
    kit.version.classList.toggle ("hidden", t === "");
}

/** Changes the design width at run time (products with differently wide modes). */
export function setDesignW (width)
{
    const w = Number (width);
    if (! kit.plugin || ! (w > 0))
        return;
    kit.designW = w;
    if (kit.plugin.style.width !== w + "px")
        kit.plugin.style.width = w + "px";
    kit.applied = NaN;
    applyFit();
    requestHostSize();
    requestAnimationFrame (() => requestAnimationFrame (applyFit));
}

/** A hidden window shows nothing, so its style animations pause with it (the page's class
    "asleep"): an animation that nobody sees must not keep the web view repainting. */
function watchVisibility ()
{
    const apply = () => document.documentElement.classList.toggle ("asleep", document.visibilityState === "hidden");
    document.addEventListener ("visibilitychange", apply);
    apply();
}

// ---- start ------------------------------------------------------------------------------------

function applyStoredSettings (stored)
{
    const scale = Number (stored.uiScale);
    if (stored.uiScale !== null && stored.uiScale !== "" && typeof stored.uiScale !== "boolean"
        && Number.isFinite (scale) && scale > 0)
        kit.userScale = SCALE_STEPS[nearestStep (scale)];
    markSizeCells();
    // Theme before contrast, so the paper high-contrast set never shows a frame of dark contrast.
    setTheme (stored.theme === "white" ? "white" : "dark", false);
    if (kit.accentOn)
        applyAccent (Object.prototype.hasOwnProperty.call (ACCENTS, stored.accent) ? stored.accent : kit.defaultAccent, false);
    setContrast (stored.contrast === "high" ? "high" : "normal", false);
}

/** Starts the kit once per page. Options: designW, product, subtitle, trigger, sizes,
    defaultSize, accent, rows. */
export function init (opts = {})
{
    if (kit.started)
        return;
    kit.started = true;

    kit.designW = Number (opts.designW) > 0 ? Number (opts.designW) : 640;
    kit.plugin = document.querySelector (".plugin");
    kit.stage = document.querySelector (".stage");
    if (! kit.plugin)
        return;

    const wanted = Array.isArray (opts.sizes) ? opts.sizes : [];
    kit.sizes = STEP_KEYS.filter ((k) => wanted.includes (k));
    if (kit.sizes.length === 0)
        kit.sizes = STEP_KEYS.slice();
    kit.defaultSize = kit.sizes.includes (opts.defaultSize) ? opts.defaultSize : nearestStep (SCALE_STEPS.M);
    kit.userScale = SCALE_STEPS[kit.defaultSize];

    kit.accentOn = Object.prototype.hasOwnProperty.call (ACCENTS, opts.accent);
    if (kit.accentOn)
        kit.defaultAccent = kit.accent = opts.accent;

    buildOverlay (opts);
    const trigger = typeof opts.trigger === "string" ? document.querySelector (opts.trigger) : opts.trigger;
    if (trigger && trigger.addEventListener)
        trigger.addEventListener ("click", (e) => { e.stopPropagation(); toggleSettings(); });

    // The fit changes the observed size, so it never runs inside the observer's callback.
    if (typeof ResizeObserver === "function")
        new ResizeObserver (scheduleFit).observe (kit.plugin);
    window.addEventListener ("resize", () => { applyFit(); applyLowDpi(); });
    applyFit();
    markSizeCells();

    applyLowDpi();
    watchDensity();
    watchVisibility();

    const fontsReady = document.fonts && document.fonts.ready ? document.fonts.ready : Promise.resolve();
    fontsReady.catch (() => null)
        .then (() => callNative ("getUiSettings"))
        .then ((stored) =>
        {
            kit.settings = stored && typeof stored === "object" && ! Array.isArray (stored) ? stored : {};
            applyStoredSettings (kit.settings);
            requestAnimationFrame (() =>
            {
                applyFit();
                requestHostSize();
                document.documentElement.classList.remove ("boot");
            });
        });
}
