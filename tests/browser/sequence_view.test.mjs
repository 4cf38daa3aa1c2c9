// The "Sequence" view in headless Chromium against a generated database with an event that the catalogue
// does not hold yet: the tab beside the event's view, every event on the three charts, the minimum
// magnitude and the time window (date inputs and a drag on the timeline) filtering the charts and the
// event list together, "Reset", a click on an event selecting it as the event list does, and, with the
// database gone, the cached events from the cached workbook. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { runtimeDir, startViewer, unexpected, viewerTestbed, withPage } from './support.mjs';

let bed;
let clicked;

before(async () => {
    bed = await viewerTestbed('sequence-view-', { fixtureArgs: ['--small', '--events', '6', '--awkward'] });
});

after(async () => {
    await bed?.close();
});

async function screenshot(page, name) {
    const folder = path.join(runtimeDir(), 'test-artifacts');
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

const figure = (page, id) => page.evaluate((i) => {
    const element = document.getElementById(i);
    return { data: element.data, layout: element.layout };
}, id);
const text = (page, selector) => page.locator(selector).textContent();
const options = (page) => page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options').map((o) => o.value));
const visible = (page, selector) => page.locator(selector).isVisible();

async function waitForCount(page, count) {
    await page.waitForFunction((c) => document.getElementById('sequence-count').textContent === c, count);
}

async function setInput(page, id, value) {
    await page.fill(`#${id}`, value);
    await page.dispatchEvent(`#${id}`, 'change');
}

// Where a point of trace `trace` of chart `id` is on the screen.
const pointsOnScreen = (page, id, trace) => page.evaluate(([i, t]) => {
    const element = document.getElementById(i);
    const data = element.data[t];
    const { xaxis, yaxis, _size: size } = element._fullLayout;
    const box = element.getBoundingClientRect();
    return data.x.map((x, k) => ({
        name: data.customdata[k],
        px: box.left + size.l + xaxis.d2p(x),
        py: box.top + size.t + yaxis.d2p(data.y[k]),
    }));
}, [id, trace]);

test('every event on the charts, filtered with the event list, and a click that selects', async () => {
    await withPage(bed.browser, 'sequence-view', async (page, pageErrors) => {
        await page.setViewportSize({ width: 1500, height: 1000 });
        await page.goto(bed.viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => document.getElementById('sequence-magnitude').data?.[0]?.y?.length > 0);
        const listed = await options(page);

        // The event's view first, its cards where they were; the sequence behind its tab.
        assert.ok(await visible(page, '.plot-layout'));
        assert.ok(!(await visible(page, '#sequence-view')));
        assert.equal(await text(page, '#view-tab-sequence'), 'Sequence');
        await page.click('#view-tab-sequence');
        assert.ok(await visible(page, '#sequence-view'));
        assert.ok(!(await visible(page, '.plot-layout')));
        await page.waitForFunction(() => document.querySelector('#sequence-magnitude .main-svg'));
        assert.match(await text(page, '.sequence-note'), /largest events with records, not every earthquake/);
        assert.equal(await text(page, '#sequence-source'), '');

        // One marker per event: on the map and the magnitude chart the catalogued ones, along the bottom
        // the one the catalogue does not hold yet; the cumulative count ends at every event.
        const magnitude = await figure(page, 'sequence-magnitude');
        const [cumulative, , events, pending] = magnitude.data;
        const catalogued = events.customdata;
        assert.equal(pending.customdata.length, 1);
        assert.match(pending.hovertext[0], /not in the catalogue yet/);
        assert.deepEqual([...catalogued, ...pending.customdata].sort(), [...listed].sort());
        assert.equal(cumulative.y[cumulative.y.length - 1], listed.length);
        const map = await figure(page, 'sequence-map');
        assert.deepEqual([...map.data[2].customdata].sort(), [...catalogued].sort());
        assert.equal(map.layout.map.style.layers.length, 1, 'the page\'s inline base layer');
        const depthRange = await page.evaluate(() => document.getElementById('sequence-depth')._fullLayout.yaxis.range);
        assert.ok(depthRange[0] > depthRange[1], `depth grows downwards: ${depthRange}`);
        await waitForCount(page, `${listed.length} events · 1 not in the catalogue yet`);
        await screenshot(page, 'sequence-view-1500x1000');

        // A minimum magnitude narrows the charts and the event list together; "Reset" brings all back.
        const sorted = [...events.y].sort((a, b) => a - b);
        const threshold = sorted[Math.floor(sorted.length / 2)];
        const strong = catalogued.filter((_, k) => events.y[k] >= threshold);
        await setInput(page, 'sequence-min-magnitude', String(threshold));
        await waitForCount(page, `${strong.length} of ${listed.length} events`);
        assert.deepEqual([...(await figure(page, 'sequence-magnitude')).data[2].customdata].sort(), [...strong].sort());
        assert.deepEqual([...(await options(page))].sort(), [...strong].sort());
        await page.click('#sequence-reset');
        await waitForCount(page, `${listed.length} events · 1 not in the catalogue yet`);
        assert.deepEqual(await options(page), listed);
        assert.equal(await page.inputValue('#sequence-min-magnitude'), '');

        // Two dates: both days included.
        const days = [...listed].map((name) => name.slice(0, 10)).sort();
        const [since, until] = [days[1], days[days.length - 2]];
        const inside = listed.filter((name) => name.slice(0, 10) >= since && name.slice(0, 10) <= until);
        await setInput(page, 'sequence-since', since);
        await setInput(page, 'sequence-until', until);
        await page.waitForFunction((n) => window.viewerRuntime.get('event-dropdown', 'options').length === n,
            inside.length);
        assert.deepEqual([...(await options(page))].sort(), [...inside].sort());
        await page.click('#sequence-reset');
        await page.waitForFunction((n) => window.viewerRuntime.get('event-dropdown', 'options').length === n,
            listed.length);

        // A drag along the timeline sets the window's dates and filters.
        const box = await page.evaluate(() => {
            const element = document.getElementById('sequence-magnitude');
            const { _size: size } = element._fullLayout;
            const rect = element.getBoundingClientRect();
            return { left: rect.left + size.l, top: rect.top + size.t, width: size.w, height: size.h };
        });
        const y = box.top + box.height / 2;
        await page.mouse.move(box.left + box.width * 0.02, y);
        await page.mouse.down();
        await page.mouse.move(box.left + box.width * 0.3, y, { steps: 8 });
        await page.mouse.move(box.left + box.width * 0.55, y, { steps: 8 });
        await page.mouse.up();
        await page.waitForFunction(() => document.getElementById('sequence-since').value !== '' &&
            document.getElementById('sequence-until').value !== '');
        await page.waitForFunction((n) => window.viewerRuntime.get('event-dropdown', 'options').length < n,
            listed.length);
        const dragged = await page.evaluate(() => [document.getElementById('sequence-since').value,
            document.getElementById('sequence-until').value]);
        for (const name of await options(page)) {
            assert.ok(name.slice(0, 10) >= dragged[0] && name.slice(0, 10) <= dragged[1], `${name} in ${dragged}`);
        }
        await page.click('#sequence-reset');
        await waitForCount(page, `${listed.length} events · 1 not in the catalogue yet`);
        await page.waitForFunction(() => document.getElementById('sequence-magnitude').layout.xaxis.autorange !== false);

        // A click on an event selects it as a pick in the event list does, the overlay and all, and
        // brings the event's view forward.
        await page.evaluate(() => {
            window.overlayOpened = false;
            const overlay = document.getElementById('loading-progress');
            new MutationObserver(() => {
                if (!overlay.classList.contains('hidden')) window.overlayOpened = true;
            }).observe(overlay, { attributes: true });
        });
        const points = await pointsOnScreen(page, 'sequence-magnitude', 2);
        const gap = (p) => Math.min(...points.filter((q) => q !== p).map((q) => Math.hypot(p.px - q.px, p.py - q.py)));
        const target = [...points].sort((a, b) => gap(b) - gap(a))[0];
        await page.mouse.click(target.px, target.py);
        clicked = target.name;
        await page.waitForFunction((name) => window.viewerRuntime.get('event-dropdown', 'value') === name, clicked);
        assert.ok(await visible(page, '.plot-layout'));
        assert.ok(!(await visible(page, '#sequence-view')));
        await page.locator('#status-bar', { hasText: `event loaded automatically from Velmora: ${clicked}` }).waitFor();
        assert.ok(await page.evaluate(() => window.overlayOpened), 'the progress overlay opened');
        await page.waitForFunction(() => document.getElementById('loading-progress').classList.contains('hidden'));

        // Back in the sequence: the event is highlighted and now outlined as cached.
        await page.click('#view-tab-sequence');
        await page.waitForFunction((name) => {
            const data = document.getElementById('sequence-magnitude').data;
            const k = data[2].customdata.indexOf(name);
            return data[1].x.length === 1 && data[2].marker.line.width[k] === 2;
        }, clicked);
        const hover = (await figure(page, 'sequence-map')).data[2];
        assert.match(hover.hovertext[hover.customdata.indexOf(clicked)], /<br>cached$/);
        await page.setViewportSize({ width: 1280, height: 720 });
        await page.waitForTimeout(300);
        await screenshot(page, 'sequence-view-1280x720');
        await page.click('#view-tab-event');
        await page.waitForTimeout(300);
        await screenshot(page, 'sequence-event-view-1280x720');
        assert.deepEqual(unexpected(pageErrors), []);
    });
});

test('offline: the cached events from the cached workbook, and the view says so', async () => {
    assert.ok(clicked, 'the first test cached an event');
    await bed.database.stop();
    const offline = await startViewer(bed.executable, bed.databaseUrl);
    try {
        await withPage(bed.browser, 'sequence-view-offline', async (page) => {
            await page.goto(offline.url, { waitUntil: 'domcontentloaded' });
            await page.click('#view-tab-sequence');
            await page.locator('#sequence-source', { hasText: 'Offline mode' }).waitFor();
            const magnitude = await figure(page, 'sequence-magnitude');
            assert.deepEqual(magnitude.data[2].customdata, [clicked]);
            assert.deepEqual(magnitude.data[3].customdata, []);
            assert.deepEqual((await figure(page, 'sequence-map')).data[2].customdata, [clicked]);
            assert.equal(await text(page, '#sequence-count'), '1 event');
            assert.match(await text(page, '#sequence-source'), /cached events, as the catalogue workbook kept in the disk cache/);
        });
    } finally {
        await offline.stop();
    }
});
