// Preset bar, preset browser and name dialog, against the stand-in host.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, withOpenPage, presetLibrary, NO_ANSWER } from "./support/index.mjs";
import { lookTheSame } from "./support/pictures.mjs";

const here = path.dirname (fileURLToPath (import.meta.url));
const fixture = (name) => JSON.parse (fs.readFileSync (path.join (here, "fixtures", name), "utf8"));

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser.close(); });

const withPage = (options, fn) => withOpenPage (browser, options, fn);

const texts = (ui, selector) => ui.page.$$eval (selector, (els) => els.map ((e) => e.textContent));
const nativeArgs = async (ui, name) => (await ui.natives (name)).map ((n) => n.params);

async function click (ui, selector)
{
    await ui.page.click (selector);
    await ui.settle();
}

// The fake clock otherwise keeps flowing with real time, which a loaded machine stretches.
async function pauseClock (ui)
{
    await ui.clock.pauseAt (await ui.page.evaluate (() => Date.now() + 1));
}

async function openBrowser (ui)
{
    await click (ui, "#pbName");
    assert.ok (await ui.page.isVisible ("#poBackdrop"));
}

// Facet items as [label, count, active, dimmed].
const facetItems = (ui, id) => ui.page.$$eval ("#" + id + " .po-facet", (els) => els.map ((e) =>
    [e.querySelector (".po-flabel").textContent, Number (e.querySelector (".po-fcount").textContent),
     e.classList.contains ("active"), e.classList.contains ("dim")]));

const chips = (ui) => ui.page.$$eval ("#fTags .po-chip", (els) => els.map ((e) =>
    [e.textContent, e.title, e.classList.contains ("active"), e.classList.contains ("dim")]));

const rowNames = (ui) => texts (ui, "#poResults .po-rname");

describe ("preset bar", () =>
{
    test ("previous and next step through the manager; the name and modified mark follow its state", async () =>
    {
        await withPage ({}, async (ui) =>
        {
            assert.equal (await ui.page.textContent ("#pbNameText"), "Init");
            assert.equal (await ui.page.textContent ("#pbDirty"), "");

            await click (ui, "#pbNext");
            await click (ui, "#pbPrev");
            assert.deepEqual (await nativeArgs (ui, "loadAdjacent"), [[1], [-1]]);
            assert.equal (await ui.page.textContent ("#pbNameText"), "Init");

            // An edit reaches the page as a modified state; a load or a save clears it.
            const edited = await ui.presetState();
            edited.current.modified = true;
            await ui.emit ("presetState", edited);
            assert.equal (await ui.page.textContent ("#pbDirty"), "*");

            await click (ui, "#pbNext");
            assert.equal (await ui.page.textContent ("#pbDirty"), "");
            assert.notEqual (await ui.page.textContent ("#pbNameText"), "Init");

            await ui.emit ("presetState", { ...edited, current: { ...edited.current, uuid: "user-0001", name: "My Deep Sub" } });
            assert.equal (await ui.page.textContent ("#pbDirty"), "*");
            await click (ui, "#pbSave");
            assert.equal (await ui.page.textContent ("#pbDirty"), "");

            // No current preset: a dash, not an empty button.
            await ui.emit ("presetState", { current: null, filter: edited.filter, cycle: [], presets: [] });
            assert.equal (await ui.page.textContent ("#pbNameText"), "\u2014");
            await ui.emit ("presetState", null);
            assert.equal (await ui.page.textContent ("#pbNameText"), "\u2014");
        });
    });

    test ("INIT loads the init uuid, else the factory preset named Init, else nothing", async () =>
    {
        const withoutInitUuid = presetLibrary().map ((p) => p.uuid === "factory-init-0001" ? { ...p, uuid: "factory:Init" } : p);
        const userInit = [...presetLibrary().filter ((p) => p.name !== "Init"),
                          { uuid: "user-init", name: "Init", category: "", tags: [], author: "", description: "",
                            source: "user", favorite: false, readonly: false }];

        await withPage ({ fixtures: { current: { uuid: "factory-wall-0003" } } }, async (ui) =>
        {
            const base = await ui.presetState();
            const cases = [
                [presetLibrary(), ["factory-init-0001"]],
                [withoutInitUuid, ["factory:Init"]],
                [userInit, null],
            ];

            for (const [presets, expected] of cases)
            {
                await ui.emit ("presetState", { ...base, presets });
                await ui.clearLog();
                await click (ui, "#pbInit");
                assert.deepEqual (await nativeArgs (ui, "loadPreset"), expected ? [expected] : []);
            }
        });
    });

    test ("SAVE writes a user preset in place; on a read-only or unnamed preset it is SAVE AS", async () =>
    {
        await withPage ({ fixtures: { current: { uuid: "user-0001" } } }, async (ui) =>
        {
            await click (ui, "#pbSave");
            assert.deepEqual (await nativeArgs (ui, "savePreset"), [["My Deep Sub", "Essentials", "kick,warm", "", "Tester"]]);
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);
        });

        // The own author name wins over the entry's.
        await withPage ({ fixtures: { current: { uuid: "user-0002" }, settings: { presetAuthor: "  Ann " } } }, async (ui) =>
        {
            await click (ui, "#pbSave");
            assert.deepEqual (await nativeArgs (ui, "savePreset"), [["Night Bus", "Experimental", "bus", "late set", "Ann"]]);
        });

        await withPage ({ fixtures: { current: { uuid: "factory-wall-0003" } } }, async (ui) =>
        {
            const base = await ui.presetState();
            const currents = [base.current, { ...base.current, uuid: "", name: "" }, { ...base.current, uuid: "gone-uuid", name: "Gone" },
                              { ...base.current, uuid: "user-0001", name: "" }];

            for (const current of currents)
            {
                await ui.emit ("presetState", { ...base, current });
                await click (ui, "#pbSave");
                assert.deepEqual (await ui.natives ("savePreset"), [], current.uuid);
                assert.ok (await ui.page.isVisible ("#dlgBackdrop"));
                assert.equal (await ui.page.textContent ("#dlgTitle"), "SAVE PRESET");
                await click (ui, "#dlgCancel");
            }
        });
    });

    test ("a failed bar SAVE opens the dialog with the manager's error instead of passing for a save", async () =>
    {
        await withPage ({ fixtures: { current: { uuid: "user-0001" } } }, async (ui) =>
        {
            const cases = [
                [{ ok: false, error: "Could not write file" }, "COULD NOT WRITE FILE"],
                [{ ok: false }, "SAVE FAILED"],
            ];

            for (const [answer, shown] of cases)
            {
                await ui.answer ("savePreset", answer);
                await click (ui, "#pbSave");
                assert.ok (await ui.page.isVisible ("#dlgBackdrop"));
                assert.equal (await ui.page.textContent ("#dlgErr"), shown);
                assert.equal (await ui.page.inputValue ("#dlgName"), "My Deep Sub");
                await click (ui, "#dlgCancel");
            }
        });
    });
});

describe ("preset browser", () =>
{
    test ("facets list what is present, in vocabulary order, with counts over the other filters", async () =>
    {
        const presets = [...presetLibrary(),
                         { uuid: "user-x", name: "Odd One", category: "Zeta", tags: ["zz-top", "analog", "kick"], author: "",
                           description: "", source: "user", favorite: true, readonly: false }];

        await withPage ({ fixtures: { presets } }, async (ui) =>
        {
            await openBrowser (ui);
            assert.deepEqual (await nativeArgs (ui, "refreshPresets"), [[]]);

            assert.deepEqual (await facetItems (ui, "fFav"), [["\u2606 FAVORITES", 2, false, false]]);
            assert.deepEqual (await facetItems (ui, "fCats"), [
                ["All", 8, true, false], ["Essentials", 3, false, false], ["Character", 1, false, false],
                ["Extreme", 1, false, false], ["Texture", 1, false, false], ["Experimental", 1, false, false],
                ["Zeta", 1, false, false]]);
            assert.deepEqual ((await chips (ui)).map ((c) => c[0]),
                              ["kick", "bus", "warm", "dark", "dirty", "gritty", "noisy", "wide", "resonant", "analog", "zz-top"]);
            assert.deepEqual (await facetItems (ui, "fSource"),
                              [["All", 8, true, false], ["Factory", 5, false, false], ["My Presets", 3, false, false]]);
            assert.equal (await ui.page.textContent ("#poCount"), "8 / 8 PRESETS");
            assert.equal (await ui.page.isVisible ("#poClear"), false);

            // Section headers while no source is chosen, rows in the manager's cycle order.
            assert.deepEqual (await texts (ui, "#poResults .po-section"), ["FACTORY", "MY PRESETS"]);
            assert.deepEqual ((await ui.presetState()).cycle, await ui.page.$$eval ("#poResults .po-row", (r) => r.map ((e) => e.dataset.uuid)));

            // A chosen category counts the other facets within it, and clears when chosen again.
            await click (ui, "#fCats .po-facet:has-text('Essentials')");
            assert.deepEqual ((await nativeArgs (ui, "setPresetFilter")).at (-1), [{ fav: false, cat: "Essentials", tags: [], source: "" }]);
            assert.deepEqual (await rowNames (ui), ["Kick Rumble Classic", "Init", "My Deep Sub"]);
            assert.deepEqual (await facetItems (ui, "fSource"),
                              [["All", 3, true, false], ["Factory", 2, false, false], ["My Presets", 1, false, false]]);
            assert.deepEqual ((await facetItems (ui, "fCats")).slice (0, 3),
                              [["All", 8, false, false], ["Essentials", 3, true, false], ["Character", 1, false, false]]);
            assert.ok (await ui.page.isVisible ("#poClear"));

            await click (ui, "#fCats .po-facet:has-text('Essentials')");
            assert.equal ((await nativeArgs (ui, "setPresetFilter")).at (-1)[0].cat, "");
            await click (ui, "#fCats .po-facet:has-text('Texture')");
            await click (ui, "#fCats .po-facet:has-text('All')");
            assert.equal ((await nativeArgs (ui, "setPresetFilter")).at (-1)[0].cat, "");
            assert.equal ((await ui.presetState()).cycle.length, 8);

            // Tags: a chip counts presets with every active tag plus its own; empty ones dim but still work.
            await click (ui, "#fTags .po-chip:text-is('dark')");
            const afterDark = Object.fromEntries ((await chips (ui)).map ((c) => [c[0], c.slice (1)]));
            assert.deepEqual (afterDark.dark, ["2 presets", true, false]);
            assert.deepEqual (afterDark.kick, ["1 presets", false, false]);
            assert.deepEqual (afterDark.bus, ["0 presets", false, true]);
            assert.deepEqual (await rowNames (ui), ["Kick Rumble Classic", "Wall Verb"]);

            await click (ui, "#fTags .po-chip:text-is('bus')");
            assert.deepEqual ((await nativeArgs (ui, "setPresetFilter")).at (-1)[0].tags, ["bus", "dark"]);
            assert.deepEqual (await texts (ui, "#poResults .po-empty"), ["NO MATCHES"]);
            assert.equal (await ui.page.textContent ("#poCount"), "0 / 8 PRESETS");

            // Source: no section headers once a source is chosen.
            await click (ui, "#poClear");
            assert.deepEqual ((await nativeArgs (ui, "setPresetFilter")).at (-1), [{ fav: false, cat: "", tags: [], source: "" }]);
            await click (ui, "#fSource .po-facet:has-text('My Presets')");
            assert.deepEqual (await texts (ui, "#poResults .po-section"), []);
            assert.deepEqual (await rowNames (ui), ["Odd One", "My Deep Sub", "Night Bus"]);

            // Favourites only.
            await click (ui, "#poClear");
            await click (ui, "#fFav .po-facet");
            assert.deepEqual (await facetItems (ui, "fFav"), [["\u2605 FAVORITES", 2, true, false]]);
            assert.deepEqual (await rowNames (ui), ["Kick Rumble Classic", "Odd One"]);
        });
    });

    test ("the facets start from the filter saved with the project", async () =>
    {
        await withPage ({ fixtures: { filter: { fav: false, cat: "Character", source: "factory", tags: ["dark"] } } }, async (ui) =>
        {
            await openBrowser (ui);
            assert.deepEqual (await rowNames (ui), ["Wall Verb"]);
            assert.equal ((await facetItems (ui, "fCats")).find ((f) => f[0] === "Character")[2], true);
            assert.equal ((await facetItems (ui, "fSource")).find ((f) => f[0] === "Factory")[2], true);
            assert.equal ((await chips (ui)).find ((c) => c[0] === "dark")[2], true);
        });
    });

    test ("without a state answer to a filter change the list is filtered and sorted in the page", async () =>
    {
        await withPage ({ fixtures: { answers: { setPresetFilter: null } } }, async (ui) =>
        {
            await openBrowser (ui);
            await click (ui, "#fTags .po-chip:text-is('kick')");
            // Factory first, favourites first, then by name.
            assert.deepEqual (await rowNames (ui), ["Kick Rumble Classic", "Init", "My Deep Sub"]);
        });
    });

    test ("search narrows the list only, is never sent, and is gone after reopening", async () =>
    {
        await withPage ({}, async (ui) =>
        {
            await openBrowser (ui);
            await ui.page.fill ("#poSearch", "  RU ");
            await ui.settle();
            assert.deepEqual (await rowNames (ui), ["Kick Rumble Classic", "Rubble Noise"]);
            assert.equal (await ui.page.textContent ("#poCount"), "2 / 7 PRESETS");
            assert.deepEqual (await ui.natives ("setPresetFilter"), []);
            assert.ok (await ui.page.isVisible ("#poClear"));

            // Next steps through the manager's whole cycle, not the searched list.
            assert.equal ((await ui.presetState()).cycle.length, 7);

            await click (ui, "#poClose");
            assert.equal (await ui.page.isVisible ("#poBackdrop"), false);
            await openBrowser (ui);
            assert.equal (await ui.page.inputValue ("#poSearch"), "");
            assert.equal ((await rowNames (ui)).length, 7);

            // The dimmed backdrop closes it; a click inside the panel does not.
            await click (ui, ".po-head .ml");
            assert.ok (await ui.page.isVisible ("#poBackdrop"));
            await ui.page.mouse.click (5, 300);
            await ui.settle();
            assert.equal (await ui.page.isVisible ("#poBackdrop"), false);
        });
    });

    test ("rows: star, load, and the current preset marked", async () =>
    {
        await withPage ({}, async (ui) =>
        {
            await openBrowser (ui);
            assert.deepEqual (await texts (ui, "#poResults .po-row.active .po-rname"), ["Init"]);
            assert.deepEqual (await texts (ui, ".po-row[data-uuid='user-0002'] .po-rmeta"), ["Experimental"]);
            assert.deepEqual (await texts (ui, ".po-row[data-uuid='user-0001'] .po-rmeta"), ["Essentials \u00b7 Tester"]);
            assert.deepEqual (await texts (ui, ".po-row[data-uuid='factory-wall-0003'] .po-act"), []);
            assert.deepEqual (await texts (ui, ".po-row[data-uuid='user-0001'] .po-act"), ["REN", "DEL"]);

            // The star changes only with the next state.
            await ui.answer ("setFavorite", NO_ANSWER);
            await ui.handle ("setFavorite", () => true);
            await click (ui, ".po-row[data-uuid='factory-wall-0003'] .po-star");
            assert.deepEqual (await nativeArgs (ui, "setFavorite"), [["factory-wall-0003", true]]);
            assert.equal (await ui.page.textContent (".po-row[data-uuid='factory-wall-0003'] .po-star"), "\u2606");
            const st = await ui.presetState();
            st.presets.find ((p) => p.uuid === "factory-wall-0003").favorite = true;
            await ui.emit ("presetState", st);
            assert.equal (await ui.page.textContent (".po-row[data-uuid='factory-wall-0003'] .po-star"), "\u2605");
            assert.ok (await ui.page.isVisible ("#poBackdrop"));
            assert.deepEqual (await ui.natives ("loadPreset"), []);

            // A click on the row loads it, then the browser closes once the load answered.
            await ui.answer ("loadPreset", NO_ANSWER);
            await click (ui, ".po-row[data-uuid='factory-wall-0003'] .po-rname");
            assert.deepEqual (await nativeArgs (ui, "loadPreset"), [["factory-wall-0003"]]);
            assert.ok (await ui.page.isVisible ("#poBackdrop"));
        });

        await withPage ({}, async (ui) =>
        {
            await openBrowser (ui);
            await click (ui, ".po-row[data-uuid='factory-wall-0003']");
            assert.equal (await ui.page.isVisible ("#poBackdrop"), false);
            assert.equal (await ui.page.textContent ("#pbNameText"), "Wall Verb");
        });
    });

    test ("DEL asks once, disarms 2.5 s after the click, and deletes on the second click", async () =>
    {
        await withPage ({ clock: true }, async (ui) =>
        {
            await pauseClock (ui);
            await openBrowser (ui);
            const del = ".po-row[data-uuid='user-0001'] .po-del";

            await click (ui, del);
            assert.equal (await ui.page.textContent (del), "SURE?");
            await ui.tick (2400);
            assert.equal (await ui.page.textContent (del), "SURE?");
            await ui.tick (150);
            assert.equal (await ui.page.textContent (del), "DEL");
            assert.deepEqual (await ui.natives ("deletePreset"), []);

            await click (ui, del);
            await ui.tick (1000);
            await click (ui, del);
            assert.deepEqual (await nativeArgs (ui, "deletePreset"), [["user-0001"]]);
            assert.deepEqual (await ui.page.$$eval (".po-row[data-uuid='user-0001']", (r) => r.length), 0);
        });
    });

    test ("OPEN FOLDER asks the editor to show the folder", async () =>
    {
        await withPage ({}, async (ui) =>
        {
            await openBrowser (ui);
            await click (ui, "#poFolder");
            assert.deepEqual (await nativeArgs (ui, "revealPresetFolder"), [[]]);
        });
    });
});

describe ("name dialog", () =>
{
    test ("SAVE AS from a factory preset starts empty with the own author; a taken name asks once", async () =>
    {
        await withPage ({ fixtures: { settings: { presetAuthor: " Ann " } } }, async (ui) =>
        {
            await click (ui, "#pbSaveAs");
            assert.equal (await ui.page.textContent ("#dlgTitle"), "SAVE PRESET");
            assert.deepEqual (await Promise.all (["#dlgName", "#dlgCat", "#dlgTags", "#dlgDesc", "#dlgAuthor"].map ((s) => ui.page.inputValue (s))),
                              ["", "", "", "", "Ann"]);
            assert.equal (await ui.page.evaluate (() => document.activeElement.id), "dlgName");
            const cats = await ui.page.$$eval ("#dlgCatList option", (o) => o.map ((e) => e.value));
            assert.deepEqual (cats, ["Essentials", "Subtle", "Character", "Extreme", "Rhythmic", "Texture", "Experimental"]);

            await click (ui, "#dlgOk");
            assert.equal (await ui.page.textContent ("#dlgErr"), "NAME MISSING");

            await ui.page.fill ("#dlgName", " night BUS ");
            await click (ui, "#dlgOk");
            assert.equal (await ui.page.textContent ("#dlgErr"), "NAME IN USE - SAVE AGAIN TO OVERWRITE");
            assert.equal (await ui.page.textContent ("#dlgOk"), "OVERWRITE");
            assert.deepEqual (await ui.natives ("savePreset"), []);

            // Another name disarms; going back asks again.
            await ui.page.fill ("#dlgName", "night bus 2");
            assert.equal (await ui.page.textContent ("#dlgErr"), "");
            assert.equal (await ui.page.textContent ("#dlgOk"), "SAVE");
            await ui.page.fill ("#dlgName", "night BUS");
            await ui.page.press ("#dlgName", "Enter");
            await ui.settle();
            assert.equal (await ui.page.textContent ("#dlgOk"), "OVERWRITE");
            assert.deepEqual (await ui.natives ("savePreset"), []);

            await ui.page.fill ("#dlgTags", "dark, wide");
            await ui.page.fill ("#dlgAuthor", "Bo");
            await click (ui, "#dlgOk");
            assert.deepEqual (await nativeArgs (ui, "savePreset"), [["night BUS", "", "dark, wide", "", "Bo"]]);
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);
            assert.deepEqual (await nativeArgs (ui, "setUiSetting"), [["presetAuthor", "Bo"]]);
            assert.equal (await ui.page.evaluate (() => document.activeElement === document.body), true);
        });
    });

    test ("SAVE AS on the own user preset is pre-filled and never asks to overwrite it", async () =>
    {
        await withPage ({ fixtures: { current: { uuid: "user-0002" } } }, async (ui) =>
        {
            await click (ui, "#pbSaveAs");
            assert.deepEqual (await Promise.all (["#dlgName", "#dlgCat", "#dlgTags", "#dlgDesc", "#dlgAuthor"].map ((s) => ui.page.inputValue (s))),
                              ["Night Bus", "Experimental", "bus", "late set", ""]);
            // A second confirm while the answer is awaited saves nothing twice.
            await ui.answer ("savePreset", NO_ANSWER);
            await ui.page.dblclick ("#dlgOk");
            await ui.settle();
            assert.equal ((await ui.natives ("savePreset")).length, 1);
            assert.ok (await ui.page.isVisible ("#dlgBackdrop"));

            await click (ui, "#dlgCancel");
            await ui.handle ("savePreset", () => ({ ok: true }));
            await click (ui, "#pbSaveAs");
            await click (ui, "#dlgOk");
            assert.deepEqual (await nativeArgs (ui, "savePreset"), [["Night Bus", "Experimental", "bus", "late set", ""],
                                                                    ["Night Bus", "Experimental", "bus", "late set", ""]]);
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);
            assert.deepEqual (await ui.natives ("setUiSetting"), []);
        });
    });

    test ("save and rename failures keep the dialog open with the answer's text", async () =>
    {
        const cases = [
            ["savePreset", { ok: false, error: "Invalid name" }, "INVALID NAME"],
            ["savePreset", { ok: false, error: "Could not serialize state" }, "COULD NOT SERIALIZE STATE"],
            ["savePreset", { ok: false }, "SAVE FAILED"],
            ["renamePreset", false, "FAILED (NAME TAKEN?)"],
            ["renamePreset", null, "FAILED (NAME TAKEN?)"],
        ];

        await withPage ({}, async (ui) =>
        {
            for (const [name, answer, shown] of cases)
            {
                await ui.answer (name, answer);

                if (name === "renamePreset")
                {
                    await openBrowser (ui);
                    await click (ui, ".po-row[data-uuid='user-0001'] .po-ren");
                }
                else
                {
                    await click (ui, "#pbSaveAs");
                }

                await ui.page.fill ("#dlgName", "Fresh");
                await click (ui, "#dlgOk");
                assert.equal (await ui.page.textContent ("#dlgErr"), shown, name + " " + JSON.stringify (answer));
                assert.ok (await ui.page.isVisible ("#dlgBackdrop"));
                await click (ui, "#dlgCancel");
                await ui.page.evaluate (() => document.getElementById ("poClose").click());
            }
        });
    });

    test ("rename changes only the name; cancel, Escape and the backdrop close and re-enable the fields", async () =>
    {
        await withPage ({}, async (ui) =>
        {
            await openBrowser (ui);
            await click (ui, ".po-row[data-uuid='user-0002'] .po-ren");
            assert.equal (await ui.page.textContent ("#dlgTitle"), "RENAME PRESET");
            assert.equal (await ui.page.textContent ("#dlgOk"), "RENAME");
            assert.equal (await ui.page.inputValue ("#dlgDesc"), "late set");
            assert.deepEqual (await ui.page.$$eval (".dlg-panel input", (i) => i.map ((e) => e.disabled)), [false, true, true, true, true]);
            assert.deepEqual (await ui.page.evaluate (() => [document.activeElement.id, document.activeElement.selectionEnd]), ["dlgName", 9]);

            await ui.page.press ("#dlgName", "Escape");
            await ui.settle();
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);
            assert.deepEqual (await ui.page.$$eval (".dlg-panel input", (i) => i.map ((e) => e.disabled)), [false, false, false, false, false]);

            await click (ui, ".po-row[data-uuid='user-0002'] .po-ren");
            await click (ui, "#dlgCancel");
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);

            await click (ui, ".po-row[data-uuid='user-0002'] .po-ren");
            await ui.page.mouse.click (5, 300);
            await ui.settle();
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);

            await click (ui, ".po-row[data-uuid='user-0002'] .po-ren");
            await ui.page.fill ("#dlgName", "Morning Bus");
            await click (ui, "#dlgOk");
            assert.deepEqual (await nativeArgs (ui, "renamePreset"), [["user-0002", "Morning Bus"]]);
            assert.equal (await ui.page.isVisible ("#dlgBackdrop"), false);
            assert.deepEqual (await texts (ui, ".po-row[data-uuid='user-0002'] .po-rname"), ["Morning Bus"]);
        });
    });
});

describe ("texts beyond ASCII", () =>
{
    // Each text is in turn a preset's name, category, tag and author (its description holds it
    // too), and is typed into every field of the name dialog. `search` is what a person types to
    // find it in the browser; by default the text in capitals.
    const TEXTS = [
        { text: "Café Rumble" },
        { text: "Überbass" },
        { text: "Cafe\u0301 Noir", search: "CAFÉ NOIR" },  // decomposed, as a Mac writes file names
        { text: "低音" },
        { text: "Kick 🎵" },  // outside the BMP: a surrogate pair
        { text: "بَاس" },  // right to left, with a combining mark
        { text: "Say \"Hi\" \\ 'o'" },  // quotes and a backslash
    ];

    // Descriptions from preset files may hold line breaks; a one-line field shows them without.
    const described = (t) => t + "\nline \"two\" \\ " + t + "\r\nthree";
    const oneLine = (s) => s.replace (/[\r\n]/g, "");

    /** Texts as code points, so that a difference shows where it lies. */
    const codePoints = (v) => typeof v === "string" ? [...v].map ((c) => "U+" + c.codePointAt (0).toString (16).toUpperCase()) : v;
    const sameTexts = (actual, expected, what) => assert.deepEqual (actual.map (codePoints), expected.map (codePoints), what);

    const rowUuids = (ui) => ui.page.$$eval ("#poResults .po-row", (rows) => rows.map ((r) => r.dataset.uuid));
    const dialogFields = (ui) => Promise.all (["#dlgName", "#dlgCat", "#dlgTags", "#dlgDesc", "#dlgAuthor"].map ((s) => ui.page.inputValue (s)));

    /** Clicks the facet item or chip that shows exactly this text. */
    async function clickShown (ui, selector, text)
    {
        const shown = await ui.page.$$eval (selector, (els) => els.map ((e) => (e.querySelector (".po-flabel") || e).textContent));
        const i = shown.indexOf (text);
        assert.ok (i >= 0, JSON.stringify (text) + " is not among " + JSON.stringify (shown));
        await ui.page.locator (selector).nth (i).click();
        await ui.settle();
    }

    test ("the manager's texts show as they are in the bar, the browser and the dialogs, filter the list and go back unchanged", async () =>
    {
        const own = "Zoë 🎧 م";
        const presets = [presetLibrary()[0], ...TEXTS.map (({ text: t }, i) => ({
            uuid: "user-text-" + i, name: t, category: t, tags: [t, "kick"], author: t, description: described (t),
            source: "user", favorite: false, readonly: false }))];

        await withPage ({ fixtures: { presets, settings: { presetAuthor: own } } }, async (ui) =>
        {
            await ui.handle ("savePreset", () => ({ ok: true }));

            for (const [i, { text: t, search }] of TEXTS.entries())
            {
                const what = JSON.stringify (t);
                const uuid = "user-text-" + i;
                const row = ".po-row[data-uuid='" + uuid + "']";

                await openBrowser (ui);
                assert.deepEqual (await texts (ui, row + " .po-rname"), [t], what);
                assert.deepEqual (await texts (ui, row + " .po-rmeta"), [t + " \u00b7 " + t], what);
                assert.equal (await ui.page.getAttribute (row + " .po-rbody", "title"), described (t), what);

                // Its category, its tag and its name each narrow the list down to it.
                await clickShown (ui, "#fCats .po-facet", t);
                sameTexts ([(await nativeArgs (ui, "setPresetFilter")).at (-1)[0].cat], [t], what);
                assert.deepEqual (await rowUuids (ui), [uuid], what);
                await clickShown (ui, "#fCats .po-facet", t);

                await clickShown (ui, "#fTags .po-chip", t);
                sameTexts ((await nativeArgs (ui, "setPresetFilter")).at (-1)[0].tags, [t], what);
                assert.deepEqual (await rowUuids (ui), [uuid], what);
                await clickShown (ui, "#fTags .po-chip", t);

                await ui.page.fill ("#poSearch", search ?? t.toUpperCase());
                await ui.settle();
                assert.deepEqual (await rowUuids (ui), [uuid], what);

                await click (ui, row + " .po-ren");
                assert.deepEqual (await dialogFields (ui), [t, t, t + ", kick", oneLine (described (t)), t], what);
                await click (ui, "#dlgCancel");

                // Loaded, it is the bar's name; SAVE sends its texts back as they came.
                await click (ui, row + " .po-rname");
                assert.equal (await ui.page.textContent ("#pbNameText"), t, what);
                assert.equal (await ui.page.getAttribute ("#pbName", "title"), t, what);
                await click (ui, "#pbSave");
                sameTexts ((await nativeArgs (ui, "savePreset")).at (-1), [t, t, t + ",kick", described (t), own], what);

                // SAVE AS shows them in its fields; a description left as it was keeps its lines.
                await click (ui, "#pbSaveAs");
                assert.deepEqual (await dialogFields (ui), [t, t, t + ", kick", oneLine (described (t)), own], what);
                assert.equal (await ui.page.$$eval ("#dlgCatList option, #dlgTagList option",
                                                    (options, wanted) => options.filter ((o) => o.value === wanted).length, t), 2, what);
                await click (ui, "#dlgOk");
                sameTexts ((await nativeArgs (ui, "savePreset")).at (-1), [t, t, t + ", kick", described (t), own], what);
            }
        });
    });

    test ("what is typed into the name dialog reaches the manager exactly", async () =>
    {
        let author = "Zoë 🎧";

        await withPage ({ fixtures: { settings: { presetAuthor: author } } }, async (ui) =>
        {
            for (const { text: t } of TEXTS)
            {
                const what = JSON.stringify (t);

                await click (ui, "#pbSaveAs");
                assert.equal (await ui.page.inputValue ("#dlgAuthor"), author, what);

                const typed = [t, t, t + ", kick", t + " \\ \"" + t + "\"", t];
                for (const [i, id] of ["#dlgName", "#dlgCat", "#dlgTags", "#dlgDesc", "#dlgAuthor"].entries())
                    await ui.page.fill (id, typed[i]);
                await click (ui, "#dlgOk");
                sameTexts ((await nativeArgs (ui, "savePreset")).at (-1), typed, what);
                sameTexts ((await nativeArgs (ui, "setUiSetting")).at (-1), ["presetAuthor", t], what);
                author = t;

                // The bar shows the name the manager stored (without what a file name cannot hold).
                const stored = (await ui.presetState()).current;
                assert.equal (await ui.page.textContent ("#pbNameText"), stored.name, what);

                await openBrowser (ui);
                const row = ".po-row[data-uuid='" + stored.uuid + "']";
                await click (ui, row + " .po-ren");
                assert.equal (await ui.page.inputValue ("#dlgName"), stored.name, what);
                const renamed = t + " (2)";
                await ui.page.fill ("#dlgName", renamed);
                await click (ui, "#dlgOk");
                sameTexts ((await nativeArgs (ui, "renamePreset")).at (-1), [stored.uuid, renamed], what);
                assert.deepEqual (await texts (ui, row + " .po-rname"), [(await ui.presetState()).current.name], what);
                await click (ui, "#poClose");
            }
        });
    });
});

describe ("marks above and below the line", () =>
{
    const MARKED = ["\u00dcber", "\u00c9clat", "\u00c5sa", "\u0130stanbul", "\u0401\u043b\u043a\u0430", "gjpqy", "\u00c7ay"];

    /** The element's box and the rows around it on the screen, as shown, without its text, and
        with its text drawn unclipped. */
    async function pictures (ui, selector)
    {
        const box = await ui.page.$eval (selector, (e) =>
        {
            e.scrollIntoView ({ block: "nearest" });
            const r = e.getBoundingClientRect();
            return { x: r.left, y: r.top - 8, width: r.width, height: r.height + 16 };
        });
        const shot = async (probe) =>
        {
            await ui.page.$eval (selector, (e, probe) =>
            {
                e.style.overflow = probe ? "visible" : "";
                e.style.color = probe === "bare" ? "transparent" : "";
            }, probe);
            return ui.page.screenshot ({ clip: box });
        };
        const shown = await shot (""), bare = await shot ("bare"), unclipped = await shot ("ink");
        await shot ("");
        return { shown, bare, unclipped };
    }

    test ("names are drawn whole in the bar, the facets, the chips and the rows at both fits", async () =>
    {
        const presets = MARKED.map ((t, i) => ({ uuid: "user-mark-" + i, name: t, category: t, tags: [t], author: t,
                                                 description: "", source: "user", favorite: false, readonly: false }));

        // The page zoomed at its full size, and drawn as a picture at half its size.
        for (const viewport of [{ width: 984, height: 554 }, { width: 492, height: 277 }])
        {
            await withPage ({ viewport, fixtures: { presets, current: { uuid: "user-mark-0" } } }, async (ui) =>
            {
                const base = await ui.presetState();

                for (const [i, t] of MARKED.entries())
                {
                    await ui.emit ("presetState", { ...base, current: { uuid: "user-mark-" + i, name: t, category: t, modified: false, index: i } });
                    await openBrowser (ui);
                    const nth = async (selector, label = "") =>
                        selector + ":nth-child(" + ((await texts (ui, selector + label)).indexOf (t) + 1) + ")" + label;
                    const row = ".po-row[data-uuid='user-mark-" + i + "']";
                    const places = [["the bar", "#pbNameText"], ["the category list", await nth ("#fCats .po-facet", " .po-flabel")],
                                    ["the tags", await nth ("#fTags .po-chip")], ["a row", row + " .po-rname"], ["a row's second line", row + " .po-rmeta"]];

                    for (const [where, selector] of places)
                    {
                        const what = JSON.stringify (t) + " in " + where + " at " + viewport.width + " px";
                        const { shown, bare, unclipped } = await pictures (ui, selector);
                        assert.ok (! lookTheSame (bare, unclipped), what + ": no text drawn");
                        assert.ok (lookTheSame (shown, unclipped), what + ": cut off");
                    }

                    await click (ui, "#poClose");
                }
            });

            // A text too long for its box still ends in an ellipsis.
            const long = "\u00dcberlange Bezeichnung ".repeat (6).trim();
            const longPreset = { ...presets[0], uuid: "user-long", name: long, category: long, tags: [long], author: long };

            await withPage ({ viewport, fixtures: { presets: [longPreset], current: { uuid: "user-long" } } }, async (ui) =>
            {
                // Drawn with the ellipsis against drawn cut off at the box's edge.
                const endsInEllipsis = async (selector) =>
                {
                    const box = await ui.page.$eval (selector, (e) => e.getBoundingClientRect().toJSON());
                    const shown = await ui.page.screenshot ({ clip: box });
                    await ui.page.$eval (selector, (e) => { e.style.textOverflow = "clip"; });
                    const cut = await ui.page.screenshot ({ clip: box });
                    await ui.page.$eval (selector, (e) => { e.style.textOverflow = ""; });
                    return ! lookTheSame (shown, cut);
                };

                // The bar is looked at before the browser covers it.
                assert.ok (await endsInEllipsis ("#pbNameText"), "the bar at " + viewport.width + " px");
                await openBrowser (ui);
                const row = ".po-row[data-uuid='user-long']";
                for (const selector of ["#fCats .po-facet:nth-child(2) .po-flabel", "#fTags .po-chip", row + " .po-rname", row + " .po-rmeta"])
                    assert.ok (await endsInEllipsis (selector), selector + " at " + viewport.width + " px");
            });
        }
    });
});

describe ("text direction", () =>
{
    // Names as users of right-to-left scripts type them, beside mixed ones: the first strong
    // letter sets the direction, trailing punctuation and digits follow it.
    const NAMES = [
        { text: "\u0628\u064e\u0627\u0633 808!", dir: "rtl" },
        { text: "\u05e9\u05dc\u05d5\u05dd!", dir: "rtl" },
        { text: "808 \u0628\u064e\u0627\u0633", dir: "rtl" },
        { text: "\u0628\u064e\u0627\u0633 Bass!", dir: "rtl" },
        { text: "Bass \u0628\u064e\u0627\u0633!", dir: "ltr" },
        { text: "Kick 808!", dir: "ltr" },
    ];

    /** How the parts of an element's text are drawn, each given by its offsets in the whole
        text: "rtl" when its last character lies left of its first, and its left and right ends. */
    const drawnParts = (ui, selector, parts) => ui.page.$eval (selector, (root, parts) =>
    {
        const nodes = [];
        const walk = document.createTreeWalker (root, NodeFilter.SHOW_TEXT);
        for (let n = walk.nextNode(), at = 0; n; at += n.data.length, n = walk.nextNode())
            nodes.push ({ n, at });

        const rectAt = (i, length) =>
        {
            const { n, at } = nodes.findLast ((e) => e.at <= i);
            const range = document.createRange();
            range.setStart (n, i - at);
            range.setEnd (n, i - at + length);
            return range.getBoundingClientRect();
        };

        return parts.map (([start, end]) =>
        {
            const rects = [];
            for (let i = start; i < end;)
            {
                const length = root.textContent.codePointAt (i) > 0xffff ? 2 : 1;
                rects.push (rectAt (i, length));
                i += length;
            }
            const centre = (r) => (r.left + r.right) / 2;
            return { dir: centre (rects.at (-1)) < centre (rects[0]) ? "rtl" : "ltr",
                     left: Math.min (...rects.map ((r) => r.left)), right: Math.max (...rects.map ((r) => r.right)) };
        });
    }, parts);

    const directionOf = async (ui, selector, text) => (await drawnParts (ui, selector, [[0, text.length]]))[0].dir;

    test ("every name is drawn in its own direction in the bar, the browser and the dialog", async () =>
    {
        const presets = [...presetLibrary(), ...NAMES.map (({ text: t }, i) => ({
            uuid: "user-dir-" + i, name: t, category: t, tags: [t], author: "", description: "",
            source: "user", favorite: false, readonly: false }))];

        await withPage ({ fixtures: { presets } }, async (ui) =>
        {
            const base = await ui.presetState();
            await openBrowser (ui);

            for (const [i, { text: t, dir }] of NAMES.entries())
            {
                const what = JSON.stringify (t);
                const uuid = "user-dir-" + i;
                const row = ".po-row[data-uuid='" + uuid + "']";
                const shown = async (selector) => (await ui.page.$$eval (selector, (els) => els.map ((e) => e.textContent))).indexOf (t) + 1;

                assert.equal (await directionOf (ui, row + " .po-rname", t), dir, what + " in its row");
                assert.equal (await directionOf (ui, "#fCats .po-facet:nth-child(" + await shown ("#fCats .po-flabel") + ") .po-flabel", t),
                              dir, what + " among the categories");
                assert.equal (await directionOf (ui, "#fTags .po-chip:nth-child(" + await shown ("#fTags .po-chip") + ")", t),
                              dir, what + " among the tags");

                await ui.emit ("presetState", { ...base, current: { uuid, name: t, category: t, modified: true, index: 0 } });
                assert.equal (await directionOf (ui, "#pbNameText", t), dir, what + " in the bar");

                await click (ui, row + " .po-ren");
                for (const field of ["#dlgName", "#dlgCat"])
                    assert.equal (await ui.page.$eval (field, (e) => e.matches (":dir(rtl)") ? "rtl" : "ltr"), dir, what + " in " + field);
                await click (ui, "#dlgCancel");
            }
        });
    });

    test ("category and author on a row's second line are each drawn in their own direction and in their order", async () =>
    {
        const META = [
            { category: "\u0628\u064e\u0627\u0633!", author: "Tester", dirs: ["rtl", "ltr"] },
            { category: "\u0628\u064e\u0627\u0633", author: "808", dirs: ["rtl", "ltr"] },
            { category: "Kick", author: "808 \u0628\u064e\u0627\u0633", dirs: ["ltr", "rtl"] },
            { category: "\u05e9\u05dc\u05d5\u05dd, \u05e2\u05d5\u05dc\u05dd!", author: "Jos\u00e9!", dirs: ["rtl", "ltr"] },
        ];
        const presets = META.map (({ category, author }, i) => ({
            uuid: "user-meta-" + i, name: "Meta " + i, category, tags: [], author, description: "",
            source: "user", favorite: false, readonly: false }));

        await withPage ({ fixtures: { presets, current: { uuid: "user-meta-0" } } }, async (ui) =>
        {
            await openBrowser (ui);

            for (const [i, { category, author, dirs }] of META.entries())
            {
                const what = JSON.stringify ([category, author]);
                const meta = ".po-row[data-uuid='user-meta-" + i + "'] .po-rmeta";
                assert.deepEqual (await texts (ui, meta), [category + " \u00b7 " + author], what);

                const dot = category.length + 1;
                const [cat, sep, auth] = await drawnParts (ui, meta, [[0, category.length], [dot, dot + 1],
                                                                      [dot + 2, dot + 2 + author.length]]);
                assert.deepEqual ([cat.dir, auth.dir], dirs, what);
                assert.ok (cat.right <= sep.left + 0.5 && sep.right <= auth.left + 0.5,
                           what + " drawn out of order: " + JSON.stringify ([cat, sep, auth]));
            }
        });
    });
});

test ("preset texts from shared files are shown as text and never run", async () =>
{
    const hostile = fixture ("presets-hostile.json");
    const evil = hostile[0].name;

    await withPage ({ fixtures: { presets: hostile, current: { uuid: hostile[0].uuid } } }, async (ui) =>
    {
        assert.equal (await ui.page.textContent ("#pbNameText"), evil);

        await openBrowser (ui);
        await click (ui, ".po-row[data-uuid='" + hostile[0].uuid + "'] .po-ren");
        await ui.screenshot ("presets-hostile");

        assert.ok ((await rowNames (ui)).includes (evil));
        assert.ok ((await facetItems (ui, "fCats")).some ((f) => f[0] === hostile[0].category));
        assert.ok ((await chips (ui)).some ((c) => c[0] === hostile[0].tags[0]));
        assert.equal (await ui.page.inputValue ("#dlgName"), evil);
        assert.equal (await ui.page.inputValue ("#dlgAuthor"), hostile[0].author);

        const planted = await ui.page.evaluate (() => ({
            ran: window.__planted === undefined ? 0 : window.__planted,
            images: document.querySelectorAll ("#poBackdrop img, #dlgBackdrop img, .presetbar img").length,
            scripts: document.querySelectorAll ("#poBackdrop script, .presetbar script").length,
        }));
        assert.deepEqual (planted, { ran: 0, images: 0, scripts: 0 });
    });
});
