// The page's downloads in a browser (the browser entry), in headless Chromium: "Download event" and the
// envelopes' "Save image" save what the server answers under its file name, and when the route fails
// (database down, nothing cached) the dashboard stays, an in-page message names what failed and why, and
// the viewer keeps running.
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, unexpected, viewerTestbed, withPage } from './support.mjs';

let bed;

before(async () => {
    bed = await viewerTestbed('downloads-', { keepAlive: false });
});

after(async () => {
    await bed?.close();
});

test('a failing download keeps the dashboard and says why; the viewer keeps running', async () => {
    await withPage(bed.browser, 'page-downloads', async (page, pageErrors) => {
        await page.goto(bed.viewer.url, { waitUntil: 'domcontentloaded' });
        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        const event = events[0].value;
        await pick(page, 'event-dropdown', events[0].label);
        await page.waitForFunction((e) => document.getElementById('download-event-link').getAttribute('href') ===
            `/download-event/${e}`, event);

        // Online: the package arrives under the server's name.
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-event-link')]);
        assert.equal(download.suggestedFilename(), `${event}.zip`);

        // Database down and the event's folder gone from the cache: the route cannot build a package.
        await bed.database.stop();
        await rm(path.join(path.dirname(bed.executable), '.cache', 'events', event), { recursive: true, force: true });
        for (let click = 1; click <= 2; click += 1) {
            await page.click('#download-event-link');
            await page.locator('#save-notice.save-notice-error', { hasText: `${event} could not be downloaded` }).waitFor();
            assert.match(await page.locator('#save-notice').textContent(), /\(HTTP 404\)$/);
            assert.equal(page.url(), bed.viewer.url);
            assert.equal(await page.locator('#event-dropdown').count(), 1, `the dashboard is still shown after click ${click}`);
            await page.evaluate(() => { document.getElementById('save-notice').className = 'save-notice hidden'; });
        }

        // An envelope never fetched before cannot be fetched now: the route's message is shown.
        await page.click('#open-envelopes');
        await page.waitForFunction(() => document.getElementById('envelopes-modal').className === 'envelopes-modal');
        const envelope = page.locator('#save-horizontal-envelope');
        assert.ok(await envelope.getAttribute('href'), 'the database lists envelopes');
        await envelope.click();
        await page.locator('#save-notice.save-notice-error', { hasText: 'could not be downloaded' }).waitFor();
        assert.match(await page.locator('#save-notice').textContent(), /\(HTTP 5\d\d\)$/);
        assert.equal(await page.locator('#event-dropdown').count(), 1);

        // The viewer still serves its page.
        assert.equal((await fetch(bed.viewer.url)).status, 200);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
