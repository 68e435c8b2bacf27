/*
 * String constants that name every parameter in one place, grouped as the layout lists them:
 * rumble engine, kick strip and processor. Hosts and preset files store values under these same
 * strings, so changing one means earlier saved states and presets no longer find that parameter,
 * even though the layout and the editor still build and run.
 */
#pragma once

/** The parameter IDs: the same strings name the parameters in the layout, the host state,
    preset files, the editor's relays and the page's controls.
*/
namespace ParamID
{
    // Rumble engine (layout order).
    inline constexpr const char* envThresh   = "env_thresh";
    // The rumble group runs from envThresh above to envCurve, 33 IDs in all.
    inline constexpr const char* trigSource  = "trig_source";
    inline constexpr const char* env1Div     = "env1_div";
    inline constexpr const char* rmbSize     = "rmb_size";
    inline constexpr const char* fltCutoff   = "flt_cutoff";
    inline constexpr const char* fltRes      = "flt_res";
    inline constexpr const char* fltLoCut    = "flt_locut";
    inline constexpr const char* fltLoRes    = "flt_lores";
    inline constexpr const char* fltDrive    = "flt_drive";
    inline constexpr const char* fltChar     = "flt_char";
    inline constexpr const char* rmbMix      = "rmb_mix";
    inline constexpr const char* mixLvl      = "mix_lvl";
    inline constexpr const char* srcType     = "src_type";
    inline constexpr const char* verbType    = "verb_type";
    inline constexpr const char* nzType      = "nz_type";
    inline constexpr const char* nzMove      = "nz_move";
    inline constexpr const char* nzGrain     = "nz_grain";
    inline constexpr const char* nzMode      = "nz_mode";
    inline constexpr const char* nzCrunch    = "nz_crunch";
    inline constexpr const char* nzCenter    = "nz_center";
    inline constexpr const char* nzBed       = "nz_bed";
    inline constexpr const char* nzDensity   = "nz_density";
    inline constexpr const char* nzSize      = "nz_size";
    inline constexpr const char* nzClick     = "nz_click";
    inline constexpr const char* nzStereo    = "nz_stereo";
    inline constexpr const char* rmbMotion   = "rmb_motion";
    inline constexpr const char* vbFocus     = "vb_focus";
    inline constexpr const char* rmbWidth    = "rmb_width";
    inline constexpr const char* envStart    = "env_start";
    inline constexpr const char* envAtk      = "env_atk";
    inline constexpr const char* envHold     = "env_hold";
    inline constexpr const char* envRel      = "env_rel";
    inline constexpr const char* envCurve    = "env_curve";

    // Kick strip.
    inline constexpr const char* kickClipOn   = "kick_clip_on";
    inline constexpr const char* kickClipCeil = "kick_clip_ceil";
    inline constexpr const char* kickOut      = "kick_out";
    inline constexpr const char* kickClipOs   = "kick_clip_os";

    // Processor.
    inline constexpr const char* hostBypass  = "host_bypass";
    // The processor group has seven IDs, starting from hostBypass above; StateSnapshot keeps its
    // state without "host_bypass", so that parameter stays out of undo and redo.
    inline constexpr const char* rmbTrim     = "rmb_trim";
    inline constexpr const char* rmbAuto     = "rmb_auto";
    inline constexpr const char* kickTrim    = "kick_trim";
    inline constexpr const char* autoHoldDb  = "auto_hold_db";
    inline constexpr const char* autoMeas    = "auto_meas";
    // count is written by hand and is not derived from the list: it must stay equal to the IDs
    // above, 33 + 4 + 7 = 44, whenever one is added or removed.
    inline constexpr const char* env2Depth   = "env2_depth";

    /** Number of parameters in the layout. */
    inline constexpr int count = 44;
}
