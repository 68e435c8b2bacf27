// Filter view: the high-cut ring around the FILTER orb and, inside the porthole,
// the 48-band spectrum of the rumble with curtains over what the cuts remove.

import { getSliderState } from "./juce.js";
import { onFrame, wake } from "./frames.js";
import { engineValue } from "./kit.js";

const SVGNS = "http://www.w3.org/2000/svg";

// Ring geometry in view-box units; the engine view uses the same numbers.
const CX = 120, CY = 120;
const A_START = 210, A_SWEEP = 300;
const R_TRACK = 104, R_TICK_IN = 108, R_TICK_OUT = 114, R_PTR_IN = 88, R_PTR_OUT = 100;
const R_PORT = 88;

// The display contract with the editor's analyser: 48 log bands, 20 Hz .. 800 Hz.
const BINS = 48;
const F_LO = 20, F_HI = 800;
const FIELD_X0 = 36, FIELD_X1 = 204, FIELD_W = FIELD_X1 - FIELD_X0;
const BASE_Y = 158, FULL_SCALE = 92;
const CURTAIN_L = 30, CURTAIN_R = 210, CURTAIN_TOP = 30, CURTAIN_H = 180;

const RISE_TC = 0.03, FALL_TC = 0.2;
const MOVE_EPS = 0.0005;

const clamp = (v, lo, hi) => Math.min (hi, Math.max (lo, v));
const f1 = (v) => (Math.round (v * 10) / 10).toFixed (1);

function polar (r, deg)
{
    const a = deg * Math.PI / 180;
    return [CX + r * Math.sin (a), CY - r * Math.cos (a)];
}

function arcPath (r, fromDeg, toDeg)
{
    const to = Math.max (toDeg, fromDeg + 0.01);
    const [x0, y0] = polar (r, fromDeg);
    const [x1, y1] = polar (r, to);
    const large = (to - fromDeg) > 180 ? 1 : 0;
    return "M" + f1 (x0) + " " + f1 (y0) + "A" + r + " " + r + " 0 " + large + " 1 " + f1 (x1) + " " + f1 (y1);
}

function freqToX (f)
{
    return FIELD_X0 + FIELD_W * clamp (Math.log (f / F_LO) / Math.log (F_HI / F_LO), 0, 1);
}

function cutoffText (hz)
{
    if (! Number.isFinite (hz))
        return "";

    return hz >= 1000 ? (hz / 1000).toFixed (1) + " kHz"
                      : Math.round (hz) + " Hz";
}

function el (tag, attrs, parent)
{
    const e = document.createElementNS (SVGNS, tag);

    for (const k in attrs)
        e.setAttribute (k, String (attrs[k]));

    if (parent)
        parent.appendChild (e);

    return e;
}

function start()
{
    const svg = document.getElementById ("fltSvg");

    if (! svg)
        return;

    const readout = document.getElementById ("fltHcVal");
    const cutoff = getSliderState ("flt_cutoff");
    const locut = getSliderState ("flt_locut");
    const backend = window.__JUCE__ && window.__JUCE__.backend;

    //==========================================================================
    // Static drawing, built once.
    svg.setAttribute ("viewBox", "0 0 240 240");

    const defs = el ("defs", {}, svg);
    const clipId = "fltPortClip";
    const clip = el ("clipPath", { id: clipId }, defs);
    el ("circle", { cx: CX, cy: CY, r: R_PORT }, clip);

    const port = el ("g", { "clip-path": "url(#" + clipId + ")", class: "fv-port" }, svg);

    for (const y of [96, 128])
        el ("line", { x1: 30, y1: y, x2: 210, y2: y, stroke: "var(--fv-grid)", "stroke-opacity": 0.05, "stroke-width": 1 }, port);

    const area = el ("path", { d: "", fill: "var(--fv-area)", "fill-opacity": 0.07, class: "fv-area" }, port);
    const line = el ("path", { d: "", fill: "none", stroke: "var(--fv-curve)", "stroke-opacity": 0.5,
                               "stroke-width": 1.2, "stroke-linejoin": "round", class: "fv-line" }, port);
    const curtainL = el ("rect", { x: CURTAIN_L, y: CURTAIN_TOP, width: 0, height: CURTAIN_H,
                                   fill: "var(--bg)", "fill-opacity": 0.55, class: "fv-curtain-l" }, port);
    const curtainR = el ("rect", { x: CURTAIN_R, y: CURTAIN_TOP, width: 0, height: CURTAIN_H,
                                   fill: "var(--bg)", "fill-opacity": 0.55, class: "fv-curtain-r" }, port);
    const cutLine = el ("line", { x1: CURTAIN_R, y1: BASE_Y - FULL_SCALE, x2: CURTAIN_R, y2: BASE_Y,
                                  stroke: "var(--accent)", "stroke-width": 1, class: "fv-cut" }, port);

    el ("circle", { cx: CX, cy: CY, r: R_PORT, fill: "none", stroke: "var(--fv-line)",
                    "stroke-opacity": 0.12, "stroke-width": 1 }, svg);

    const ticks = el ("g", { stroke: "var(--line2)", "stroke-width": 1 }, svg);

    for (let i = 0; i <= 20; ++i)
    {
        const a = A_START + A_SWEEP * i / 20;
        const [x0, y0] = polar (R_TICK_IN, a);
        const [x1, y1] = polar (R_TICK_OUT, a);
        el ("line", { x1: f1 (x0), y1: f1 (y0), x2: f1 (x1), y2: f1 (y1) }, ticks);
    }

    el ("path", { d: arcPath (R_TRACK, A_START, A_START + A_SWEEP), fill: "none",
                  stroke: "var(--line2)", "stroke-width": 2 }, svg);
    const valueArc = el ("path", { d: "", fill: "none", stroke: "var(--accent)", "stroke-width": 2,
                                   "stroke-linecap": "round", class: "fv-arc" }, svg);
    const pointer = el ("line", { stroke: "var(--ink)", "stroke-width": 1.5, "stroke-linecap": "round",
                                  class: "fv-ptr" }, svg);

    //==========================================================================
    // Ring, readout and curtains follow the two parameters, never the frame clock.
    const renderControls = () =>
    {
        const n = clamp (Number (cutoff.getNormalisedValue()) || 0, 0, 1);
        const a = A_START + A_SWEEP * n;
        valueArc.setAttribute ("d", arcPath (R_TRACK, A_START, a));

        const [px0, py0] = polar (R_PTR_IN, a);
        const [px1, py1] = polar (R_PTR_OUT, a);
        pointer.setAttribute ("x1", f1 (px0));
        pointer.setAttribute ("y1", f1 (py0));
        pointer.setAttribute ("x2", f1 (px1));
        pointer.setAttribute ("y2", f1 (py1));

        const hz = Number (cutoff.getScaledValue());

        if (readout)
            readout.textContent = cutoffText (hz);

        const lo = Number (locut.getScaledValue());
        const xl = freqToX (clamp (Number.isFinite (lo) ? lo : 1, 1, F_HI));
        curtainL.setAttribute ("width", f1 (Math.max (0, xl - CURTAIN_L)));

        const xr = freqToX (clamp (Number.isFinite (hz) ? hz : F_HI, 1, F_HI));
        curtainR.setAttribute ("x", f1 (xr));
        curtainR.setAttribute ("width", f1 (Math.max (0, CURTAIN_R - xr)));
        cutLine.setAttribute ("x1", f1 (xr));
        cutLine.setAttribute ("x2", f1 (xr));
    };

    for (const s of [cutoff, locut])
    {
        s.valueChangedEvent.addListener (renderControls);
        s.propertiesChangedEvent.addListener (renderControls);
    }

    renderControls();

    //==========================================================================
    // Vertical drag on the whole orb; Shift gives the fine span.
    let drag = null;

    svg.addEventListener ("pointerdown", (e) =>
    {
        if (e.button !== 0 || drag)
            return;

        e.preventDefault();

        try { svg.setPointerCapture (e.pointerId); } catch (err) {}

        drag = { id: e.pointerId, y: e.clientY, v: clamp (Number (cutoff.getNormalisedValue()) || 0, 0, 1) };
        cutoff.sliderDragStarted();
    });

    svg.addEventListener ("pointermove", (e) =>
    {
        if (! drag || e.pointerId !== drag.id)
            return;

        const span = e.shiftKey ? 700 : 200;
        cutoff.setNormalisedValue (clamp (drag.v + (drag.y - e.clientY) / span, 0, 1));
        renderControls();
    });

    const endDrag = (e) =>
    {
        if (! drag || e.pointerId !== drag.id)
            return;

        drag = null;
        cutoff.sliderDragEnded();

        try { svg.releasePointerCapture (e.pointerId); } catch (err) {}
    };

    svg.addEventListener ("pointerup", endDrag);
    svg.addEventListener ("pointercancel", endDrag);
    svg.addEventListener ("lostpointercapture", endDrag);

    svg.addEventListener ("dblclick", (e) =>
    {
        e.preventDefault();
        const drv = window.Drv;

        if (drv && typeof drv.resetParam === "function")
            drv.resetParam ("flt_cutoff", cutoff);
    });

    //==========================================================================
    // Spectrum: targets arrive with "fft", the frame loop eases the shown curve.
    const target = new Float32Array (BINS);
    const shown = new Float32Array (BINS);
    const readBin = Array.from ({ length: BINS }, () => engineValue());
    let visible = false;
    let settled = false;

    if (backend && typeof backend.addEventListener === "function")
    {
        backend.addEventListener ("fft", (payload) =>
        {
            const bins = payload && payload.bins;

            if (! Array.isArray (bins))
                return;

            const n = Math.min (BINS, bins.length);
            let changed = false;

            for (let i = 0; i < n; ++i)
            {
                const v = Math.fround (readBin[i] (bins[i]));   // as the array stores it
                changed = changed || v !== target[i];
                target[i] = v;
            }

            // A spectrum that stays broken is sent again on every tick; only a change is news.
            if (changed)
                wake();
        });
    }

    const sendView = (on) =>
    {
        try
        {
            if (backend && typeof backend.emitEvent === "function")
                backend.emitEvent ("fftView", { on });
        }
        catch (err) {}
    };

    // The size comes from the observer, never from a per-frame layout read.
    if (typeof ResizeObserver === "function")
    {
        new ResizeObserver ((entries) =>
        {
            const entry = entries[entries.length - 1];
            const w = entry.contentRect ? entry.contentRect.width : 0;
            const nowVisible = w > 0;

            if (nowVisible === visible)
                return;

            visible = nowVisible;

            if (visible)
            {
                settled = false;
                wake();
            }

            sendView (visible);
        }).observe (svg);
    }

    const redrawCurve = () =>
    {
        let d = "";

        for (let i = 0; i < BINS; ++i)
        {
            const x = FIELD_X0 + FIELD_W * i / (BINS - 1);
            const y = BASE_Y - FULL_SCALE * shown[i];
            d += (i === 0 ? "M" : "L") + f1 (x) + " " + f1 (y);
        }

        line.setAttribute ("d", d);
        area.setAttribute ("d", "M" + FIELD_X0 + " " + BASE_Y + "L" + d.slice (1) + "L" + FIELD_X1 + " " + BASE_Y + "Z");
    };

    onFrame ((dt) =>
    {
        const rise = 1 - Math.exp (-dt / RISE_TC);
        const fall = 1 - Math.exp (-dt / FALL_TC);
        let largest = 0;

        for (let i = 0; i < BINS; ++i)
        {
            const diff = target[i] - shown[i];
            const step = diff * (diff > 0 ? rise : fall);
            shown[i] += step;
            largest = Math.max (largest, Math.abs (step));
        }

        const moving = largest > MOVE_EPS;

        if (visible && (moving || ! settled))
        {
            settled = ! moving;
            redrawCurve();
        }
        else if (moving)
        {
            settled = false;
        }

        if (! visible)
            return false;

        return moving || ! settled;
    });
}

try
{
    start();
}
catch (err)
{
    // A broken view must not take the rest of the page with it; the page's
    // diagnostic box still shows the error.
    setTimeout (() => { throw err; });
}
