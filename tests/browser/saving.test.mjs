// Saving from the page. In a plain browser every export is a download (a PNG with the logos header and
// drawn pixels); in the desktop window the page hands files to the program: to window.DesktopApi when the
// window offers it, otherwise to the save routes, whose dialog a script answers here. Also the exact
// axis-limits window: Enter on its buttons and limits of one axis only.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { doubleClickUntilShown, runtimeDir, startViewer, viewerTestbed, withPage } from './support.mjs';

const CHARTS = ['map-plot', 'record-ew', 'record-ns', 'record-ud', 'spectra-plot', 'husid-plot'];
const EXPORT_BUTTON = '.modebar-btn[data-title="Download plot as a PNG with logos"]';
// Header of an export in chart pixels, times the export scale of 3.
const HEADER_ROWS = 64 * 3;
const DIALOG_SCRIPT = `#!/bin/sh
printf '%s' "$ORVALA_SAVE_NAME" > "$SAVE_TEST_DIR/name"
cat "$SAVE_TEST_DIR/answer"
`;

let bed;
let workDir;
let databaseUrl;
let executable;
let browser;

before(async () => {
    bed = await viewerTestbed('saving-test-', { viewer: false });
    ({ workDir, databaseUrl, executable, browser } = bed);
});

after(async () => {
    await bed?.close();
});

async function withViewer(name, env, body) {
    const viewer = await startViewer(executable, databaseUrl, env);
    try {
        await withPage(browser, name, (page, pageErrors) => body(page, viewer.url));
    } finally {
        await viewer.stop();
    }
}

async function openAndPick(page, url) {
    await page.goto(url);
    await page.waitForFunction((ids) => ids.every((id) => document.querySelector(`#${id} .main-svg`)), CHARTS);
    await page.click('#event-dropdown .ts-control');
    await page.click('#event-dropdown .ts-dropdown .option >> nth=0');
    await page.waitForFunction(() => document.getElementById('record-ew').layout?.meta?.reference_y_range);
    return page.evaluate(() => window.viewerRuntime.get('active-event', 'data'));
}

// Decodes a PNG in the page: its size, how many pixels are not white, and how many of those lie in the
// left part of the header, where the logos are drawn.
async function pngFacts(page, bytes) {
    return page.evaluate(async (base64) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
        let drawn = 0;
        let logo = 0;
        const headerRows = Math.min(canvas.height, 64 * Math.max(1, canvas.width / 1000, 3));
        for (let i = 0; i < pixels.length; i += 4) {
            if (pixels[i] > 245 && pixels[i + 1] > 245 && pixels[i + 2] > 245) continue;
            drawn += 1;
            const x = (i / 4) % canvas.width;
            const y = Math.floor(i / 4 / canvas.width);
            if (y < headerRows && x < canvas.width / 3) logo += 1;
        }
        return { width: canvas.width, height: canvas.height, drawn, logo };
    }, bytes.toString('base64'));
}

test('in a browser every export downloads a drawn PNG with the logos', async () => {
    await withViewer('saving-browser', {}, async (page, url) => {
        const event = await openAndPick(page, url);
        const exports = CHARTS.map((id) => ({ label: id, click: `#${id} ${EXPORT_BUTTON}` }));
        for (const { label, click } of exports) {
            const [download] = await Promise.all([page.waitForEvent('download'), page.click(click)]);
            assert.ok(download.suggestedFilename().startsWith(`${event}_`), `${label}: ${download.suggestedFilename()}`);
            assert.ok(download.suggestedFilename().endsWith('.png'), label);
            const file = path.join(workDir, `${label}.png`);
            await download.saveAs(file);
            const facts = await pngFacts(page, await readFile(file));
            assert.ok(facts.width > 300 && facts.height > HEADER_ROWS, `${label}: ${JSON.stringify(facts)}`);
            assert.ok(facts.drawn > facts.width * 20, `${label} is nearly blank: ${JSON.stringify(facts)}`);
            assert.ok(facts.logo > 500, `${label} lacks the logos: ${JSON.stringify(facts)}`);
        }
        // No notice in a browser: the browser shows its own downloads.
        assert.equal(await page.locator('#save-notice').count(), 0);
    });
});

test('in the desktop window the page hands its files to window.DesktopApi', async () => {
    await withViewer('saving-window-object', {}, async (page, url) => {
        await page.addInitScript(() => {
            window.savedCalls = [];
            window.DesktopApi = {
                save_data_url: async (name, dataUrl) => { window.savedCalls.push(['data', name, dataUrl]); return true; },
                save_url: async (name, address) => { window.savedCalls.push(['url', name, address]); return false; },
            };
        });
        let downloads = 0;
        page.on('download', () => { downloads += 1; });
        const event = await openAndPick(page, url);
        await page.click(`#record-ud ${EXPORT_BUTTON}`);
        await page.waitForFunction(() => window.savedCalls.length === 1);
        await page.locator('#save-notice', { hasText: 'Saved' }).waitFor();
        await page.click('#download-event-link');
        await page.waitForFunction(() => window.savedCalls.length === 2);
        const calls = await page.evaluate(() => window.savedCalls);
        assert.equal(calls[0][0], 'data');
        assert.match(calls[0][1], new RegExp(`^${event}_.*_acceleration_UD\\.png$`));
        assert.match(calls[0][2], /^data:image\/png;base64,iVBOR/);
        assert.deepEqual(calls[1], ['url', event, new URL(`/download-event/${event}`, url).href]);

        // A failing save says why.
        await page.evaluate(() => {
            window.DesktopApi.save_data_url = async () => { throw new Error('disk full'); };
        });
        await page.click(`#spectra-plot ${EXPORT_BUTTON}`);
        await page.locator('#save-notice', { hasText: 'Not saved: disk full' }).waitFor();
        assert.equal(downloads, 0);
    });
});

test('without the window object the save routes save through the Save As dialog', async () => {
    const dialog = path.join(workDir, 'dialog');
    await mkdir(dialog, { recursive: true });
    const script = path.join(dialog, 'dialog.sh');
    await writeFile(script, DIALOG_SCRIPT);
    await chmod(script, 0o755);
    const target = path.join(dialog, 'chart.png');
    await writeFile(path.join(dialog, 'answer'), target);
    const env = { ORVALA_DESKTOP_WINDOW: '1', ORVALA_SAVE_DIALOG_PROGRAM: script, SAVE_TEST_DIR: dialog };
    await withViewer('saving-routes', env, async (page, url) => {
        let downloads = 0;
        page.on('download', () => { downloads += 1; });
        const event = await openAndPick(page, url);
        await page.click(`#husid-plot ${EXPORT_BUTTON}`);
        await page.locator('#save-notice', { hasText: `Saved to ${target}` }).waitFor();
        assert.match(await readFile(path.join(dialog, 'name'), 'utf8'), new RegExp(`^${event}_.*_husid\\.png$`));
        const facts = await pngFacts(page, await readFile(target));
        assert.ok(facts.drawn > facts.width * 20 && facts.logo > 500, JSON.stringify(facts));
        assert.equal(downloads, 0);
    });
});

test('the axis-limits window: Enter on × cancels, Enter on Apply applies once, one axis changes alone', async () => {
    await withViewer('saving-axis-limits', {}, async (page, url) => {
        await openAndPick(page, url);
        const area = page.locator('#record-ew .nsewdrag').first();
        const limits = page.locator('.axis-limits-window');
        // Counts the chart's relayouts from the moment its window is open.
        const open = async () => {
            await doubleClickUntilShown(page, area, limits);
            await page.waitForTimeout(300);
            await page.evaluate(() => { window.relayouts = 0; });
        };
        const ranges = () => page.evaluate(() => {
            const layout = document.getElementById('record-ew')._fullLayout;
            return { x: [...layout.xaxis.range], y: [...layout.yaxis.range], yAuto: layout.yaxis.autorange };
        });
        await page.evaluate(() => {
            window.relayouts = 0;
            document.getElementById('record-ew').on('plotly_relayout', () => { window.relayouts += 1; });
        });

        await open();
        const before = await ranges();
        await limits.locator('input[name="x-min"]').fill('2');
        await limits.locator('button[title="Close"]').focus();
        await page.keyboard.press('Enter');
        await limits.waitFor({ state: 'detached' });
        await page.waitForTimeout(300);
        assert.deepEqual(await ranges(), before);
        assert.equal(await page.evaluate(() => window.relayouts), 0);

        await open();
        await limits.locator('input[name="x-min"]').fill('2');
        await limits.locator('input[name="x-max"]').fill('7');
        await limits.locator('button.primary').focus();
        await page.keyboard.press('Enter');
        await limits.waitFor({ state: 'detached' });
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => window.relayouts), 1);
        const after = await ranges();
        assert.deepEqual(after.x, [2, 7]);
        assert.deepEqual(after.y, before.y, 'the y axis keeps its exact range');
        assert.equal(after.yAuto, before.yAuto);

        // Enter in a field applies too.
        await open();
        await limits.locator('input[name="y-max"]').fill('0.5');
        await limits.locator('input[name="y-min"]').fill('-0.5');
        await page.keyboard.press('Enter');
        await limits.waitFor({ state: 'detached' });
        assert.deepEqual((await ranges()).y, [-0.5, 0.5]);
        assert.deepEqual((await ranges()).x, [2, 7]);
    });
});
