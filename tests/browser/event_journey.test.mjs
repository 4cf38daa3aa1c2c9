// Picking an event in headless Chromium: the browser entry serves the page against a generated records
// database behind python3 -m http.server. The progress overlay runs to "Event ready" and closes, the map,
// records, spectra and Husid plot are drawn with their texts, the station can be changed, and Sa is
// interpolated in the "Sa at T…" dialog. Screenshots go to the build's test-artifacts/ for review.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

const CHARTS = ['map-plot', 'record-ew', 'record-ns', 'record-ud', 'spectra-plot', 'husid-plot'];
const COMPONENTS = ['EW', 'NS', 'UD'];

let bed;
let viewer;
let browser;

// The tests open and close pages one after another: the test bed keeps the viewer alive between them.
before(async () => {
    bed = await viewerTestbed('event-journey-');
    ({ viewer, browser } = bed);
});

after(async () => {
    await bed?.close();
});

async function screenshot(page, name, { fullPage = true } = {}) {
    const folder = path.join(runtimeDir(), 'test-artifacts');
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage });
}

const text = (page, selector) => page.locator(selector).first().textContent();

async function openPage(page) {
    // The basemap tiles cannot be fetched here; the charts do not wait for them, neither does the test.
    await page.goto(viewer.url, { waitUntil: 'domcontentloaded' });
    await page.waitForFunction((ids) => ids.every((id) => document.querySelector(`#${id} .main-svg`)), CHARTS);
    // Every state the overlay passes through, as the user would have seen it.
    await page.evaluate(() => {
        window.overlayLog = [];
        const parts = ['loading-progress', 'loading-progress-stage', 'loading-progress-percent', 'loading-progress-bar']
            .map((id) => document.getElementById(id));
        const note = () => {
            const [overlay, stage, percent, bar] = parts;
            const state = { open: !overlay.classList.contains('hidden'), className: overlay.className,
                stage: stage.textContent, percent: percent.textContent, bar: bar.style.width };
            const last = window.overlayLog[window.overlayLog.length - 1];
            if (JSON.stringify(last) !== JSON.stringify(state)) window.overlayLog.push(state);
        };
        const observer = new MutationObserver(note);
        for (const part of parts) {
            observer.observe(part, { attributes: true, childList: true, characterData: true, subtree: true });
        }
    });
}

// The overlay opened, ended on "Event ready" at 100 % and closed.
async function expectOverlayRan(page) {
    await page.waitForFunction(() => {
        const log = window.overlayLog;
        return log.length > 0 && !log[log.length - 1].open && log.some((state) => state.stage === 'Event ready');
    });
    const log = await page.evaluate(() => window.overlayLog);
    assert.ok(log.some((state) => state.open && state.className === 'loading-progress'), 'the overlay opened');
    const ready = log.find((state) => state.stage === 'Event ready');
    assert.deepEqual([ready.open, ready.percent, ready.bar], [true, '100%', '100%'], JSON.stringify(log));
    assert.equal(log[log.length - 1].className, 'loading-progress hidden');
    const percents = log.filter((state) => state.open).map((state) => Number.parseInt(state.percent, 10));
    for (let i = 1; i < percents.length; i += 1) assert.ok(percents[i] >= percents[i - 1], JSON.stringify(log));
    return log;
}

function figure(page, id) {
    return page.evaluate((i) => {
        const element = document.getElementById(i);
        return { data: element.data, layout: element.layout };
    }, id);
}

test('picking an event runs the overlay and draws the dashboard; stations and Sa follow', async () => {
    await withPage(browser, 'event-journey', async (page, pageErrors) => {
        await openPage(page);
        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        const event = events[0].value;
        await pick(page, 'event-dropdown', events[0].label);
        // The overlay stays up for a moment after "Event ready", so it is still there for the picture.
        await page.locator('#loading-progress').waitFor({ state: 'visible' });
        await screenshot(page, 'event-journey-progress', { fullPage: false });
        const log = await expectOverlayRan(page);
        assert.ok(log.some((state) => state.open && state.stage !== 'Event ready'), JSON.stringify(log));

        await page.waitForFunction(() => document.getElementById('husid-plot').data?.length === 3);
        assert.equal(await text(page, '#status-bar'), `event loaded automatically from Velmora: ${event}`);
        assert.match(await text(page, '#catalogue-info'),
            /^Number of events recorded and with data available as of \d{4}-\d{2}-\d{2}: 3\n\nMaximum magnitude: /);
        assert.match(await text(page, '#event-info'), /^Data source:\n.+\nMagnitude: \d+\.\d\n/);
        assert.match(await text(page, '#station-info'), /^Epicentral distance: \d+\.\d km\nLat\/Lon: /);
        assert.equal(await page.locator('#download-event-link').getAttribute('href'), `/download-event/${event}`);

        const stations = await page.evaluate(() => window.viewerRuntime.get('station-dropdown', 'options'));
        const map = await figure(page, 'map-plot');
        assert.deepEqual(map.data.map((trace) => trace.name), ['Stations', 'Active station', 'Epicentre']);
        assert.deepEqual(map.data[0].text, stations.map((station) => station.label));
        await page.waitForFunction(() => document.querySelector('#map-plot canvas'));
        assert.equal(await page.evaluate(() => document.getElementById('map-plot')._fullLayout.map.layers[0].sourcetype),
            'image');
        for (const [k, component] of COMPONENTS.entries()) {
            const record = await figure(page, `record-${component.toLowerCase()}`);
            assert.equal(record.data[0].name, `${stations[0].label} - ${component}`);
            assert.equal(record.layout.title.text, `Acceleration time history - ${stations[0].label} - dir ${component}`);
            assert.ok(record.data[0].y.length > 100 && record.data[0].y.length <= 6003, `record ${k}`);
        }
        assert.equal((await figure(page, 'spectra-plot')).data.length, 3);
        const legend = await page.locator('#husid-plot .legendtext').allTextContents();
        assert.equal(legend.length, 3);
        legend.forEach((entry, k) => assert.match(entry, new RegExp(`^DS\\(5–95\\) ${COMPONENTS[k]} = \\d+\\.\\d\\d s$`)));
        await page.waitForTimeout(800);  // let the map settle before the picture
        await screenshot(page, 'event-journey-loaded');

        // Another station: every chart and the station text follow.
        const before = await text(page, '#station-info');
        await pick(page, 'station-dropdown', stations[1].label);
        await page.waitForFunction((name) => document.getElementById('record-ud').layout.title.text
            === `Acceleration time history - ${name} - dir UD`, stations[1].label);
        assert.notEqual(await text(page, '#station-info'), before);
        assert.equal((await figure(page, 'spectra-plot')).data[0].name, `${stations[1].label} - EW`);
        const active = (await figure(page, 'map-plot')).data[1];
        const second = map.data[0];
        assert.deepEqual([active.lat[0], active.lon[0]], [second.lat[1], second.lon[1]]);

        // Sa at T…
        await page.click('#open-interpolator');
        await page.waitForFunction(() => document.getElementById('sa-modal').className === 'sa-modal');
        await page.fill('#period-input', '0.3');
        await page.click('#interpolate-button');
        await page.waitForFunction(() => document.getElementById('interpolation-result').textContent.startsWith('Sa at T'));
        assert.match(await text(page, '#interpolation-result'),
            /^Sa at T = 0\.3 s\nEW: \d+\.\d{6} g\nNS: \d+\.\d{6} g\nUD: \d+\.\d{6} g$/);
        await screenshot(page, 'event-journey-interpolation', { fullPage: false });
        await page.fill('#period-input', '12');
        await page.click('#interpolate-button');
        await page.waitForFunction(() => document.getElementById('interpolation-result').textContent.startsWith('T must'));
        assert.equal(await text(page, '#interpolation-result'), 'T must be between 0.01 and 10 s.');
        assert.deepEqual(unexpected(pageErrors), []);
    });
});

test('picking an event held in memory still closes the overlay on "Event ready"', async () => {
    await withPage(browser, 'event-journey-memory', async (page, pageErrors) => {
        await openPage(page);
        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        for (const option of [events[1], events[0]]) {
            await page.evaluate(() => { window.overlayLog = []; });
            await pick(page, 'event-dropdown', option.label);
            await expectOverlayRan(page);
            await page.waitForFunction((id) => document.getElementById('status-bar').textContent.endsWith(id),
                option.value);
        }
        await page.waitForFunction(() => document.getElementById('husid-plot').data?.length === 3);
        assert.equal(await page.evaluate(() => window.viewerRuntime.get('active-event', 'data')), events[0].value);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
