// The "Ground-motion model" card in headless Chromium against a generated database: empty with its
// hint before an event, one marker per station over the model's median and band after a pick, the
// curve moving with the measure and the site class, a click on a marker selecting that station, and
// the chart's CSV export. A screenshot goes to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

let bed;
let viewer;
let browser;

before(async () => {
    bed = await viewerTestbed('gmm-card-', { keepAlive: false });
    ({ viewer, browser } = bed);
});

after(async () => {
    await bed?.close();
});

function chart(page) {
    return page.evaluate(() => {
        const element = document.getElementById('gmm-plot');
        return { data: element.data, layout: element.layout };
    });
}

const waitForTitle = (page, text) => page.waitForFunction(
    (t) => document.getElementById('gmm-plot').layout?.title?.text?.endsWith(t), text);

const tableRows = (page) => page.evaluate(() => [...document.querySelectorAll('#gmm-residual-table tbody tr')]
    .map((row) => ({ station: Number(row.dataset.station), selected: row.classList.contains('selected'),
        cells: [...row.children].map((cell) => cell.textContent) })));

const stationValue = (page) => page.evaluate(() => window.viewerRuntime.get('station-dropdown', 'value'));

test('the card compares every station with the model and follows measure, site class and clicks', async () => {
    await withPage(browser, 'gmm-card', async (page, pageErrors) => {
        await page.goto(viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => document.querySelector('#gmm-plot .main-svg'));

        // Before an event: no points, the grey hint, no texts and no table; the controls at PGA and A.
        const empty = await chart(page);
        assert.equal(empty.data.length, 0);
        assert.match(empty.layout.annotations[0].text, /^Select an event/);
        assert.equal(await page.locator('#gmm-residual-table table').count(), 0);
        assert.equal(await page.textContent('#gmm-summary'), '');
        for (const [id, value] of [['gmm-measure', 'pga'], ['gmm-site-class', 'A']]) {
            assert.equal(await page.evaluate((i) => window.viewerRuntime.get(i, 'value'), id), value);
        }

        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        await pick(page, 'event-dropdown', events[0].label);
        await page.waitForFunction(() => document.getElementById('gmm-plot').data?.length === 5);
        const stations = await page.evaluate(() => window.viewerRuntime.get('station-dropdown', 'options'));

        // One marker and one table row per station; the band around the median; the texts.
        const pga = await chart(page);
        const [lower, band, median, markers, selected] = pga.data;
        assert.equal(band.fill, 'tonexty');
        assert.deepEqual([...markers.text].sort(), stations.map((s) => s.label).sort());
        assert.equal(pga.layout.xaxis.type, 'log');
        assert.equal(pga.layout.yaxis.title.text, 'PGA (g)');
        const bandRatio = band.y[0] / median.y[0];
        assert.ok(Math.abs(bandRatio - 10 ** 0.3921) < 1e-9, `band ×/÷ 10^σ: ${bandRatio}`);
        assert.ok(Math.abs(median.y[0] / lower.y[0] - bandRatio) < 1e-9);
        assert.equal(selected.x.length, 1);
        assert.equal(selected.customdata[0][0], await stationValue(page));
        await page.waitForFunction((n) => document.querySelectorAll('#gmm-residual-table tbody tr').length === n,
            stations.length);
        assert.match(await page.textContent('#gmm-residual-table tfoot'), /^Event mean/);
        assert.match(await page.textContent('#gmm-summary'),
            /duration magnitude [\d.]+ is used as the model's magnitude\. Depth [\d.]+ km: (shallow|deep) form/);

        // The site class moves the median by the model's sC term, the measure changes curve and unit.
        await pick(page, 'gmm-site-class', 'C/D');
        await waitForTitle(page, 'site C/D');
        const soft = await chart(page);
        assert.ok(Math.abs(soft.data[2].y[0] / median.y[0] - 10 ** 0.3382) < 1e-9);
        assert.deepEqual(soft.data[3].y, markers.y, 'the observations stay');
        await pick(page, 'gmm-measure', 'PGV');
        await waitForTitle(page, 'PGV - site C/D');
        const pgv = await chart(page);
        assert.equal(pgv.layout.yaxis.title.text, 'PGV (cm/s)');
        assert.notDeepEqual(pgv.data[2].y, soft.data[2].y);
        await pick(page, 'gmm-measure', 'Sa(1 s)');
        await waitForTitle(page, 'Sa(1 s) - site C/D');
        assert.equal((await chart(page)).layout.yaxis.title.text, 'Sa(1 s) (g)');

        // A click on another station's marker selects it, in the station list, the chart and the table.
        const before = await stationValue(page);
        const target = await page.evaluate((current) => {
            const element = document.getElementById('gmm-plot');
            const trace = element.data[3];
            const { xaxis, yaxis, _size: size } = element._fullLayout;
            const box = element.getBoundingClientRect();
            const points = trace.x.map((x, k) => ({
                station: trace.customdata[k][0],
                px: box.left + size.l + xaxis.d2p(x),
                py: box.top + size.t + yaxis.d2p(trace.y[k]),
            }));
            // The station farthest from its nearest neighbour on screen, so the click cannot hit another.
            const gap = (p) => Math.min(...points.filter((q) => q !== p).map((q) => Math.hypot(p.px - q.px, p.py - q.py)));
            return points.filter((p) => p.station !== current).sort((a, b) => gap(b) - gap(a))[0];
        }, before);
        await page.mouse.click(target.px, target.py);
        await page.waitForFunction((s) => window.viewerRuntime.get('station-dropdown', 'value') === s, target.station);
        await page.waitForFunction((s) => document.getElementById('gmm-plot').data[4].customdata?.[0]?.[0] === s,
            target.station);
        await page.waitForFunction((s) => document.querySelector('#gmm-residual-table tr.selected')?.dataset.station
            === String(s), target.station);
        const rows = await tableRows(page);
        assert.deepEqual(rows.filter((row) => row.selected).map((row) => row.station), [target.station]);
        const folder = path.join(runtimeDir(), 'test-artifacts');
        await mkdir(folder, { recursive: true });
        await page.locator('#gmm-card').screenshot({ path: path.join(folder, 'gmm-card.png') });

        // The chart's CSV: the model's settings, one line per station with its residuals, the curve.
        await page.evaluate(() => {
            window.savedFiles = [];
            window.saveDataUrl = (name, url) => window.savedFiles.push({ name, url });
        });
        await page.click('#gmm-plot .modebar-btn[data-title="Download data as CSV"]');
        await page.waitForFunction(() => window.savedFiles.length === 1);
        const file = (await page.evaluate(() => window.savedFiles))[0];
        assert.equal(file.name, `${events[0].value}_gmm_sa-1_site_CD.csv`);
        const [head, data] = file.url.split(',');
        assert.equal(head, 'data:text/csv;base64');
        const blocks = Buffer.from(data, 'base64').toString('utf8').trimEnd().split('\n\n');
        assert.equal(blocks.length, 3);
        assert.match(blocks[0], /^model,Lanzano & Luzi \(2020\)/);
        assert.match(blocks[0], /\nsite class,C\/D\n/);
        const stationLines = blocks[1].split('\n');
        assert.match(stationLines[0], /^station,hypocentral distance \(km\),observed Sa\(1 s\) \(g\)/);
        assert.equal(stationLines.filter((line) => !/^(station|event mean),/.test(line)).length, rows.length);
        assert.match(blocks[2], /^hypocentral distance \(km\),median Sa\(1 s\) \(g\)/);

        // The chart's picture is of the whole event: named after the event and the measure, not a station.
        await page.click('#gmm-plot .modebar-btn[data-title="Download plot as a PNG with logos"]');
        await page.waitForFunction(() => window.savedFiles.length === 2);
        const picture = (await page.evaluate(() => window.savedFiles))[1];
        assert.equal(picture.name, `${events[0].value}_gmm_sa-1_site_CD.png`);
        assert.match(picture.url, /^data:image\/png;base64,/);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
