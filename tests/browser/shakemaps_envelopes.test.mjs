// The estimated-shaking card and dialog and the envelopes dialog in headless Chromium, against a
// generated records database behind python3 -m http.server: the card's hint before any event and for
// an event without maps, the maps as inline PNG images in the card and the enlarged dialog, the two
// envelope panels loading their images from the database, and "Save image" downloading a file.
// Screenshots go to the build's test-artifacts/ for review.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

const SELECT_HINT = '"Select an event to see its estimated shaking maps"';
const NO_MAPS_HINT = '"No estimated shaking maps for this event"';

let bed;
let root;
let viewer;
let browser;
let bareEvent;  // an event published without estimated-shaking maps

before(async () => {
    bed = await viewerTestbed('shakemaps-', {
        prepare: async (database) => {
            bareEvent = (await readdir(path.join(database, '3_Records'))).sort()[0];
            await rm(path.join(database, '3_Records', bareEvent, 'Estimated_shaking'), { recursive: true, force: true });
        },
    });
    ({ root, viewer, browser } = bed);
});

after(async () => {
    await bed?.close();
});

async function screenshot(page, name, { fullPage = false } = {}) {
    const folder = path.join(runtimeDir(), 'test-artifacts');
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage });
}

const cardHint = (page) => page.evaluate(() => getComputedStyle(document.querySelector('.shake-body'), '::before').content);

// The image has a source and the browser has decoded it.
function waitForImage(page, id, prefix) {
    return page.waitForFunction(([i, p]) => {
        const image = document.getElementById(i);
        return image.getAttribute('src')?.startsWith(p) && image.complete && image.naturalWidth > 0;
    }, [id, prefix]);
}

test('shaking maps show in the card and the enlarged dialog; the hint follows the active event', async () => {
    await withPage(browser, 'shakemaps', async (page, pageErrors) => {
        await page.goto(viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => window.viewerRuntime);
        assert.equal(await cardHint(page), SELECT_HINT);

        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        const withMaps = events.find((option) => option.value !== bareEvent);
        await pick(page, 'event-dropdown', withMaps.label);
        await waitForImage(page, 'shake-image', 'data:image/png;base64,');
        const first = await page.locator('#shake-image').getAttribute('src');
        assert.equal(await page.locator('#shake-image-large').getAttribute('src'), first);
        assert.equal(await cardHint(page), 'none');
        await page.locator('#loading-progress').waitFor({ state: 'hidden' });
        await screenshot(page, 'shakemaps-card');

        // Another map of the list replaces both images.
        const maps = await page.evaluate(() => window.viewerRuntime.get('shake-dropdown', 'options'));
        assert.ok(maps.length >= 2, JSON.stringify(maps));
        await pick(page, 'shake-dropdown', maps[maps.length - 1].label);
        await page.waitForFunction((before) => document.getElementById('shake-image').getAttribute('src') !== before, first);
        const last = await page.locator('#shake-image').getAttribute('src');
        assert.equal(await page.locator('#shake-image-large').getAttribute('src'), last);

        await page.click('#open-shakemap-modal');
        await page.waitForFunction(() => document.getElementById('shakemap-modal').className === 'shakemap-modal');
        await waitForImage(page, 'shake-image-large', 'data:image/png;base64,');
        assert.ok(await page.locator('#shake-image-large').isVisible());
        await screenshot(page, 'shakemaps-dialog');
        await page.click('#close-shakemap-modal');

        // An event without maps: no image and a hint saying so.
        const bare = events.find((option) => option.value === bareEvent);
        await pick(page, 'event-dropdown', bare.label);
        await page.waitForFunction(() => !document.getElementById('shake-image').hasAttribute('src'));
        await page.waitForFunction((hint) => getComputedStyle(document.querySelector('.shake-body'), '::before').content === hint,
            NO_MAPS_HINT);
        assert.equal(await page.locator('#shake-image-large').getAttribute('src'), null);
        await page.locator('#loading-progress').waitFor({ state: 'hidden' });
        await screenshot(page, 'shakemaps-no-maps');
        assert.deepEqual(unexpected(pageErrors), []);
    });
});

test('the envelopes dialog shows both remote images and "Save image" downloads the shown one', async () => {
    await withPage(browser, 'envelopes', async (page, pageErrors) => {
        await page.goto(viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => window.viewerRuntime);
        await page.click('#open-envelopes');
        await page.waitForFunction(() => document.getElementById('envelopes-modal').className === 'envelopes-modal');
        const { databaseUrl } = bed;
        for (const direction of ['horizontal', 'vertical']) {
            await waitForImage(page, `${direction}-envelope-image`, `${databaseUrl}2_ShakeMap_Envelopes/`);
            assert.equal(await page.locator(`#save-${direction}-envelope`).getAttribute('href'),
                `/download-envelope/${direction}/0`);
        }
        await screenshot(page, 'envelopes-dialog');

        const source = await page.locator('#vertical-envelope-image').getAttribute('src');
        const fileName = decodeURIComponent(source.slice(source.lastIndexOf('/') + 1));
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-vertical-envelope')]);
        assert.equal(download.suggestedFilename(), fileName);
        const saved = await readFile(await download.path());
        assert.deepEqual(saved, await readFile(path.join(root, '2_ShakeMap_Envelopes', 'Vertical', fileName)));
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
