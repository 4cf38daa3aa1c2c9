// A band-pass kept across stations and events, in headless Chromium against a generated database with
// 200 Hz and 100 Hz stations: a corner counts once its entry is complete (Enter or leaving the field), the
// filter in force is named beside the controls and on every chart, note and CSV of a processed station, a
// kept filter that does not suit the next station's sampling leaves that station drawn as published with a
// message (never a figure of the former station, never a failing binding), and the parameter table fits
// its card at both window sizes users have. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

const RECORDS_FOLDER = '3_Records';
const SIZES = [{ width: 1500, height: 1000 }, { width: 1280, height: 720 }];

let bed;

before(async () => {
    bed = await viewerTestbed('processing-');
});

after(async () => {
    await bed?.close();
});

// Sampling interval of every station of every event, from the comment line of its record file.
async function samplingIntervals(root) {
    const intervals = new Map();  // event → Map(station → dt)
    for (const event of await readdir(path.join(root, RECORDS_FOLDER))) {
        const folder = path.join(root, RECORDS_FOLDER, event, 'Stations');
        const stations = new Map();
        for (const file of await readdir(folder).catch(() => [])) {
            if (!/\.txt$/i.test(file) || /_SA\.txt$/.test(file)) continue;
            const text = await readFile(path.join(folder, file), 'utf8');
            const found = /sampling interval ([0-9.e-]+) s/.exec(text.slice(0, 400));
            if (found) stations.set(file.replace(/\.txt$/i, ''), Number(found[1]));
        }
        intervals.set(event, stations);
    }
    return intervals;
}

async function screenshot(page, name) {
    const folder = path.join(runtimeDir(), 'test-artifacts');
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const value = (page, id, property = 'value') =>
    page.evaluate(([i, p]) => window.viewerRuntime.get(i, p), [id, property]);
const layout = (page, id) => page.evaluate((i) => document.getElementById(i).layout, id);

// Types `entry` into a corner field key by key, then completes it with `key` (Enter or Tab).
async function typeCorner(page, id, entry, key = 'Enter') {
    await page.click(`#${id}`);
    await page.keyboard.press('Control+A');
    await page.keyboard.type(entry, { delay: 30 });
    await page.keyboard.press(key);
}

async function waitForInForce(page, expected) {
    await page.waitForFunction((t) => document.getElementById('processing-in-force').textContent === t, expected);
}

// Every chart of the selected station drawn from its record, once each is of `station`.
async function waitForStation(page, station) {
    await page.waitForFunction((s) => ['record-ew', 'record-ns', 'record-ud', 'fourier-plot']
        .every((id) => (document.getElementById(id).layout?.title?.text || '').includes(s)) &&
        document.getElementById('spectra-plot').data?.[0]?.name?.startsWith(`${s} - `), station);
}

async function stationOptions(page) {
    return (await value(page, 'station-dropdown', 'options')).map((option) => option.label);
}

for (const viewport of SIZES) test(`a kept band-pass is checked against each station, applied only when complete, and named everywhere (${viewport.width}×${viewport.height})`, async () => {
    const intervals = await samplingIntervals(bed.root);
    const size = `${viewport.width}x${viewport.height}`;
    await withPage(bed.browser, `processing-journey-${size}`, async (page, pageErrors) => {
        await page.goto(bed.viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => document.querySelector('#spectra-plot .main-svg'));
        await page.evaluate(() => {
            window.bindingErrors = [];
            window.cornerChanges = [];
            window.stationTexts = 0;
            document.addEventListener('viewer:binding-error', (event) => window.bindingErrors.push(event.detail));
            document.addEventListener('viewer:update', (event) => {
                if (event.detail.id === 'station-info') window.stationTexts += 1;
            });
            document.addEventListener('viewer:property-change', (event) => {
                if (event.detail.id === 'bandpass-high') window.cornerChanges.push(event.detail.value);
            });
        });

        // An event with a 200 Hz station, and another whose first station is sampled at 100 Hz.
        const events = (await value(page, 'event-dropdown', 'options')).map((option) => option.value);
        const stationsOf = new Map();
        const firstStationText = new Map();
        for (const event of events) {
            await page.evaluate(() => { window.stationTexts = 0; });
            await pick(page, 'event-dropdown', event);
            await page.waitForFunction((e) => window.viewerRuntime.get('active-event', 'data') === e, event);
            await page.waitForFunction(() => window.stationTexts > 0);
            stationsOf.set(event, await stationOptions(page));
            await waitForStation(page, stationsOf.get(event)[0]);
            firstStationText.set(event, await text(page, 'station-info'));
        }
        let fast;
        let slow;
        for (const event of events) {
            const dt = (station) => intervals.get(event)?.get(station);
            const fastStation = stationsOf.get(event).find((station) => dt(station) === 0.005);
            if (fastStation && !fast) fast = { event, station: fastStation };
            if (dt(stationsOf.get(event)[0]) === 0.01) slow = { event, station: stationsOf.get(event)[0] };
        }
        if (slow && fast && slow.event === fast.event) {
            const other = events.find((event) => event !== slow.event &&
                stationsOf.get(event).some((station) => intervals.get(event)?.get(station) === 0.005));
            fast = other && { event: other, station: stationsOf.get(other).find((s) => intervals.get(other).get(s) === 0.005) };
        }
        assert.ok(fast && slow && fast.event !== slow.event, 'the database has a 200 Hz station and a 100 Hz first station elsewhere');

        await pick(page, 'event-dropdown', fast.event);
        await page.waitForFunction((e) => window.viewerRuntime.get('active-event', 'data') === e, fast.event);
        await pick(page, 'station-dropdown', fast.station);
        await waitForStation(page, fast.station);
        const publishedPga = await text(page, 'gm-pga-ew');

        // The band-pass at its defaults, named beside the controls and under every chart's title.
        await pick(page, 'processing-mode', 'Band-pass');
        await waitForInForce(page, 'In force: band-pass 0.1–25 Hz, order 4 each way');
        await page.waitForFunction(() => document.getElementById('record-ew').layout?.title?.subtitle?.text ===
            'band-pass 0.1–25 Hz, order 4 each way');
        for (const id of ['record-ew', 'record-ns', 'record-ud', 'spectra-plot', 'husid-plot', 'fourier-plot']) {
            await page.waitForFunction((i) => document.getElementById(i).layout?.title?.subtitle?.text ===
                'band-pass 0.1–25 Hz, order 4 each way', id);
        }
        assert.match(await text(page, 'ground-motion-note'), /^Computed from the acceleration after a band-pass 0\.1–25 Hz, order 4 each way: /);
        assert.notEqual(await text(page, 'gm-pga-ew'), publishedPga);

        // The spectra title and its processing line stay inside the chart, clear of the toolbar.
        const spectraTitle = await page.evaluate(() => {
            const chart = document.getElementById('spectra-plot').getBoundingClientRect();
            const box = (selector) => document.querySelector(`#spectra-plot ${selector}`)?.getBoundingClientRect();
            const title = box('.g-gtitle .gtitle');
            const subtitle = box('.g-gtitle .gtitle-subtitle');
            const toolbar = box('.modebar');
            return { chartRight: chart.right, title: title?.right, subtitle: subtitle?.right,
                subtitleTop: subtitle?.top, toolbarLeft: toolbar?.left, toolbarBottom: toolbar?.bottom };
        });
        assert.ok(spectraTitle.subtitle <= spectraTitle.chartRight, JSON.stringify(spectraTitle));
        assert.ok(spectraTitle.title <= spectraTitle.chartRight, JSON.stringify(spectraTitle));
        assert.ok(spectraTitle.subtitle <= spectraTitle.toolbarLeft || spectraTitle.subtitleTop >= spectraTitle.toolbarBottom,
            `the processing line is under the toolbar: ${JSON.stringify(spectraTitle)}`);

        // A corner counts once its entry is complete: "95" is never applied as 9 on the way.
        await typeCorner(page, 'bandpass-high', '80');
        await waitForInForce(page, 'In force: band-pass 0.1–80 Hz, order 4 each way');
        await typeCorner(page, 'bandpass-high', '95');
        await page.waitForFunction(() => document.getElementById('processing-message').textContent !== '');
        assert.equal(await text(page, 'processing-message'),
            'The high corner must be at most 0.9 × Nyquist (90 Hz for this station).');
        assert.deepEqual(await page.evaluate(() => window.cornerChanges), [80, 95]);
        assert.deepEqual(await value(page, 'processing', 'data'), { low_hz: 0.1, high_hz: 80, order: 4 });
        assert.equal(await text(page, 'processing-in-force'), 'In force: band-pass 0.1–80 Hz, order 4 each way');
        await typeCorner(page, 'bandpass-high', '80', 'Tab');
        await page.waitForFunction(() => document.getElementById('processing-message').textContent === '');
        await page.locator('#processing-control').scrollIntoViewIfNeeded();
        await screenshot(page, `processing-band-pass-${size}`);

        // The next event's first station is sampled at 100 Hz: drawn as published, and said so.
        await pick(page, 'event-dropdown', slow.event);
        await waitForStation(page, slow.station);
        await page.waitForFunction(() => document.getElementById('processing-message').textContent !== '');
        assert.equal(await text(page, 'processing-message'),
            `band-pass 0.1–80 Hz cannot be applied to ${slow.station} (Nyquist 50 Hz): shown as published`);
        assert.equal(await text(page, 'processing-in-force'), 'In force: as published');
        await page.waitForFunction(() => document.getElementById('ground-motion-note').textContent.startsWith('Computed from the stored acceleration'));
        assert.equal((await layout(page, 'record-ew')).title.subtitle, undefined);
        assert.equal((await layout(page, 'spectra-plot')).title.text, 'Elastic acceleration spectra');
        await page.waitForFunction((t) => document.getElementById('station-info').textContent === t,
            firstStationText.get(slow.event));
        await page.locator('#processing-control').scrollIntoViewIfNeeded();
        await screenshot(page, `processing-refused-${size}`);

        // Later picks follow, and the exports are of the station as drawn.
        const slowStations = stationsOf.get(slow.event);
        await pick(page, 'station-dropdown', slowStations[1]);
        await waitForStation(page, slowStations[1]);
        await page.evaluate(() => {
            window.savedFiles = [];
            window.saveDataUrl = (name, url) => window.savedFiles.push({ name, url });
        });
        const saved = async (count) => {
            await page.waitForFunction((n) => window.savedFiles.length === n, count);
            const file = (await page.evaluate(() => window.savedFiles)).at(-1);
            const lines = Buffer.from(file.url.split(',')[1], 'base64').toString('utf8').trimEnd().split('\n');
            return { name: file.name, header: lines[0] };
        };
        const slowProcessed = intervals.get(slow.event).get(slowStations[1]) === 0.005;
        await page.click('#export-parameters');
        const parameters = await saved(1);
        assert.equal(parameters.header, slowProcessed
            ? 'parameter,"EW after band-pass 0.1–80 Hz, order 4 each way","NS after band-pass 0.1–80 Hz, order 4 each way",' +
              '"UD after band-pass 0.1–80 Hz, order 4 each way","RotD50 after band-pass 0.1–80 Hz, order 4 each way",' +
              '"RotD100 after band-pass 0.1–80 Hz, order 4 each way"'
            : 'parameter,EW,NS,UD,RotD50,RotD100');

        // Back at the 200 Hz station the kept band-pass applies again, and every CSV names it.
        await pick(page, 'event-dropdown', fast.event);
        await page.waitForFunction((e) => window.viewerRuntime.get('active-event', 'data') === e, fast.event);
        await pick(page, 'station-dropdown', fast.station);
        await waitForStation(page, fast.station);
        await waitForInForce(page, 'In force: band-pass 0.1–80 Hz, order 4 each way');
        await page.waitForFunction(() => document.getElementById('processing-message').textContent === '');
        await page.waitForFunction(() => document.getElementById('record-ew').layout?.title?.subtitle?.text ===
            'band-pass 0.1–80 Hz, order 4 each way');
        for (const id of ['spectra-plot', 'husid-plot', 'record-ud', 'fourier-plot']) {
            await page.waitForFunction((i) => document.getElementById(i).layout?.title?.subtitle?.text ===
                'band-pass 0.1–80 Hz, order 4 each way', id);
        }
        await page.locator('#spectra-plot').scrollIntoViewIfNeeded();
        await screenshot(page, `processing-charts-${size}`);
        await page.click('#record-ew .modebar-btn[data-title="Download data as CSV"]');
        assert.equal((await saved(2)).header, 't (s),"EW acceleration (g) after band-pass 0.1–80 Hz, order 4 each way",' +
            '"NS acceleration (g) after band-pass 0.1–80 Hz, order 4 each way","UD acceleration (g) after band-pass 0.1–80 Hz, order 4 each way"');
        await page.click('#fourier-plot .modebar-btn[data-title="Download data as CSV"]');
        assert.match((await saved(3)).header, /^f \(Hz\),"EW FAS \(g·s\) after band-pass 0\.1–80 Hz, order 4 each way"/);
        await page.click('#spectra-plot .modebar-btn[data-title="Download data as CSV"]');
        assert.match((await saved(4)).header, /^T \(s\),"EW pseudo-spectral acceleration 5 % computed \(g\) after band-pass 0\.1–80 Hz, order 4 each way"/);

        assert.deepEqual(await page.evaluate(() => window.bindingErrors), []);
        assert.deepEqual(unexpected(pageErrors), []);
    }, { viewport });
});

// Numbers of four significant digits of a small event are wide: the table may scroll inside its card, but
// nothing of it is drawn over the cards beside it.
test('the parameter table stays inside its card at 1500×1000 and 1280×720', async () => {
    for (const viewport of SIZES) {
        await withPage(bed.browser, `processing-table-${viewport.width}`, async (page) => {
            await page.goto(bed.viewer.url, { waitUntil: 'domcontentloaded' });
            const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
            await pick(page, 'event-dropdown', events[0].label);
            await page.waitForFunction(() => document.getElementById('gm-pga-rotd100').textContent !== '—');
            const fit = await page.evaluate(() => {
                const card = document.querySelector('.station-section').getBoundingClientRect();
                const holder = document.getElementById('ground-motion');
                const cells = [...document.querySelectorAll('#ground-motion-table th, #ground-motion-table td')];
                const right = Math.max(...cells.map((c) => c.getBoundingClientRect().right));
                const scrolls = ['auto', 'scroll'].includes(getComputedStyle(holder).overflowX);
                // What lies beyond the holder's edge is drawn only when the holder does not clip it.
                const drawnTo = scrolls ? Math.min(right, holder.getBoundingClientRect().right) : right;
                return { cardRight: card.right, drawnTo, right, scrollable: holder.scrollWidth > holder.clientWidth };
            });
            assert.ok(fit.drawnTo <= fit.cardRight, `${viewport.width}: ${JSON.stringify(fit)}`);
            await page.locator('#ground-motion-table').scrollIntoViewIfNeeded();
            await screenshot(page, `processing-table-${viewport.width}x${viewport.height}`);
        }, { viewport });
    }
});
