// The "Site response" card in headless Chromium against a generated database whose events share most of
// their stations: empty with its hint before an event; after one event a station's single curve and the
// note that 3 events are needed; after three, each event's curve, the mean in its band and f0 with the
// summary; the hover naming an event; the chart's CSV export; a change of station. Screenshots of the card
// go to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

const TOO_FEW = 'at least 3 events are needed for a site estimate';
const SUMMARY = /^f0 = \d+\.\d\d Hz \(σ ln = \d+\.\d\d\) from 3 events, peak H\/V \d+\.\d$/;

let bed;

before(async () => {
    bed = await viewerTestbed('site-response-', {
        keepAlive: false,
        fixtureArgs: ['--small', '--events', '4', '--stations-min', '38', '--stations-max', '40'],
    });
});

after(async () => {
    await bed?.close();
});

const chart = (page) => page.evaluate(() => {
    const element = document.getElementById('site-response-plot');
    return { data: element.data, layout: element.layout };
});
const summary = (page) => page.textContent('#site-response-summary');
const stationLabels = (page) => page.evaluate(
    () => window.viewerRuntime.get('station-dropdown', 'options').map((option) => option.label));
const waitForTitle = (page, text) => page.waitForFunction(
    (t) => document.getElementById('site-response-plot').layout?.title?.text === t, text);

async function pickEvent(page, event) {
    await pick(page, 'event-dropdown', event.label);
    await page.waitForFunction((name) => window.viewerRuntime.get('active-event', 'data') === name, event.value);
}

test('the card draws a station across the cached events, names them, exports them and follows the station', async () => {
    await withPage(bed.browser, 'site-response', async (page, pageErrors) => {
        await page.goto(bed.viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => document.querySelector('#site-response-plot .main-svg'));
        const empty = await chart(page);
        assert.equal(empty.data.length, 0);
        assert.match(empty.layout.annotations[0].text, /^Select an event and a station/);
        assert.equal(await summary(page), '');

        // One event in the cache: the station's own curve, and the reason there is no estimate.
        const events = (await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'))).slice(0, 3);
        await pickEvent(page, events[0]);
        let shared = await stationLabels(page);
        const first = shared[0];
        await waitForTitle(page, `Site response (H/V) - ${first} - 1 event`);
        assert.equal(await summary(page), TOO_FEW);
        const single = await chart(page);
        assert.deepEqual(single.data.map((trace) => trace.name), [`${events[0].value} (this event)`]);
        assert.equal(single.layout.xaxis.type, 'log');
        assert.equal(single.layout.yaxis.type, 'log');

        // Three events: a station that recorded all three has its estimate.
        for (const event of events.slice(1)) {
            await pickEvent(page, event);
            const labels = await stationLabels(page);
            shared = shared.filter((label) => labels.includes(label));
        }
        const station = shared[0];
        assert.ok(station, 'a station recorded the three events');
        await pick(page, 'station-dropdown', station);
        await waitForTitle(page, `Site response (H/V) - ${station} - 3 events`);
        await page.waitForFunction((re) => new RegExp(re).test(
            document.getElementById('site-response-summary').textContent), SUMMARY.source);
        assert.match(await summary(page), SUMMARY);
        const full = await chart(page);
        const names = full.data.map((trace) => trace.name);
        assert.match(names[1], /^f0 = \d+\.\d\d Hz$/);
        // Oldest first: the current event (the oldest of the three) highlighted last, the two others grey.
        assert.deepEqual(names, ['f0 ± σ', names[1], 'Other events', events[0].value, 'mean − σ', 'Mean ± 1σ',
            'Mean H/V', `${events[2].value} (this event)`]);
        const greys = full.data.filter((trace) => trace.legendgroup === 'events');
        assert.equal(greys.length, 2);
        const band = full.data.find((trace) => trace.name === 'Mean ± 1σ');
        const mean = full.data.find((trace) => trace.name === 'Mean H/V');
        assert.equal(band.fill, 'tonexty');
        assert.equal(mean.y.length, 100);
        for (let j = 0; j < mean.y.length; j += 1) assert.ok(band.y[j] >= mean.y[j], `band above the mean at ${j}`);

        // The hover names the event of a grey curve: the point farthest from the other curves.
        await page.locator('#site-response-card').scrollIntoViewIfNeeded();
        const target = await page.evaluate(() => {
            const element = document.getElementById('site-response-plot');
            const { xaxis, yaxis, _size: size } = element._fullLayout;
            const box = element.getBoundingClientRect();
            const curves = element.data.filter((t) => t.legendgroup === 'events' || / \(this event/.test(t.name)
                || t.name === 'Mean H/V');
            const grey = curves[0];
            const pixel = (trace, j) => ({ x: box.left + size.l + xaxis.l2p(Math.log10(trace.x[j])),
                y: box.top + size.t + yaxis.l2p(Math.log10(trace.y[j])) });
            let best = null;
            for (let j = 5; j < grey.x.length - 5; j += 1) {
                if (!(grey.y[j] > 0)) continue;
                const p = pixel(grey, j);
                const gap = Math.min(...curves.filter((t) => t !== grey && t.y[j] > 0)
                    .map((t) => Math.abs(pixel(t, j).y - p.y)));
                if (!best || gap > best.gap) best = { gap, ...p };
            }
            return { ...best, event: grey.hovertemplate.split('<br>')[0] };
        });
        assert.ok(events.some((event) => event.value === target.event));
        await page.mouse.move(target.x, target.y);
        await page.waitForFunction((name) => (document.querySelector('#site-response-plot .hoverlayer')?.textContent || '')
            .includes(name), target.event);

        const folder = path.join(runtimeDir(), 'test-artifacts');
        await mkdir(folder, { recursive: true });
        await page.locator('#site-response-card').screenshot({ path: path.join(folder, 'site-response-card.png') });

        // The chart's CSV: frequencies, the mean and its band, one column per event, oldest first.
        await page.evaluate(() => {
            window.savedFiles = [];
            window.saveDataUrl = (name, url) => window.savedFiles.push({ name, url });
        });
        await page.click('#site-response-plot .modebar-btn[data-title="Download data as CSV"]');
        await page.waitForFunction(() => window.savedFiles.length === 1);
        const file = (await page.evaluate(() => window.savedFiles))[0];
        assert.equal(file.name, `${station}_site_response_hv.csv`);
        const lines = Buffer.from(file.url.split(',')[1], 'base64').toString('utf8').trimEnd().split('\n');
        const ids = events.map((event) => event.value).sort();
        assert.equal(lines[0], ['f (Hz)', 'mean H/V', 'mean H/V -1 sigma', 'mean H/V +1 sigma',
            ...ids.map((id) => `H/V ${id}`)].join(','));
        assert.equal(lines.length, 101);
        const row = lines[50].split(',').map(Number);
        assert.equal(row.length, 7);
        // The chart draws six significant digits; the CSV keeps every one.
        assert.ok(Math.abs(row[1] - mean.y[49]) <= 5e-6 * mean.y[49], `${row[1]} vs ${mean.y[49]}`);
        assert.ok(lines[50].split(',')[1].length > 8, lines[50]);

        // Another station: the card follows the station list.
        const other = shared.find((label) => label !== station);
        await pick(page, 'station-dropdown', other);
        await waitForTitle(page, `Site response (H/V) - ${other} - 3 events`);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
