// The footer's status dot and the record charts' amplitude ticks, online and then offline on the same
// disk cache, and the progress overlay that stops waiting for a selection that never moves. The browser
// entry serves the page against a generated database behind python3 -m http.server; screenshots go to
// the build's test-artifacts/ for review.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { keepViewerAlive, runtimeDir, startViewer, viewerTestbed, waitFor, withPage } from './support.mjs';

const ONLINE_DOT = 'rgb(52, 211, 153)';
const OFFLINE_DOT = 'rgb(245, 158, 11)';
const GIVE_UP_STAGE = 'No progress for a long time: the viewer stopped waiting. Pick the event again to retry.';

let bed;
let viewer;
let browser;
let stopKeepingAlive = () => {};

// The viewer ends once its last page has gone; the test's pages come and go, so it reports as a page of
// its own for as long as the viewer runs.
async function startKeptViewer() {
    const started = await startViewer(bed.executable, bed.databaseUrl);
    stopKeepingAlive = await keepViewerAlive(started.url);
    return started;
}

before(async () => {
    bed = await viewerTestbed('status-records-', { viewer: false });
    browser = bed.browser;
    viewer = await startKeptViewer();
});

after(async () => {
    stopKeepingAlive();
    await viewer?.stop();
    await bed?.close();
});

async function screenshot(page, name) {
    const folder = path.join(runtimeDir(), 'test-artifacts');
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage: true });
}

async function openPage(page, url) {
    await page.goto(url, { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(() => document.querySelector('#record-ew .main-svg'));
}

async function pickFirstEvent(page) {
    const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
    assert.ok(events.length > 0, 'the event list is empty');
    await page.click('#event-dropdown .ts-control');
    await page.locator('#event-dropdown .ts-dropdown .option', { hasText: events[0].label }).first().click();
    return events[0].value;
}

function statusDot(page) {
    return page.evaluate(() => {
        const bar = document.getElementById('status-bar');
        return { className: bar.className, colour: getComputedStyle(bar, '::before').backgroundColor };
    });
}

// The labels drawn on the y axis of a record chart, bottom to top.
async function recordTickLabels(page, id) {
    return page.evaluate((i) => [...document.querySelectorAll(`#${i} .ytick text`)]
        .map((label) => ({ text: label.textContent, y: label.getBoundingClientRect().y }))
        .sort((a, b) => b.y - a.y)
        .map((label) => label.text), id);
}

test('the overlay stops waiting for a selection that shows no progress', async () => {
    await withPage(browser, 'overlay-gives-up', async (page) => {
        await page.addInitScript(() => { window.viewerProgressGiveUpMs = 1500; });
        // A selection that never answers and whose progress never moves.
        await page.route('**/load-progress/**', (route) => route.fulfill({
            contentType: 'application/json',
            body: JSON.stringify({ percent: 12, stage: 'Downloading the general catalogue', active: true }),
        }));
        await page.route('**/_web/binding/select_event', () => {});
        await openPage(page, viewer.url);
        await pickFirstEvent(page);
        await page.locator('#loading-progress-stage', { hasText: GIVE_UP_STAGE }).waitFor();
        await screenshot(page, 'overlay-gives-up');
        await page.locator('#loading-progress').waitFor({ state: 'hidden', timeout: 20_000 });
    });
});

test('the status dot tells online from offline; record ticks show the peak', async () => {
    let event;
    await withPage(browser, 'status-online', async (page) => {
        await openPage(page, viewer.url);
        assert.deepEqual(await statusDot(page), { className: 'status-online', colour: ONLINE_DOT });
        event = await pickFirstEvent(page);
        await page.locator('#status-bar', { hasText: `event loaded automatically from Velmora: ${event}` }).waitFor();
        await page.waitForFunction(() => document.getElementById('record-ew').layout?.yaxis?.ticktext);
        for (const id of ['record-ew', 'record-ns', 'record-ud']) {
            const labels = await waitFor(async () => {
                const shown = await recordTickLabels(page, id);
                return shown.length === 3 ? shown : null;
            }, { message: `three ticks on ${id}` });
            assert.equal(labels[1], '0', `${id}: ${labels}`);
            assert.equal(labels[0], `\u2212${labels[2]}`, `${id}: ${labels}`);
            assert.ok(Number(labels[2]) > 0, `${id}: ${labels}`);
        }
        assert.equal((await statusDot(page)).className, 'status-online');
        await screenshot(page, 'status-online-record-ticks');
    });

    // The database goes away; a new start runs on the disk cache alone.
    stopKeepingAlive();
    await viewer.stop();
    await bed.database.stop();
    viewer = await startKeptViewer();
    await withPage(browser, 'status-offline', async (page) => {
        await openPage(page, viewer.url);
        assert.deepEqual(await statusDot(page), { className: 'status-offline', colour: OFFLINE_DOT });
        assert.equal(await pickFirstEvent(page), event);
        await page.locator('#status-bar', { hasText: `cached event loaded (offline mode): ${event}` }).waitFor();
        assert.deepEqual(await statusDot(page), { className: 'status-offline', colour: OFFLINE_DOT });
        await screenshot(page, 'status-offline');
    });
});
