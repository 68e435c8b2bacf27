// Default answers of the stand-in host: a small preset library, the build information, an empty
// settings file and a fresh undo history. Tests pass their own copies through openPage's options.

const preset = (uuid, name, category, tags, source, extra = {}) => ({
    uuid, name, category, tags, author: source === "factory" ? "OBRUN" : "", description: "", source,
    favorite: false, readonly: source === "factory", ...extra,
});

/** A preset library of factory and user presets, as the preset manager lists them. */
export function presetLibrary ()
{
    return [
        preset ("factory-init-0001", "Init", "Essentials", ["kick"], "factory"),
        preset ("factory-classic-0002", "Kick Rumble Classic", "Essentials", ["kick", "dark"], "factory", { favorite: true }),
        preset ("factory-wall-0003", "Wall Verb", "Character", ["wide", "dark"], "factory"),
        preset ("factory-rubble-0004", "Rubble Noise", "Texture", ["noisy", "gritty"], "factory"),
        preset ("factory-comb-0005", "Dirty Comb", "Extreme", ["dirty", "resonant"], "factory"),
        preset ("user-0001", "My Deep Sub", "Essentials", ["kick", "warm"], "user", { author: "Tester" }),
        preset ("user-0002", "Night Bus", "Experimental", ["bus"], "user", { description: "late set" }),
    ];
}

/** The native answers and events the stand-in starts with. */
export function defaultFixtures ()
{
    return {
        settings: {},
        buildInfo: { version: "1.0.3", stamp: "Sep 24 2026 10:04:32" },
        presets: presetLibrary(),
        current: { uuid: "factory-init-0001", modified: false },
        filter: { fav: false, cat: "", source: "", tags: [] },
        undo: { canUndo: false, canRedo: false },
        // Knots of the two envelopes, as "msegState" sends them after "msegPull".
        mseg: [
            [{ x: 0, y: 0, bias: 0.5 }, { x: 0.05, y: 1, bias: 0.5 }, { x: 0.25, y: 1, bias: 0.5 }, { x: 0.75, y: 0, bias: 0.5 }],
            [{ x: 0, y: 0, bias: 0.5 }, { x: 0.05, y: 1, bias: 0.5 }, { x: 0.25, y: 1, bias: 0.5 }, { x: 0.75, y: 0, bias: 0.5 }],
        ],
        params: {},        // ID -> starting scaled value (choice index, bool) instead of the default
        answers: {},       // native name -> fixed answer, or NO_ANSWER to leave the call unanswered
        revealOk: true,
    };
}
