// The parameters the editor binds to the page, as its relays and attachments present them:
// ranges, skews, steps, choices and defaults of the plug-in's parameter layout. The stand-in
// host answers the page's relay requests from this table, so the page sees what it sees inside
// the plug-in.

const centreSkew = (start, end, centre) => Math.log (0.5) / Math.log ((centre - start) / (end - start));

const slider = (id, name, start, end, interval, skew, def, index, label = "") =>
    ({ id, kind: "slider", name, start, end, interval, skew, def, index, label });
const combo = (id, name, choices, def, index) => ({ id, kind: "combo", name, choices, def, index });
const toggle = (id, name, def, index) => ({ id, kind: "toggle", name, def, index });

/** Every parameter of the layout that reaches the page, keyed by ID (host parameter index in `index`). */
export const PARAMS = Object.fromEntries ([
    slider ("env_thresh", "Threshold", -60, 0, 1, 1, -28, 0),
    combo ("trig_source", "Trigger Source", ["Internal", "Sidechain"], 0, 1),
    combo ("env1_div", "Length", ["1/1", "1/2", "1/4", "1/6", "1/8", "1/12", "1/16"], 2, 2),
    slider ("rmb_size", "Size", 0, 1, 0.01, 1, 0.8, 3),
    slider ("flt_cutoff", "High Cut", 20, 20000, 1, 0.25, 400, 4),
    slider ("flt_res", "High Cut Reso", 0, 1, 0.01, 1, 0.15, 5),
    slider ("flt_locut", "Low Cut", 20, 2000, 1, 0.3, 20, 6),
    slider ("flt_lores", "Low Cut Reso", 0, 1, 0.01, 1, 0, 7),
    slider ("flt_drive", "Drive", 0, 1, 0.01, 1, 0, 8),
    combo ("flt_char", "Filter Char", ["Clean", "Comb", "Dirty"], 0, 9),
    slider ("rmb_mix", "Kick", 0, 1.99526, 0.001, 0.41647, 1.0, 10),
    slider ("mix_lvl", "Rumble", 0, 1.99526, 0.001, 0.41647, 0.50119, 11),
    combo ("src_type", "Source", ["Verb", "Noise"], 0, 12),
    combo ("verb_type", "Verb Type", ["Modal", "Wall", "Bloom"], 0, 13),
    combo ("nz_type", "Noise Type", ["White", "Pink", "Brown"], 2, 14),
    slider ("nz_move", "Noise Move", 0, 1, 0.01, 1, 0, 15),
    slider ("nz_grain", "Noise Grain", 0, 1, 0.01, 1, 0, 16),
    combo ("nz_mode", "Noise Mode", ["Classic", "Grit", "Rubble"], 0, 17),
    slider ("nz_crunch", "Grit Crunch", 0, 1, 0.01, 1, 0.5, 18),
    slider ("nz_center", "Grit Center", 150, 3000, 1, centreSkew (150, 3000, 500), 300, 19),
    slider ("nz_bed", "Grit Bed", 0, 1, 0.01, 1, 0.5, 20),
    slider ("nz_density", "Rubble Density", 8, 3000, 0.1, centreSkew (8, 3000, 100), 12, 21),
    slider ("nz_size", "Rubble Size", 2, 200, 0.1, centreSkew (2, 200, 30), 40, 22),
    slider ("nz_click", "Rubble Click", 0, 1, 0.01, 1, 0.5, 23),
    slider ("nz_stereo", "Noise Stereo", 0, 1, 0.01, 1, 0, 24),
    slider ("rmb_motion", "Verb P2", 0, 1, 0.01, 1, 1.0, 25),
    slider ("vb_focus", "Verb Focus", 40, 200, 1, 0.5, 80, 26),
    slider ("rmb_width", "Verb Width", 0, 1, 0.01, 1, 0, 27),
    slider ("env_start", "Start", 0, 0.5, 0, 1, 0, 28),
    slider ("env_atk", "Attack", 0, 0.5, 0, 1, 0.05, 29),
    slider ("env_hold", "Hold", 0, 1, 0, 1, 0.2, 30),
    slider ("env_rel", "Release", 0, 1, 0, 1, 0.5, 31),
    slider ("env_curve", "Curve", -1, 1, 0, 1, 0, 32),
    toggle ("kick_clip_on", "Clip On", true, 33),
    slider ("kick_clip_ceil", "Ceiling", -24, 0, 0.1, 1, 0, 34),
    slider ("kick_out", "Output", -12, 12, 0.1, 1, 0, 35),
    combo ("kick_clip_os", "Clip Oversampling", ["1x", "2x", "4x", "8x"], 3, 36),
    toggle ("rmb_auto", "Auto Gain", true, 39),
    slider ("kick_trim", "Kick Trim", -24, 12, 0.1, 1, 0, 40),
    slider ("auto_hold_db", "Auto Gain Hold", -24, 24, 0.1, 1, 0, 41),
    combo ("auto_meas", "Auto Gain Measure", ["Beat Energy", "Peak Loudness", "K Loudness"], 2, 42),
    slider ("env2_depth", "Env Depth", 0, 1, 0.01, 1, 0.2, 43),
].map ((p) => [p.id, p]));

/** Relay names in the editor's declaration order. */
export const SLIDERS = ["env_thresh", "rmb_size", "rmb_mix", "rmb_motion", "vb_focus", "rmb_width", "flt_cutoff",
    "flt_res", "flt_locut", "flt_lores", "flt_drive", "mix_lvl", "kick_clip_ceil", "kick_out", "nz_move", "nz_grain",
    "nz_crunch", "nz_center", "nz_bed", "nz_density", "nz_size", "nz_click", "nz_stereo", "env2_depth", "env_start",
    "env_atk", "env_hold", "env_rel", "env_curve", "kick_trim", "auto_hold_db"];
export const COMBOS = ["trig_source", "env1_div", "src_type", "verb_type", "nz_type", "nz_mode", "flt_char",
    "kick_clip_os", "auto_meas"];
export const TOGGLES = ["kick_clip_on", "rmb_auto"];

/** The native functions the editor registers, in registration order. */
export const NATIVES = ["setEditorSize", "getBuildInfo", "getUiSettings", "setUiSetting", "getPresetList",
    "refreshPresets", "loadPreset", "loadAdjacent", "savePreset", "deletePreset", "renamePreset", "setFavorite",
    "revealPresetFolder", "setPresetFilter", "setKeyboardOwner", "undoMark", "undo", "redo", "getUndoState"];

/** Events the page may send to the editor. */
export const PAGE_EVENTS = ["msegPull", "scopeView", "fftView"];

/** Scaled value to normalised 0..1, the way the framework's ranges map it. */
export function toNormalised (p, v)
{
    const x = Math.min (1, Math.max (0, (v - p.start) / (p.end - p.start)));
    return p.skew === 1 ? x : Math.pow (x, p.skew);
}

/** Normalised 0..1 to scaled value, snapped to the parameter's step. */
export function fromNormalised (p, n)
{
    const c = Math.min (1, Math.max (0, n));
    const v = p.start + (p.end - p.start) * (p.skew === 1 ? c : Math.exp (Math.log (c) / p.skew));
    return snap (p, v);
}

/** A scaled value clamped into the range and snapped to the step, as the parameter stores it. */
export function snap (p, v)
{
    let x = Math.min (p.end, Math.max (p.start, v));
    if (p.interval > 0)
        x = Math.min (p.end, Math.max (p.start, p.start + p.interval * Math.floor ((x - p.start) / p.interval + 0.5)));
    return x;
}
