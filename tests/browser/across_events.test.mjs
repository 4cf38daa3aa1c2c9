// The section "Across events" in headless Chromium against a generated database of seven events: closed
// until opened, the minimums' message while fewer than five events are cached, then the event and station
// terms of every cached event with the current event highlighted, a click on an event's term selecting it,
// and the CSV tables behind the charts. Screenshots at 1500×1000 and 1280×720 go to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

const EVENT_COUNT = 7;
let bed;

before(async () => {
    bed = await viewerTestbed('across-events-', {
        keepAlive: false,
        fixtureArgs: ['--events', String(EVENT_COUNT), '--stations-min', '5', '--stations-max', '8',
            '--duration-max', '12'],
    });
});

after(async () => {
    await bed?.close();
});

const figure = (page, id) => page.evaluate((i) => {
    const element = document.getElementById(i);
    return { data: element.data, layout: element.layout };
}, id);

const activeEvent = (page) => page.evaluate(() => window.viewerRuntime.get('active-event', 'data'));

async function pickEvent(page, option) {
    await pick(page, 'event-dropdown', option.label);
    await page.waitForFunction((name) => window.viewerRuntime.get('active-event', 'data') === name, option.value);
}

test('the section shows every cached event\'s terms, follows the current event and selects a clicked one',
    async () => {
        await withPage(bed.browser, 'across-events', async (page, pageErrors) => {
            await page.goto(bed.viewer.url, { waitUntil: 'domcontentloaded' });
            await page.waitForFunction(() => window.viewerRuntime?.get('event-dropdown', 'options')?.length > 0);
            const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
            assert.equal(events.length, EVENT_COUNT);

            // Closed at first; opened with three events cached, it says how many are needed and draws nothing.
            assert.equal(await page.evaluate(() => document.getElementById('across-events').open), false);
            for (const option of events.slice(0, 3)) await pickEvent(page, option);
            await page.click('#across-events > summary');
            await page.waitForFunction(() => /need 5 events/.test(document.getElementById('across-events-summary')
                .textContent));
            assert.equal(await page.textContent('#across-events-summary'),
                'Event and station terms need 5 events recorded by at least 3 stations; the cache holds 3 such ' +
                'events (3 whole events cached).');
            assert.equal(await page.locator('#across-events-charts').isVisible(), false);

            // Every event cached: the terms, the fit beside the model's values, the current event ringed.
            for (const option of events.slice(3)) await pickEvent(page, option);
            await page.waitForFunction((n) => new RegExp(`^${n} events with terms`)
                .test(document.getElementById('across-events-summary').textContent), EVENT_COUNT);
            assert.match(await page.textContent('#across-events-summary'),
                /τ = [\d.]+ \(model 0\.1892\) · φS2S = [\d.]+ \(model 0\.2624\) · φ0 = [\d.]+ \(model 0\.2215\)/);
            const current = await activeEvent(page);
            await page.waitForFunction((name) => document.getElementById('across-events-time-plot').data?.[1]
                ?.customdata?.[0]?.[0] === name, current);
            const byTime = await figure(page, 'across-events-time-plot');
            assert.equal(byTime.data[0].x.length, EVENT_COUNT);
            assert.equal(byTime.data[0].error_y.array.length, EVENT_COUNT);
            assert.equal(byTime.layout.xaxis.type, 'date');
            // Station terms sorted; highlighted: those of the current event's stations that have a term.
            const stations = await figure(page, 'across-events-station-plot');
            const within = await figure(page, 'across-events-distance-plot');
            assert.equal(within.layout.xaxis.type, 'log');
            const currentStations = new Set(within.data[1].customdata.map((d) => d[1]));
            assert.ok(currentStations.size >= 5);
            assert.ok(within.data[1].customdata.every((d) => d[0] === current));
            const shown = [...stations.data[0].x, ...stations.data[1].x];
            assert.ok(shown.length > 0);
            assert.deepEqual([...stations.data[1].x].sort(), shown.filter((s) => currentStations.has(s)).sort());

            const folder = path.join(runtimeDir(), 'test-artifacts');
            await mkdir(folder, { recursive: true });
            await page.locator('#across-events').scrollIntoViewIfNeeded();
            await page.screenshot({ path: path.join(folder, 'across-events-1500x1000.png') });
            await page.setViewportSize({ width: 1280, height: 720 });
            await page.screenshot({ path: path.join(folder, 'across-events-1280x720.png') });
            await page.setViewportSize({ width: 1500, height: 1000 });

            // A click on another event's term selects that event.
            const target = await page.evaluate((name) => {
                const element = document.getElementById('across-events-magnitude-plot');
                const trace = element.data[0];
                const { xaxis, yaxis, _size: size } = element._fullLayout;
                const box = element.getBoundingClientRect();
                const points = trace.x.map((x, k) => ({
                    event: trace.customdata[k][0],
                    px: box.left + size.l + xaxis.d2p(x),
                    py: box.top + size.t + yaxis.d2p(trace.y[k]),
                }));
                const gap = (p) => Math.min(...points.filter((q) => q !== p)
                    .map((q) => Math.hypot(p.px - q.px, p.py - q.py)));
                return points.filter((p) => p.event !== name).sort((a, b) => gap(b) - gap(a))[0];
            }, current);
            await page.mouse.click(target.px, target.py);
            await page.waitForFunction((name) => window.viewerRuntime.get('active-event', 'data') === name,
                target.event);
            await page.waitForFunction((name) => document.getElementById('across-events-time-plot').data?.[1]
                ?.customdata?.[0]?.[0] === name, target.event);

            // The charts' CSV tables: the residual table with the fit after it, and both term tables.
            const tables = await page.evaluate(async () => {
                const read = async (id) => (await fetch(document.getElementById(id).layout.meta.csv_url)).text();
                return {
                    records: await read('across-events-distance-plot'),
                    events: await read('across-events-time-plot'),
                    stations: await read('across-events-station-plot'),
                };
            });
            assert.match(tables.records, /^event,station,magnitude,hypocentral distance \(km\),observed PGA \(g\),/);
            assert.match(tables.records, /\n\nparameter,value\nc,[-\d.e]+\ntau,/);
            assert.equal(tables.events.trim().split('\n').length, EVENT_COUNT + 1);
            assert.match(tables.stations, /^station,events,dS2S,standard error\n/);

            // Another measure and site class: the charts follow.
            await pick(page, 'across-events-site', 'C/D');
            await page.waitForFunction(() => document.getElementById('across-events-time-plot').layout?.yaxis?.title
                ?.text === 'δB log10 - PGA - site C/D');
            assert.deepEqual(unexpected(pageErrors), []);
        }, { viewport: { width: 1500, height: 1000 } });
    });
