// Preset bar, preset browser and the name dialog.
//
// Product-neutral: everything goes through the bridge to the preset manager, presets are addressed
// by uuid, and what is shown is whatever the last preset state (from an answer or the
// "presetState" event) says. The page never changes its copy of that state on its own.
//
// Names, categories, tags, authors and descriptions come from preset files that people share, so
// they only ever reach the page as text content or attribute values, never as markup.

import * as Juce from "./juce.js";
import { make } from "./kit.js";

const INIT_UUID = "factory-init-0001";
const DEL_ARM_MS = 2500;

const CATEGORIES = ["Essentials", "Subtle", "Character", "Extreme", "Rhythmic", "Texture", "Experimental"];
const TAGS = ["kick", "drums", "bus", "warm", "dark", "bright", "clean", "dirty", "gritty", "noisy",
              "wide", "mono", "resonant", "distorted", "filtered", "gated"];

const EMPTY_CURRENT = Object.freeze ({ uuid: "", name: "", category: "", modified: false, index: -1 });

// ---- bridge --------------------------------------------------------------------------------

function lookupNative (name)
{
    try
    {
        const f = Juce.getNativeFunction (name);
        if (typeof f === "function")
            return f;
    }
    catch (e) {}

    return () => Promise.resolve (null);
}

const natives = {};

for (const name of ["getPresetList", "getUiSettings", "refreshPresets", "setPresetFilter", "loadPreset",
                    "loadAdjacent", "savePreset", "renamePreset", "deletePreset", "setFavorite",
                    "revealPresetFolder", "setUiSetting"])
    natives[name] = lookupNative (name);

// Every call answers a promise; a call that throws or rejects answers null, so callers only ever
// have to tell a useful answer from a useless one.
function call (name, ...args)
{
    try
    {
        return Promise.resolve (natives[name] (...args)).catch (() => null);
    }
    catch (e)
    {
        return Promise.resolve (null);
    }
}

// ---- state ---------------------------------------------------------------------------------

let state = { current: EMPTY_CURRENT, filter: null, cycle: null, presets: [] };

const facets = { fav: false, cat: "", tags: new Set(), source: "", search: "" };

// `opened` counts openings, so that an answer that arrives after its dialog was closed (or opened
// anew) acts on nothing.
// `description` is the pre-filled entry's own description and `descriptionShown` what its field
// made of it: a one-line field drops line breaks, and a description left as it was shown is
// saved as it came.
const dialog = { mode: "save", uuid: "", armedName: "", open: false, busy: false, opened: 0,
                 description: "", descriptionShown: "" };

let ownAuthor = "";
let browserOpen = false;
let armedDelete = "";
let armedDeleteTimer = 0;

const text = (v) => (v === undefined || v === null) ? "" : String (v);
const tagsOf = (p) => Array.isArray (p.tags) ? p.tags.map (text) : [];

function sanitisePreset (p)
{
    if (p === null || typeof p !== "object")
        return null;

    return {
        uuid: text (p.uuid),
        name: text (p.name),
        category: text (p.category),
        tags: tagsOf (p),
        author: text (p.author),
        description: text (p.description),
        source: text (p.source),
        favorite: p.favorite === true,
        readonly: p.readonly === true
    };
}

function isPresetState (s)
{
    return s !== null && typeof s === "object" && ! Array.isArray (s) && Array.isArray (s.presets);
}

function applyState (s)
{
    if (s === null || typeof s !== "object" || Array.isArray (s))
        return;

    const c = (s.current !== null && typeof s.current === "object") ? s.current : EMPTY_CURRENT;

    state = {
        current: {
            uuid: text (c.uuid),
            name: text (c.name),
            category: text (c.category),
            modified: c.modified === true,
            index: Number.isFinite (c.index) ? c.index : -1
        },
        filter: (s.filter !== null && typeof s.filter === "object") ? s.filter : null,
        cycle: Array.isArray (s.cycle) ? s.cycle.map (text) : null,
        presets: Array.isArray (s.presets) ? s.presets.map (sanitisePreset).filter (Boolean) : []
    };

    renderBar();

    if (browserOpen)
        renderBrowser();
}

function adoptFilter (f)
{
    if (f === null || typeof f !== "object")
        return;

    facets.fav = !! f.fav;
    facets.cat = text (f.cat);
    facets.tags = new Set (Array.isArray (f.tags) ? f.tags.map (text).filter ((t) => t !== "") : []);
    facets.source = text (f.source);
}

const presetByUuid = (uuid) => state.presets.find ((p) => p.uuid === uuid);

// ---- vocabulary and filtering --------------------------------------------------------------

// The fixed vocabulary first, then whatever else the collection uses, sorted.
function ordered (present, vocabulary)
{
    const known = vocabulary.filter ((v) => present.has (v));
    const unknown = [...present].filter ((v) => ! vocabulary.includes (v)).sort();
    return known.concat (unknown);
}

function presentCategories()
{
    return ordered (new Set (state.presets.map ((p) => p.category).filter ((c) => c !== "")), CATEGORIES);
}

function presentTags()
{
    const all = new Set();
    for (const p of state.presets)
        for (const t of p.tags)
            if (t !== "")
                all.add (t);

    return ordered (all, TAGS);
}

// Search ignores case and how accents are stored: a name from a Mac file name holds an accented
// letter as the bare letter and a combining accent, which the typed letter would never match.
const folded = (s) => s.toLowerCase().normalize ("NFC");
const searchNeedle = () => folded (facets.search.trim());

// One preset against the facets; `skip` leaves one dimension out so that a facet's own counts
// show what choosing one of its items would give. `tags` replaces the active tag set when given.
function passes (p, skip = "", tags = facets.tags)
{
    if (skip !== "fav" && facets.fav && ! p.favorite)
        return false;

    if (skip !== "cat" && facets.cat !== "" && p.category !== facets.cat)
        return false;

    if (skip !== "tags")
        for (const t of tags)
            if (! p.tags.includes (t))
                return false;

    if (skip !== "source" && facets.source !== "" && p.source !== facets.source)
        return false;

    const needle = searchNeedle();
    return needle === "" || folded (p.name).includes (needle);
}

const count = (pred) => state.presets.reduce ((n, p) => n + (pred (p) ? 1 : 0), 0);

function filterForManager()
{
    return {
        fav: facets.fav,
        cat: facets.cat,
        tags: ordered (facets.tags, TAGS),
        source: facets.source
    };
}

// The state's cycle belongs to the filter it was built for; once the page's facets moved away
// from it (a filter change nobody answered) the list is worked out here instead.
function cycleFitsFacets()
{
    if (! Array.isArray (state.cycle))
        return false;

    const f = state.filter;
    if (f === null)
        return true;

    const tags = new Set (Array.isArray (f.tags) ? f.tags.map (text).filter ((t) => t !== "") : []);

    return !! f.fav === facets.fav
        && text (f.cat) === facets.cat
        && text (f.source) === facets.source
        && tags.size === facets.tags.size
        && [...tags].every ((t) => facets.tags.has (t));
}

function listedPresets()
{
    if (cycleFitsFacets())
    {
        const needle = searchNeedle();
        const out = [];

        for (const uuid of state.cycle)
        {
            const p = presetByUuid (uuid);
            if (p !== undefined && (needle === "" || folded (p.name).includes (needle)))
                out.push (p);
        }

        return out;
    }

    const rank = (p) => (p.source === "factory" ? 0 : 2) + (p.favorite ? 0 : 1);

    return state.presets.filter ((p) => passes (p))
                        .sort ((a, b) => (rank (a) - rank (b)) || a.name.localeCompare (b.name));
}

const anyFacetSet = () => facets.fav || facets.cat !== "" || facets.tags.size > 0
                       || facets.source !== "" || facets.search !== "";

// ---- DOM helpers ---------------------------------------------------------------------------

const $ = (id) => document.getElementById (id);

const el = make;

/** Lets an element that shows one of the user's texts take its direction from that text, so
    that a right-to-left name keeps its trailing punctuation and digits on its own side. */
function ownDirection (e)
{
    e.dir = "auto";
    return e;
}

/** Fills an element with texts set side by side, each isolated in a direction of its own, so
    that one text's letters never reorder its neighbour or the separator between them. */
function isolatedParts (e, parts, separator)
{
    parts.forEach ((part, i) =>
    {
        if (i > 0)
            e.append (separator);

        e.append (el ("bdi", "", part));
    });
    return e;
}

function setShown (e, on)
{
    if (e === null)
        return;

    e.classList.toggle ("open", on);
    e.classList.remove ("hidden");
    e.removeAttribute ("hidden");
}

function on (id, type, fn)
{
    const e = $(id);
    if (e !== null)
        e.addEventListener (type, fn);
}

// ---- bar -----------------------------------------------------------------------------------

function renderBar()
{
    const name = $("pbNameText");
    if (name !== null)
    {
        name.textContent = state.current.name !== "" ? state.current.name : "\u2014";
        const nameButton = $("pbName");
        if (nameButton !== null)
            nameButton.title = state.current.name;
    }

    const dirty = $("pbDirty");
    if (dirty !== null)
    {
        dirty.textContent = state.current.modified ? "*" : "";
        dirty.classList.toggle ("on", state.current.modified);
    }
}

function loadInit()
{
    const p = presetByUuid (INIT_UUID)
           ?? state.presets.find ((e) => e.source === "factory" && e.name === "Init");

    if (p !== undefined)
        call ("loadPreset", p.uuid);
}

function authorFor (entry)
{
    if (ownAuthor !== "")
        return ownAuthor;

    return entry !== undefined ? entry.author : "";
}

function saveCurrent()
{
    const entry = presetByUuid (state.current.uuid);

    if (entry === undefined || entry.readonly || state.current.name === "")
    {
        openSaveDialog();
        return;
    }

    call ("savePreset", state.current.name, state.current.category, entry.tags.join (","),
          entry.description, authorFor (entry))
        .then ((answer) =>
        {
            // A save that failed must not look like one that worked: the dialog takes over with
            // the reason, exactly as a failed save from the dialog would show it.
            if (answer !== null && typeof answer === "object" && answer.ok === false)
            {
                openSaveDialog();
                showError (saveErrorText (answer));
            }
        });
}

// ---- browser -------------------------------------------------------------------------------

function facetItem (label, n, active, onClick, extraClass = "")
{
    const item = el ("button", "po-facet" + (extraClass ? " " + extraClass : ""));
    item.type = "button";
    item.appendChild (ownDirection (el ("span", "po-flabel", label)));
    item.appendChild (el ("span", "po-fcount", String (n)));
    item.classList.toggle ("active", active);
    item.classList.toggle ("dim", n === 0 && ! active);
    item.addEventListener ("click", onClick);
    return item;
}

function renderFacets()
{
    const fav = $("fFav");
    if (fav !== null)
    {
        const n = count ((p) => p.favorite && passes (p, "fav"));
        fav.replaceChildren (facetItem ((facets.fav ? "\u2605" : "\u2606") + " FAVORITES", n, facets.fav,
                                        () => { facets.fav = ! facets.fav; facetsChanged(); }, "po-fav"));
    }

    const cats = $("fCats");
    if (cats !== null)
    {
        const items = [facetItem ("All", count ((p) => passes (p, "cat")), facets.cat === "",
                                  () => { facets.cat = ""; facetsChanged(); })];

        for (const c of presentCategories())
            items.push (facetItem (c, count ((p) => p.category === c && passes (p, "cat")), facets.cat === c,
                                   () => { facets.cat = facets.cat === c ? "" : c; facetsChanged(); }));

        cats.replaceChildren (...items);
    }

    const tags = $("fTags");
    if (tags !== null)
    {
        const chips = presentTags().map ((t) =>
        {
            const active = facets.tags.has (t);
            const n = count ((p) => passes (p, "", new Set ([...facets.tags, t])));
            const chip = ownDirection (el ("button", "po-chip", t));
            chip.type = "button";
            chip.title = n + " presets";
            chip.classList.toggle ("active", active);
            chip.classList.toggle ("dim", n === 0 && ! active);
            chip.addEventListener ("click", () =>
            {
                if (facets.tags.has (t))
                    facets.tags.delete (t);
                else
                    facets.tags.add (t);

                facetsChanged();
            });
            return chip;
        });

        tags.replaceChildren (...chips);
    }

    const source = $("fSource");
    if (source !== null)
    {
        const pick = (s) => () => { facets.source = facets.source === s ? "" : s; facetsChanged(); };

        source.replaceChildren (
            facetItem ("All", count ((p) => passes (p, "source")), facets.source === "",
                       () => { facets.source = ""; facetsChanged(); }),
            facetItem ("Factory", count ((p) => p.source === "factory" && passes (p, "source")),
                       facets.source === "factory", pick ("factory")),
            facetItem ("My Presets", count ((p) => p.source === "user" && passes (p, "source")),
                       facets.source === "user", pick ("user")));
    }
}

function rowFor (p)
{
    const row = el ("div", "po-row");
    row.dataset.uuid = p.uuid;
    row.classList.toggle ("active", p.uuid === state.current.uuid && p.uuid !== "");

    const star = el ("button", "po-star", p.favorite ? "\u2605" : "\u2606");
    star.type = "button";
    star.title = "Favorite";
    star.classList.toggle ("on", p.favorite);
    star.addEventListener ("click", (e) =>
    {
        e.stopPropagation();
        call ("setFavorite", p.uuid, ! p.favorite);
    });

    const body = el ("div", "po-rbody");
    body.appendChild (ownDirection (el ("div", "po-rname", p.name)));
    body.appendChild (isolatedParts (el ("div", "po-rmeta"), [p.category, p.author].filter ((s) => s !== ""), " \u00b7 "));
    body.title = p.description;

    const actions = el ("div", "po-ractions");

    if (! p.readonly)
    {
        const ren = el ("button", "po-act po-ren", "REN");
        ren.type = "button";
        ren.title = "Rename";
        ren.addEventListener ("click", (e) =>
        {
            e.stopPropagation();
            openRenameDialog (p);
        });

        const armed = armedDelete === p.uuid;
        const del = el ("button", "po-act po-del", armed ? "SURE?" : "DEL");
        del.type = "button";
        del.title = "Delete";
        del.classList.toggle ("armed", armed);
        del.addEventListener ("click", (e) =>
        {
            e.stopPropagation();
            deleteClicked (p.uuid);
        });

        actions.append (ren, del);
    }

    row.append (star, body, actions);
    row.addEventListener ("click", () =>
    {
        call ("loadPreset", p.uuid).then (() => closeBrowser());
    });

    return row;
}

function renderList()
{
    const results = $("poResults");
    const shown = listedPresets();

    if (results !== null)
    {
        const children = [];
        let lastSource = null;

        for (const p of shown)
        {
            if (facets.source === "" && p.source !== lastSource)
            {
                children.push (el ("div", "po-section", p.source === "user" ? "MY PRESETS" : "FACTORY"));
                lastSource = p.source;
            }

            children.push (rowFor (p));
        }

        if (shown.length === 0)
            children.push (el ("div", "po-empty", "NO MATCHES"));

        results.replaceChildren (...children);
    }

    const countEl = $("poCount");
    if (countEl !== null)
        countEl.textContent = shown.length + " / " + state.presets.length + " PRESETS";

    const clear = $("poClear");
    if (clear !== null)
        clear.classList.toggle ("hidden", ! anyFacetSet());
}

function renderBrowser()
{
    renderFacets();
    renderList();
}

function facetsChanged()
{
    call ("setPresetFilter", filterForManager()).then ((answer) =>
    {
        if (isPresetState (answer))
            applyState (answer);
        else if (browserOpen)
            renderBrowser();
    });

    if (browserOpen)
        renderBrowser();
}

function disarmDelete()
{
    clearTimeout (armedDeleteTimer);
    armedDeleteTimer = 0;
    armedDelete = "";
}

function deleteClicked (uuid)
{
    if (armedDelete === uuid)
    {
        disarmDelete();
        call ("deletePreset", uuid);
        renderList();
        return;
    }

    disarmDelete();
    armedDelete = uuid;
    armedDeleteTimer = setTimeout (() =>
    {
        armedDelete = "";
        armedDeleteTimer = 0;
        if (browserOpen)
            renderList();
    }, DEL_ARM_MS);

    renderList();
}

function openBrowser()
{
    browserOpen = true;
    facets.search = "";

    const search = $("poSearch");
    if (search !== null)
        search.value = "";

    call ("refreshPresets").then ((answer) =>
    {
        if (isPresetState (answer))
            applyState (answer);
    });

    renderBrowser();
    setShown ($("poBackdrop"), true);
}

function closeBrowser()
{
    if (! browserOpen)
        return;

    browserOpen = false;
    facets.search = "";
    disarmDelete();

    const search = $("poSearch");
    if (search !== null)
    {
        search.value = "";
        if (document.activeElement === search)
            search.blur();
    }

    setShown ($("poBackdrop"), false);
}

// ---- name dialog ---------------------------------------------------------------------------

const DIALOG_FIELDS = ["dlgName", "dlgCat", "dlgTags", "dlgDesc", "dlgAuthor"];

function fieldValue (id)
{
    const e = $(id);
    return e !== null ? e.value : "";
}

function setField (id, value, enabled = true)
{
    const e = $(id);
    if (e === null)
        return;

    e.value = value;
    e.disabled = ! enabled;
}

function fillSuggestions (id, vocabulary, own)
{
    const list = $(id);
    if (list === null)
        return;

    const extra = [...new Set (own)].filter ((v) => v !== "" && ! vocabulary.includes (v)).sort();

    list.replaceChildren (...vocabulary.concat (extra).map ((v) =>
    {
        const option = document.createElement ("option");
        option.value = v;
        return option;
    }));
}

function showError (message)
{
    const e = $("dlgErr");
    if (e !== null)
        e.textContent = message;
}

function saveErrorText (answer)
{
    const error = text (answer.error);
    return error !== "" ? error.toUpperCase() : "SAVE FAILED";
}

function setOkLabel()
{
    const ok = $("dlgOk");
    if (ok !== null)
        ok.textContent = dialog.armedName !== "" ? "OVERWRITE" : (dialog.mode === "rename" ? "RENAME" : "SAVE");
}

function disarmOverwrite()
{
    dialog.armedName = "";
    showError ("");
    setOkLabel();
}

function showDialog (title)
{
    const t = $("dlgTitle");
    if (t !== null)
        t.textContent = title;

    dialog.armedName = "";
    dialog.open = true;
    dialog.busy = false;
    dialog.opened += 1;
    showError ("");
    setOkLabel();
    setShown ($("dlgBackdrop"), true);

    const name = $("dlgName");
    if (name !== null)
    {
        name.focus();
        name.select();
    }
}

function openSaveDialog()
{
    dialog.mode = "save";
    dialog.uuid = "";

    const entry = presetByUuid (state.current.uuid);
    const editable = entry !== undefined && ! entry.readonly;

    setField ("dlgName", editable ? entry.name : "");
    setField ("dlgCat", editable ? entry.category : "");
    setField ("dlgTags", editable ? entry.tags.join (", ") : "");
    setField ("dlgDesc", editable ? entry.description : "");
    setField ("dlgAuthor", ownAuthor !== "" ? ownAuthor : (editable ? entry.author : ""));
    dialog.description = editable ? entry.description : "";
    dialog.descriptionShown = fieldValue ("dlgDesc");

    fillSuggestions ("dlgCatList", CATEGORIES, state.presets.map ((p) => p.category));
    fillSuggestions ("dlgTagList", TAGS, state.presets.flatMap ((p) => p.tags));

    showDialog ("SAVE PRESET");
}

function openRenameDialog (p)
{
    dialog.mode = "rename";
    dialog.uuid = p.uuid;

    setField ("dlgName", p.name);
    setField ("dlgCat", p.category, false);
    setField ("dlgTags", p.tags.join (", "), false);
    setField ("dlgDesc", p.description, false);
    setField ("dlgAuthor", p.author, false);

    showDialog ("RENAME PRESET");
}

function closeDialog()
{
    const active = document.activeElement;
    const backdrop = $("dlgBackdrop");
    if (active !== null && backdrop !== null && backdrop.contains (active) && typeof active.blur === "function")
        active.blur();

    dialog.open = false;
    setShown (backdrop, false);
    dialog.armedName = "";
    showError ("");

    for (const id of DIALOG_FIELDS)
    {
        const e = $(id);
        if (e !== null)
            e.disabled = false;
    }

    setOkLabel();
}

function nameTakenByOtherUserPreset (name)
{
    const wanted = name.trim().toLowerCase();

    return state.presets.some ((p) => p.source === "user"
                                      && p.uuid !== state.current.uuid
                                      && p.name.trim().toLowerCase() === wanted);
}

// While an answer is awaited a second confirm is ignored, so a double click saves only once.
async function confirmDialog()
{
    if (! dialog.open || dialog.busy)
        return;

    const opened = dialog.opened;
    dialog.busy = true;

    try
    {
        await confirmDialogNow (() => dialog.open && dialog.opened === opened);
    }
    finally
    {
        if (dialog.opened === opened)
            dialog.busy = false;
    }
}

async function confirmDialogNow (stillOpen)
{
    const name = fieldValue ("dlgName").trim();

    if (name === "")
    {
        showError ("NAME MISSING");
        return;
    }

    if (dialog.mode === "rename")
    {
        const answer = await call ("renamePreset", dialog.uuid, name);

        if (! stillOpen())
            return;

        if (! answer)
            showError ("FAILED (NAME TAKEN?)");
        else
            closeDialog();

        return;
    }

    if (nameTakenByOtherUserPreset (name) && dialog.armedName !== name)
    {
        dialog.armedName = name;
        showError ("NAME IN USE - SAVE AGAIN TO OVERWRITE");
        setOkLabel();
        return;
    }

    const author = fieldValue ("dlgAuthor").trim();
    const shownDescription = fieldValue ("dlgDesc");
    const description = shownDescription === dialog.descriptionShown ? dialog.description : shownDescription;
    const answer = await call ("savePreset", name, fieldValue ("dlgCat").trim(), fieldValue ("dlgTags"),
                               description, author);

    if (! stillOpen())
        return;

    if (answer !== null && typeof answer === "object" && answer.ok === false)
    {
        showError (saveErrorText (answer));
        return;
    }

    if (author !== ownAuthor)
    {
        ownAuthor = author;
        call ("setUiSetting", "presetAuthor", author);
    }

    closeDialog();
    closeBrowser();
}

// ---- wiring --------------------------------------------------------------------------------

function quietField (id)
{
    const e = $(id);
    if (e === null)
        return;

    e.setAttribute ("autocomplete", "off");
    e.setAttribute ("autocapitalize", "off");
    e.setAttribute ("autocorrect", "off");
    e.spellcheck = false;
}

function wire()
{
    on ("pbPrev", "click", () => call ("loadAdjacent", -1));
    on ("pbNext", "click", () => call ("loadAdjacent", 1));
    on ("pbName", "click", () => browserOpen ? closeBrowser() : openBrowser());
    on ("pbInit", "click", loadInit);
    on ("pbSave", "click", saveCurrent);
    on ("pbSaveAs", "click", openSaveDialog);

    on ("poClose", "click", closeBrowser);
    on ("poBackdrop", "click", (e) => { if (e.target === e.currentTarget) closeBrowser(); });
    on ("poSearch", "input", (e) => { facets.search = e.target.value; renderBrowser(); });
    on ("poClear", "click", () =>
    {
        facets.fav = false;
        facets.cat = "";
        facets.tags.clear();
        facets.source = "";
        facets.search = "";

        const search = $("poSearch");
        if (search !== null)
            search.value = "";

        facetsChanged();
    });
    on ("poFolder", "click", () => call ("revealPresetFolder"));

    on ("dlgOk", "click", confirmDialog);
    on ("dlgCancel", "click", closeDialog);
    on ("dlgBackdrop", "click", (e) => { if (e.target === e.currentTarget) closeDialog(); });
    on ("dlgName", "input", () =>
    {
        if (dialog.armedName !== "" && fieldValue ("dlgName").trim() !== dialog.armedName)
            disarmOverwrite();
    });
    on ("dlgName", "keydown", (e) =>
    {
        if (e.key === "Enter")
        {
            e.preventDefault();
            confirmDialog();
        }
        else if (e.key === "Escape")
        {
            e.preventDefault();
            closeDialog();
        }
    });

    // Escape in the search field closes the browser, as it does in every other search overlay.
    on ("poSearch", "keydown", (e) =>
    {
        if (e.key === "Escape")
        {
            e.preventDefault();
            closeBrowser();
        }
    });

    for (const id of ["poSearch", ...DIALOG_FIELDS])
        quietField (id);

    setShown ($("poBackdrop"), false);
    setShown ($("dlgBackdrop"), false);

    try
    {
        window.__JUCE__.backend.addEventListener ("presetState", applyState);
    }
    catch (e) {}
}

function start()
{
    wire();
    renderBar();

    call ("getUiSettings").then ((settings) =>
    {
        if (settings !== null && typeof settings === "object")
            ownAuthor = text (settings.presetAuthor).trim();
    });

    call ("getPresetList").then ((answer) =>
    {
        if (answer !== null && typeof answer === "object" && answer.filter !== null && typeof answer.filter === "object")
            adoptFilter (answer.filter);

        applyState (answer);
    });
}

start();
