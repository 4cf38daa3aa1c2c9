// The dashboard page in headless Chromium: the browser entry serves it against a generated records
// database behind python3 -m http.server. Checks the start-up tree, the six charts, the dialogs and
// disclosures, typing into the event list, and the chart tools after an event is picked; saves a
// screenshot of the loaded page in test-artifacts/.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { doubleClickUntilShown, openDropdown, runtimeDir, startViewer, unexpected, viewerTestbed, withPage } from './support.mjs';

const PAGE_TITLE = 'Orvala Sendrin Seismic Activity';
const CHARTS = ['map-plot', 'record-ew', 'record-ns', 'record-ud', 'spectra-plot', 'husid-plot'];
const DIALOGS = [
    { outer: 'sa-modal', open: 'open-interpolator', close: 'close-interpolator' },
    { outer: 'shakemap-modal', open: 'open-shakemap-modal', close: 'close-shakemap-modal' },
    { outer: 'envelopes-modal', open: 'open-envelopes', close: 'close-envelopes' },
];
const EXPORT_BUTTON = '.modebar-btn[data-title="Download plot as a PNG with logos"]';
const REFERENCE_BUTTON = '.modebar-btn[data-title="↕ Reference scale"]';
const EXPORT_SCALE = 3;

let bed;
let workDir;
let databaseUrl;
let executable;
let browser;

before(async () => {
    bed = await viewerTestbed('page-test-', { viewer: false });
    ({ workDir, databaseUrl, executable, browser } = bed);
});

after(async () => {
    await bed?.close();
});

// Each test has a viewer of its own: the viewer ends by itself once its last page has closed.
async function withViewer(name, body) {
    const viewer = await startViewer(executable, databaseUrl);
    try {
        await withPage(browser, name, (page, pageErrors) => body(page, pageErrors, viewer.url));
    } finally {
        await viewer.stop();
    }
}

async function openPage(page, url) {
    await page.goto(url);
    await page.waitForFunction((ids) => ids.every((id) => document.querySelector(`#${id} .main-svg`)), CHARTS);
}

const text = (page, selector) => page.locator(selector).first().textContent();
const className = (page, id) => page.evaluate((i) => document.getElementById(i).className, id);

async function pickFirstEvent(page) {
    await page.click('#event-dropdown .ts-control');
    await page.click('#event-dropdown .ts-dropdown .option >> nth=0');
    await page.waitForFunction(() => document.getElementById('record-ew').layout?.meta?.reference_y_range);
    return page.evaluate(() => window.viewerRuntime.get('active-event', 'data'));
}

test('the page shows the start-up tree with six rendered charts', async () => {
    await withViewer('page-start', async (page, pageErrors, url) => {
        await openPage(page, url);
        assert.equal(await page.title(), PAGE_TITLE);
        assert.equal(await text(page, 'h1'), 'Seismic activity in the Orvala Sendrin volcanic area since 2022');
        assert.equal(await text(page, '.version-label'), 'Built on 09/10/2026 · V1.01 (Beta)');
        assert.equal(await page.locator('img.logos').evaluate((image) => image.naturalWidth > 0), true,
            'the header logos load');
        assert.equal(await page.locator('.update-notice').isVisible(), false);
        assert.equal(await page.locator('#loading-progress').isVisible(), false);
        assert.equal(await text(page, '#catalogue-info'), 'Select an event to begin.');
        assert.equal(await text(page, '#event-info'), '—');
        assert.equal(await text(page, '#station-info'), '—');
        assert.equal(await page.locator('#download-event-link').getAttribute('href'), null);
        assert.equal(await page.locator('#spectra-export-info').isVisible(), false);
        assert.match(await text(page, '#status-bar'), /\S/);

        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        assert.equal(events.length, 3, 'the generated database holds three events');
        for (const option of events) assert.match(option.label, new RegExp(`^${option.value} -M[0-9.]+$`));
        assert.equal(await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'value')), null);

        // The map is a tile map (drawn on a canvas), the five others are x-y charts.
        assert.equal(await page.locator('#map-plot canvas').count() > 0, true);
        for (const id of CHARTS.slice(1)) assert.equal(await page.locator(`#${id} .xy`).count() > 0, true, id);
        assert.equal(await text(page, '#record-ud .gtitle'), 'Acceleration time history - dir UD');
        assert.equal(await text(page, '#map-plot .gtitle'), 'Epicentre and stations');

        const references = page.locator('.references-list a');
        assert.equal(await references.count(), 2);
        for (let i = 0; i < 2; i += 1) {
            assert.match(await references.nth(i).getAttribute('href'), /^\/reference-paper\/[a-z0-9]+$/);
            assert.equal(await references.nth(i).getAttribute('target'), '_blank');
        }
        assert.match(await text(page, 'footer > span:last-child'), /^GUI developed by .+ · Contact: \S+@\S+ · Data available at http/);
        for (const { outer } of DIALOGS) assert.equal(await page.locator(`#${outer}`).isVisible(), false, outer);
        await page.waitForTimeout(1000);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});

test('each dialog opens and closes on its own buttons; the disclosures open as windows', async () => {
    await withViewer('page-dialogs', async (page, pageErrors, url) => {
        await openPage(page, url);
        for (const dialog of DIALOGS) {
            await page.click(`#${dialog.open}`);
            await page.waitForFunction((id) => document.getElementById(id).className === id, dialog.outer);
            assert.equal(await page.locator(`#${dialog.outer}`).isVisible(), true);
            for (const other of DIALOGS.filter((d) => d !== dialog)) {
                assert.equal(await className(page, other.outer), `${other.outer} hidden`, 'the others stay closed');
            }
            await page.click(`#${dialog.close}`);
            await page.waitForFunction((id) => document.getElementById(id).className === `${id} hidden`, dialog.outer);
            assert.equal(await page.locator(`#${dialog.outer}`).isVisible(), false);
        }

        // Clicking the open button of an open dialog keeps it open.
        await page.click('#open-interpolator');
        await page.waitForFunction(() => document.getElementById('sa-modal').className === 'sa-modal');
        // The open dialog covers its button, so the second click is given to the button directly.
        await page.locator('#open-interpolator').dispatchEvent('click');
        await page.waitForFunction(() => window.viewerRuntime.get('open-interpolator', 'n_clicks') === 3);
        await page.waitForFunction((title) => document.title === title, PAGE_TITLE);
        assert.equal(await className(page, 'sa-modal'), 'sa-modal');
        await page.click('#close-interpolator');
        await page.waitForFunction(() => document.getElementById('sa-modal').className === 'sa-modal hidden');

        for (const [summary, body] of [['.tutorial-details:not(.references-details) > summary', '.tutorial-dialog:not(.references-dialog)'],
            ['.references-details > summary', '.references-dialog']]) {
            assert.equal(await page.locator(body).isVisible(), false);
            await page.click(summary);
            assert.equal(await page.locator(body).isVisible(), true);
            const box = await page.locator(body).boundingBox();
            assert.ok(box.width > 400 && box.height > 100, 'the body shows as a window');
            await page.click(summary);
            assert.equal(await page.locator(body).isVisible(), false);
        }
        assert.deepEqual(unexpected(pageErrors), []);
    });
});

test('typing into the event list filters its options', async () => {
    await withViewer('page-event-filter', async (page, pageErrors, url) => {
        await openPage(page, url);
        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        const wanted = events[1].value;
        const options = await openDropdown(page, 'event-dropdown');
        assert.equal(await options.count(), events.length);
        const height = await options.first().evaluate((element) => element.getBoundingClientRect().height);
        assert.equal(Math.round(height), 46, 'option rows are 46 pixels high');

        await page.keyboard.type(wanted.slice(0, 7));
        await page.waitForFunction((n) => document.querySelectorAll('#event-dropdown .ts-dropdown .option').length === n,
            events.filter((e) => e.label.includes(wanted.slice(0, 7))).length);
        assert.equal(await options.first().textContent(), events[1].label);
        await page.keyboard.type('no such event');
        await page.waitForFunction(() => document.querySelectorAll('#event-dropdown .ts-dropdown .option').length === 0);
    });
});

test('after a pick the chart tools work and a reload shows the start-up page again', async () => {
    await withViewer('page-tools', async (page, pageErrors, url) => {
        await openPage(page, url);
        const event = await pickFirstEvent(page);
        const station = await page.evaluate(() => {
            const value = window.viewerRuntime.get('station-dropdown', 'value');
            return window.viewerRuntime.get('station-dropdown', 'options').find((o) => o.value === value).label;
        });
        await page.waitForTimeout(1000);
        const artifacts = path.join(runtimeDir(), 'test-artifacts');
        await mkdir(artifacts, { recursive: true });
        await page.screenshot({ path: path.join(artifacts, 'page.png'), fullPage: true });

        // Reference scale: shown where the figure has a reference range, and sets the y range to it.
        for (const id of ['map-plot', 'husid-plot']) {
            assert.equal(await page.locator(`#${id} ${REFERENCE_BUTTON}`).isVisible(), false, id);
        }
        const reference = await page.evaluate(() => document.getElementById('record-ns').layout.meta.reference_y_range);
        await page.click(`#record-ns ${REFERENCE_BUTTON}`);
        await page.waitForFunction((range) => JSON.stringify(document.getElementById('record-ns')._fullLayout.yaxis.range)
            === JSON.stringify(range), reference);

        // Camera: a PNG three times the chart's size with the logos header and the spectra side panel.
        const size = await page.evaluate(() => {
            const layout = document.getElementById('spectra-plot')._fullLayout;
            return { width: layout.width, height: layout.height };
        });
        const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#spectra-plot ${EXPORT_BUTTON}`)]);
        assert.equal(download.suggestedFilename(), `${event}_${station}_spectra.png`);
        const saved = path.join(workDir, 'spectra.png');
        await download.saveAs(saved);
        const png = await readFile(saved);
        assert.equal(png.toString('latin1', 1, 4), 'PNG');
        const dimensions = { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
        assert.ok(dimensions.width > size.width * EXPORT_SCALE, 'the side panel widens the export');
        assert.ok(dimensions.height > size.height * EXPORT_SCALE, 'the logos header heightens the export');

        // The map exports too, although its basemap tiles cannot be fetched here.
        const [mapDownload] = await Promise.all([page.waitForEvent('download'), page.click(`#map-plot ${EXPORT_BUTTON}`)]);
        assert.equal(mapDownload.suggestedFilename(), `${event}_${station}_map.png`);

        // Exact axis limits: a double-click on the plotting area opens the window.
        const area = page.locator('#record-ew .nsewdrag').first();
        const limits = page.locator('.axis-limits-window');
        await doubleClickUntilShown(page, area, limits);
        await limits.locator('input[name="x-min"]').fill('3');
        await limits.locator('input[name="x-max"]').fill('1');
        await limits.locator('button.primary').click();
        assert.match(await limits.locator('.axis-limits-message').textContent(), /minimum must be below/);
        await limits.locator('input[name="x-max"]').fill('6');
        await limits.locator('input[name="y-min"]').fill('-0.5');
        await limits.locator('input[name="y-max"]').fill('0.25');
        await limits.locator('button.primary').click();
        await limits.waitFor({ state: 'detached' });
        assert.deepEqual(await page.evaluate(() => {
            const layout = document.getElementById('record-ew')._fullLayout;
            return [layout.xaxis.range, layout.yaxis.range];
        }), [[3, 6], [-0.5, 0.25]]);
        await doubleClickUntilShown(page, area, limits);
        await limits.locator('button', { hasText: 'Autoscale' }).click();
        await page.waitForFunction(() => document.getElementById('record-ew')._fullLayout.xaxis.autorange === true);

        await page.reload();
        await page.waitForFunction((ids) => ids.every((id) => document.querySelector(`#${id} .main-svg`)), CHARTS);
        assert.equal(await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'value')), null);
        assert.equal(await text(page, '#catalogue-info'), 'Select an event to begin.');
        assert.equal(await page.locator('#download-event-link').getAttribute('href'), null);
        assert.equal(await text(page, '#record-ew .gtitle'), 'Acceleration time history - dir EW');
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
