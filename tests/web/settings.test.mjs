// The kit: settings overlay, stored settings, theme tokens, fit to the window, and screenshots of
// every theme at both scales (written as artefacts for a person to look at).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openPage } from "./support/index.mjs";

let browser;
before (async () => { browser = await launchBrowser(); });
after (async () => { await browser?.close(); });

const rootVar = (ui, name) => ui.page.evaluate ((n) => getComputedStyle (document.body).getPropertyValue (n).trim(), name);
const lastCall = async (ui, name) => (await ui.natives (name)).map ((n) => n.params).pop();

test ("the settings overlay applies and stores theme, accent, contrast, scale and the product rows", async () =>
{
    const ui = await openPage (browser);
    const page = ui.page;
    await page.evaluate (() =>
    {
        window.__accents = [];
        document.addEventListener ("obrun:accent", (e) => window.__accents.push (e.detail));
    });
    const overlay = page.locator ("#cfgBackdrop");
    const isOpen = () => overlay.evaluate ((el) => el.classList.contains ("open"));
    const cell = (label, text) => page.locator (".cfg-row", { has: page.locator (".ml", { hasText: label }) }).locator (".cell", { hasText: text });

    await page.locator ("#habitat").click();
    assert.equal (await isOpen(), true);
    assert.equal (await page.locator (".cfg-title").textContent(), "DRUMVANE VOVE");
    assert.deepEqual (await page.locator (".cfg-row > .ml").allTextContents(),
                      ["THEME", "ACCENT COLOR", "CONTRAST", "UI SIZE", "AUTO GAIN MEASURE", "CLIP OVERSAMPLING"]);
    assert.deepEqual (await page.locator (".cfg-row[data-row='autometer'] .cell").allTextContents(), ["LOUDNESS", "ENERGY", "PEAK"]);
    assert.deepEqual (await cell ("UI SIZE", "").allTextContents(), ["S", "M"]);
    assert.equal (await page.locator (".swatch").count(), 14);
    assert.equal (await page.locator (".swatch").first().getAttribute ("title"), "SUNSET");
    assert.equal (await page.locator (".cfg-sub").textContent(), "OBRUN /// AUDIO TOOLS \u00b7 TECHNO RUMBLE");
    assert.equal (await page.locator (".cfg-ver").textContent(), "V1.0.3 \u00b7 BUILD Sep 24 2026 10:04:32");
    assert.equal (await page.locator (".cfg-row[data-row='autometer'] .cell.on").textContent(), "LOUDNESS");
    assert.equal (await page.locator (".cfg-row[data-row='clipos'] .cell.on").textContent(), "8X");

    // theme: paper re-derives the accent, dark restores it
    await cell ("THEME", "WHITE").click();
    assert.equal (await page.evaluate (() => document.body.classList.contains ("white")), true);
    assert.deepEqual (await lastCall (ui, "setUiSetting"), ["theme", "white"]);
    assert.equal (await rootVar (ui, "--accent"), "#e16d00");
    assert.equal (await rootVar (ui, "--bg"), "#f4f5f7");
    await cell ("THEME", "DARK").click();
    assert.equal (await rootVar (ui, "--accent"), "#ff7b00");
    const detail = (await page.evaluate (() => window.__accents)).pop();
    assert.deepEqual ({ ...detail, stops: detail.stops.length },
                      { key: "sunset", isDefault: true, stops: 10, accent: "#ff7b00", applied: "#ff7b00", neg: "#ffea00", white: false });

    // accent
    await page.locator (".swatch[title='CYAN']").click();
    assert.deepEqual (await lastCall (ui, "setUiSetting"), ["accent", "cyan"]);
    assert.deepEqual ([await rootVar (ui, "--accent"), await rootVar (ui, "--accent-neg"), await rootVar (ui, "--accent-rgb")],
                      ["#29d9e6", "#e06a90", "41,217,230"]);
    assert.equal (await page.locator (".swatch.on").getAttribute ("title"), "CYAN");

    // contrast
    await cell ("CONTRAST", "HIGH").click();
    assert.equal (await page.evaluate (() => document.body.classList.contains ("hc")), true);
    assert.deepEqual (await lastCall (ui, "setUiSetting"), ["contrast", "high"]);
    await cell ("CONTRAST", "NORMAL").click();

    // scale: stored, reported to the host at the new size
    await cell ("UI SIZE", "M").click();
    assert.deepEqual (await lastCall (ui, "setUiSetting"), ["uiScale", 1.3]);
    assert.deepEqual (await lastCall (ui, "setEditorSize"), [1279, 720]);
    assert.equal (await cell ("UI SIZE", "M").evaluate ((c) => c.classList.contains ("on")), true);
    await cell ("UI SIZE", "S").click();
    assert.deepEqual (await lastCall (ui, "setEditorSize"), [984, 554]);

    // product rows go through the combo-box states
    await cell ("AUTO GAIN MEASURE", "ENERGY").click();
    assert.equal (await ui.value ("auto_meas"), 0);
    await cell ("CLIP OVERSAMPLING", "2X").click();
    assert.equal (await ui.value ("kick_clip_os"), 1);
    assert.equal (await page.locator (".cfg-row[data-row='clipos'] .cell.on").textContent(), "2X");

    // closing: not from inside the panel; Escape, the backdrop and the close button do
    await page.locator (".cfg-body").click ({ position: { x: 5, y: 5 } });
    assert.equal (await isOpen(), true);
    await page.keyboard.press ("Escape");
    assert.equal (await isOpen(), false);

    await ui.setParam ("auto_meas", 1);
    await page.locator ("#habitat").click();
    assert.equal (await page.locator (".cfg-row[data-row='autometer'] .cell.on").textContent(), "PEAK", "rows repaint on opening");
    await overlay.click ({ position: { x: 4, y: 4 } });
    assert.equal (await isOpen(), false);
    await page.locator ("#habitat").click();
    await page.locator (".cfg-close").click();
    assert.equal (await isOpen(), false);
    await ui.close();
});

test ("stored settings are applied at start and never written back", async () =>
{
    const cases = [
        // [stored settings, device pixel ratio, body classes, accent, UI size cell, reported size]
        [{ uiScale: 1.6 }, 2, "", "#ff7b00", "M", [1279, 720]],
        [{ uiScale: 1.15 }, 2, "", "#ff7b00", "S", [984, 554]],
        [{ uiScale: "big", theme: "WHITE", contrast: "HIGH", accent: "nope" }, 2, "", "#ff7b00", "S", [984, 554]],
        [{ uiScale: -2, theme: "white", contrast: "high", accent: "cyan" }, 2, "hc white", "#149da7", "S", [984, 554]],
        [{ theme: "dark", accent: "rainbow" }, 1, "lowdpi", "#ffadad", "S", [984, 554]],
    ];
    for (const [stored, scale, classes, accent, size, reported] of cases)
    {
        const ui = await openPage (browser, { scale, fixtures: { settings: stored } });
        const label = JSON.stringify (stored);
        assert.equal (await ui.page.evaluate (() => Array.from (document.body.classList).sort().join (" ")), classes, label);
        assert.equal (await rootVar (ui, "--accent"), accent, label);
        assert.equal (await ui.page.locator (".cfg-row[data-row] .cell.on, .cfg-row .cell.on").evaluateAll (
            (cells) => cells.filter ((c) => /^(S|M)$/.test (c.textContent)).map ((c) => c.textContent).join()), size, label);
        assert.deepEqual (await lastCall (ui, "setEditorSize"), reported, label);
        assert.equal ((await ui.natives ("setUiSetting")).length, 0, label);
        await ui.close();
    }
});

/** Picks a cell of a settings row through the overlay, as a user does, and closes it again. */
async function choose (ui, row, label)
{
    const page = ui.page;
    if (! await page.locator ("#cfgBackdrop.open").count())
        await page.locator ("#habitat").click();
    await page.locator (".cfg-row", { has: page.locator (".ml", { hasText: row }) }).locator (".cell", { hasText: label }).click();
    await page.keyboard.press ("Escape");
}

test ("each theme is one token set; paper contrast and low density restate what they change", async () =>
{
    const cases = [
        // [device pixel ratio, theme, contrast, --line, --line2, --ink2, --ink3, --bg]
        [2, "DARK", "NORMAL", "#1c2026", "#262b32", "#878d92", "#4e545a", "#0a0b0c"],
        [2, "DARK", "HIGH", "#313842", "#424b56", "#c8ced3", "#9aa0a8", "#0d0f11"],
        [2, "WHITE", "NORMAL", "#dfe2e6", "#c9cdd4", "#5f666e", "#8b929b", "#f4f5f7"],
        [2, "WHITE", "HIGH", "#c4c8cf", "#a6acb6", "#3f454c", "#61686f", "#f4f5f7"],
        [1.25, "DARK", "HIGH", "#3a4250", "#4c5662", "#c8ced3", "#aeb4ba", "#0d0f11"],
        [1.25, "WHITE", "HIGH", "#c9ced5", "#a9b0ba", "#3f454c", "#6b7280", "#f4f5f7"],
        [1.25, "WHITE", "NORMAL", "#c9ced5", "#a9b0ba", "#5f666e", "#6b7280", "#f4f5f7"],
    ];
    const pages = {};
    for (const [scale, theme, contrast, ...want] of cases)
    {
        const ui = pages[scale] = pages[scale] || await openPage (browser, { scale });
        await choose (ui, "THEME", theme);
        await choose (ui, "CONTRAST", contrast);
        const got = [];
        for (const t of ["--line", "--line2", "--ink2", "--ink3", "--bg"])
            got.push (await rootVar (ui, t));
        assert.deepEqual (got, want, `${theme} ${contrast} at ${scale}`);
    }
    for (const ui of Object.values (pages))
        await ui.close();
});

test ("the panel fits a narrower window but keeps asking for its full size", async () =>
{
    const ui = await openPage (browser);
    const zoom = () => ui.page.evaluate (() => document.documentElement.style.getPropertyValue ("--uiscale"));
    assert.equal (await zoom(), "1");
    await ui.page.setViewportSize ({ width: 983, height: 554 });
    await ui.page.waitForTimeout (50);
    assert.equal (await zoom(), "1", "a change inside the dead band moved the zoom");
    await ui.page.setViewportSize ({ width: 800, height: 554 });
    await ui.page.waitForFunction (() => document.documentElement.style.getPropertyValue ("--uiscale") !== "1");
    assert.ok (Math.abs (Number (await zoom()) - 800 / 984) < 1e-6);
    const width = await ui.page.evaluate (() => document.querySelector (".plugin").getBoundingClientRect().width);
    assert.ok (Math.abs (width - 800) < 1, "the panel did not shrink to the window: " + width);

    await ui.page.locator ("#habitat").click();
    await ui.page.locator (".cfg-row", { hasText: "UI SIZE" }).locator (".cell", { hasText: "M" }).click();
    assert.deepEqual (await lastCall (ui, "setEditorSize"), [1279, 720]);
    await ui.close();
});

test ("screenshots of every theme at both scales", async () =>
{
    // Low DPI is the screen's, not a setting: a device pixel ratio of 1 shows it.
    const screens = [[2, ""], [1, "-lowdpi"]];
    const sizes = [["S", 1, { width: 984, height: 554 }], ["M", 1.3, { width: 1279, height: 720 }]];
    const looks = [["dark", "DARK", "NORMAL"], ["white", "WHITE", "NORMAL"], ["dark-hc", "DARK", "HIGH"], ["white-hc", "WHITE", "HIGH"]];
    for (const [scale, suffix] of screens)
        for (const [size, uiScale, viewport] of sizes)
        {
            const ui = await openPage (browser, { scale, viewport, fixtures: { settings: { uiScale } } });
            // a little life on the meters, so the picture shows them too
            await ui.emit ("meter", { lane: 0.55, kick: 0.8, in: 0.6, onset: 1, clipOver: -6, autoDb: -2 });
            const zoom = await ui.page.evaluate (() => Number (document.documentElement.style.getPropertyValue ("--uiscale")));
            // the editor's window is the rounded size, so the zoom may sit a hair below the step
            assert.ok (Math.abs (zoom - uiScale) < 0.0015, size + " zoom " + zoom);
            for (const [name, theme, contrast] of looks)
            {
                await choose (ui, "THEME", theme);
                await choose (ui, "CONTRAST", contrast);
                await ui.screenshot (`page-${name}${suffix}-${size}`);
            }
            await ui.close();
        }
});
