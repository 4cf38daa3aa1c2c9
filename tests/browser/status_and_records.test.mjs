// The footer's status dot and the record charts' amplitude ticks, online and then offline on the same
// disk cache, and the progress overlay that stops waiting for a selection that never moves. The browser
// entry serves the page against a generated database behind python3 -m http.server; screenshots go to
// the build's test-artifacts/ for review.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm, symlink } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { keepViewerAlive, launchBrowser, runtimeDir, startServer, waitFor, withPage } from './support.mjs';

const ONLINE_DOT = 'rgb(52, 211, 153)';
const OFFLINE_DOT = 'rgb(245, 158, 11)';
const GIVE_UP_STAGE = 'No progress for a long time: the viewer stopped waiting. Pick the event again to retry.';

let workDir;
let install;
let database;
let viewer;
let browser;
let stopKeepingAlive = () => {};

async function installViewer(folder) {
    await mkdir(folder, { recursive: true });
    const executable = path.join(folder, 'orvala-viewer-browser');
    await copyFile(path.join(runtimeDir(), 'orvala-viewer-browser'), executable);
    for (const name of ['assets', 'web']) await symlink(path.join(runtimeDir(), name), path.join(folder, name));
    return executable;
}

// The viewer ends once its last page has gone; the test's pages come and go, so it reports as a page of
// its own for as long as the viewer runs.
async function startViewer(databaseUrl) {
    const started = await startServer(install, [], { env: { ORVALA_DISABLE_BROWSER: '1', ORVALA_BASE_URL: databaseUrl } });
    stopKeepingAlive = await keepViewerAlive(started.url);
    return started;
}

before(async () => {
    workDir = await mkdtemp(path.join(os.tmpdir(), 'status-records-'));
    const root = path.join(workDir, 'database');
    await promisify(execFile)(path.join(runtimeDir(), 'fixture_db'), ['--output', root, '--small']);
    database = await startServer('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], { cwd: root });
    install = await installViewer(path.join(workDir, 'install'));
    viewer = await startViewer(database.url.match(/^http:\/\/127\.0\.0\.1:\d+\//)[0]);
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
    stopKeepingAlive();
    await viewer?.stop();
    await database?.stop();
    if (workDir) await rm(workDir, { recursive: true, force: true });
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
    await database.stop();
    viewer = await startViewer(database.url.match(/^http:\/\/127\.0\.0\.1:\d+\//)[0]);
    await withPage(browser, 'status-offline', async (page) => {
        await openPage(page, viewer.url);
        assert.deepEqual(await statusDot(page), { className: 'status-offline', colour: OFFLINE_DOT });
        assert.equal(await pickFirstEvent(page), event);
        await page.locator('#status-bar', { hasText: `cached event loaded (offline mode): ${event}` }).waitFor();
        assert.deepEqual(await statusDot(page), { className: 'status-offline', colour: OFFLINE_DOT });
        await screenshot(page, 'status-offline');
    });
});
