// The engineering views in headless Chromium against a generated database: the parameter table fills
// in for the selected station, the quantity switch turns the record charts into velocity and
// displacement, the damping choice replaces the file's spectra with computed ones, and the Fourier
// chart draws log-log spectra that the smoothing control smooths; each chart's table exports as CSV.
// Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pick, runtimeDir, unexpected, viewerTestbed, withPage } from './support.mjs';

const COMPONENTS = ['EW', 'NS', 'UD'];

let bed;
let viewer;
let browser;

before(async () => {
    bed = await viewerTestbed('engineering-', { keepAlive: false });
    ({ viewer, browser } = bed);
});

after(async () => {
    await bed?.close();
});

async function screenshot(page, name) {
    const folder = path.join(runtimeDir(), 'test-artifacts');
    await mkdir(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage: true });
}

function figure(page, id) {
    return page.evaluate((i) => {
        const element = document.getElementById(i);
        return { data: element.data, layout: element.layout };
    }, id);
}

const title = (page, id) => page.evaluate((i) => document.getElementById(i).layout?.title?.text, id);

async function tableRows(page) {
    return page.evaluate(() => [...document.querySelectorAll('#ground-motion-table tbody tr')]
        .map((row) => [...row.children].map((cell) => cell.textContent)));
}

test('the controls start at the classic view and the engineering views follow station and choices', async () => {
    await withPage(browser, 'engineering', async (page, pageErrors) => {
        await page.goto(viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => document.querySelector('#fourier-plot .main-svg'));
        for (const [id, value] of [['record-quantity', 'acceleration'], ['spectra-damping', 'file'],
            ['fourier-smoothing', 'none']]) {
            assert.equal(await page.evaluate((i) => window.viewerRuntime.get(i, 'value'), id), value, id);
        }
        assert.ok((await tableRows(page)).every((row) => row.slice(1, 4).every((cell) => cell === '—')));

        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        await pick(page, 'event-dropdown', events[0].label);
        await page.waitForFunction(() => document.getElementById('fourier-plot').data?.length === 3);
        await page.waitForFunction(() => document.getElementById('gm-pga-ew').textContent !== '—');
        const stations = await page.evaluate(() => window.viewerRuntime.get('station-dropdown', 'options'));
        const station = stations[0].label;
        // The record charts come from another binding than the table: wait for them too.
        await page.waitForFunction((s) => document.getElementById('record-ew').layout?.title?.text?.includes(s), station);

        // The table: one row per parameter, numbers in every cell; its PGA matches the record chart.
        const rows = await tableRows(page);
        assert.equal(rows.length, 10);
        for (const row of rows) row.slice(1, 4).forEach((cell) => assert.match(cell, /^\d+(\.\d+)?(e-\d+)?$/, row[0]));
        const ew = await figure(page, 'record-ew');
        const recordPeak = Math.max(...ew.data[0].y.map(Math.abs));
        assert.ok(Math.abs(Number(rows[0][1]) - recordPeak) < 6e-5, `${rows[0][1]} vs ${recordPeak}`);

        // Default charts are today's: acceleration and the file's spectra.
        assert.equal(await title(page, 'record-ew'), `Acceleration time history - ${station} - dir EW`);
        assert.equal(await title(page, 'spectra-plot'), 'Elastic acceleration spectra');

        // Fourier chart: log-log, up to the Nyquist frequency; smoothing swaps in the smoothed curves.
        const fourier = await figure(page, 'fourier-plot');
        assert.equal(fourier.layout.xaxis.type, 'log');
        assert.equal(fourier.layout.yaxis.type, 'log');
        assert.deepEqual(fourier.data.map((trace) => trace.name), COMPONENTS.map((c) => `${station} - ${c}`));
        const rawPoints = fourier.data[0].x.length;
        await pick(page, 'fourier-smoothing', 'Konno');
        await page.waitForFunction(() => document.getElementById('fourier-plot').layout.title.text.includes('Konno'));
        const smoothed = await figure(page, 'fourier-plot');
        assert.equal(smoothed.data[0].x.length, 300);
        assert.equal(smoothed.data[0].x.at(-1), fourier.data[0].x.at(-1));
        assert.ok(rawPoints > 300);

        // Quantity switch: titles, units and the shared symmetric range follow.
        for (const [label, name, unit] of [['Velocity', 'Velocity', 'Vel (cm/s)'], ['Displacement', 'Displacement', 'Disp (cm)']]) {
            await pick(page, 'record-quantity', label);
            await page.waitForFunction((t) => document.getElementById('record-ud').layout.title.text === t,
                `${name} time history - ${station} - dir UD`);
            const charts = await Promise.all(['record-ew', 'record-ns', 'record-ud'].map((id) => figure(page, id)));
            for (const chart of charts) {
                assert.equal(chart.layout.yaxis.title.text, unit);
                assert.deepEqual(chart.layout.yaxis.range, charts[0].layout.yaxis.range);
                assert.equal(chart.layout.yaxis.range[0], -chart.layout.yaxis.range[1]);
            }
            const peak = Math.max(...charts.flatMap((chart) => chart.data[0].y.map(Math.abs)));
            assert.ok(Math.abs(peak - charts[0].layout.yaxis.range[1]) <= 1e-6 * peak, `${label} peak is drawn`);
        }
        const pgvRow = rows.find((row) => row[0] === 'PGV (cm/s)');
        await pick(page, 'record-quantity', 'Velocity');
        await page.waitForFunction((s) => document.getElementById('record-ew').layout.title.text.startsWith('Velocity'), station);
        const velocity = await figure(page, 'record-ew');
        assert.ok(Math.abs(Math.max(...velocity.data[0].y.map(Math.abs)) - Number(pgvRow[1])) < 0.006);

        // Damping: computed curves replace the file's; 5 % shows both and how far apart they are.
        await pick(page, 'spectra-damping', '20 %');
        await page.waitForFunction(() => document.getElementById('spectra-plot').layout.title.text.includes('20 %'));
        assert.equal((await figure(page, 'spectra-plot')).data.length, 3);
        await pick(page, 'spectra-damping', '5 % (computed)');
        await page.waitForFunction(() => document.getElementById('spectra-plot').data.length === 6);
        const five = await figure(page, 'spectra-plot');
        const difference = Number(five.layout.annotations[0].text.match(/largest difference (\d+\.\d) %/)[1]);
        assert.ok(difference < 1.0, `computed 5 % is within ${difference} % of the file's`);
        await screenshot(page, 'engineering-views');

        // CSV export: the chart toolbars and the table's button save what they show, in full.
        await page.evaluate(() => {
            window.savedFiles = [];
            window.saveDataUrl = (name, url) => window.savedFiles.push({ name, url });
        });
        const saved = async (count) => {
            await page.waitForFunction((n) => window.savedFiles.length === n, count);
            const file = (await page.evaluate(() => window.savedFiles)).at(-1);
            const [head, data] = file.url.split(',');
            assert.equal(head, 'data:text/csv;base64');
            const lines = Buffer.from(data, 'base64').toString('utf8').trimEnd().split('\n');
            return { name: file.name, header: lines[0], rows: lines.slice(1).map((line) => line.split(',')) };
        };
        const csvButton = (chart) => `#${chart} .modebar-btn[data-title="Download data as CSV"]`;
        assert.equal(await page.locator(csvButton('husid-plot')).isVisible(), false);

        await page.click(csvButton('record-ns'));
        const records = await saved(1);
        assert.match(records.name, new RegExp(`_${station}_velocity\\.csv$`));
        assert.equal(records.header, 't (s),EW velocity (cm/s),NS velocity (cm/s),UD velocity (cm/s)');
        const dt = Number(records.rows[1][0]) - Number(records.rows[0][0]);
        const lastTime = velocity.data[0].x.at(-1);
        assert.equal(records.rows.length, Math.round(lastTime / dt) + 1);
        const csvPeak = Math.max(...records.rows.map((row) => Math.abs(Number(row[1]))));
        assert.ok(Math.abs(csvPeak - Number(pgvRow[1])) <= 0.001 * csvPeak + 1e-9, `${csvPeak} vs ${pgvRow[1]}`);

        await page.click(csvButton('spectra-plot'));
        const spectra = await saved(2);
        assert.equal(spectra.header.split(',').length, 7);
        assert.equal(spectra.rows.length, five.data[0].x.length);

        await page.click(csvButton('fourier-plot'));
        const fourierCsv = await saved(3);
        assert.match(fourierCsv.header, /^f \(Hz\),EW FAS Konno-Ohmachi/);
        assert.equal(fourierCsv.rows.length, 300);

        await page.click('#export-parameters');
        const parameters = await saved(4);
        assert.equal(parameters.header, 'parameter,EW,NS,UD,RotD50,RotD100');
        assert.deepEqual(parameters.rows.map((row) => row[0]), ['PGA (g)', 'PGV (cm/s)', 'PGD (cm)',
            'Arias intensity (m/s)', 'CAV (m/s)', 'D5-75 (s)', 'D5-95 (s)', 'Bracketed duration > 0.05 g (s)',
            'Mean period Tm (s)', 'Time of PGA (s)']);
        assert.ok(Math.abs(Number(parameters.rows[0][1]) - Number(rows[0][1])) <= 5e-4 * Number(rows[0][1]));

        // Another station: the table follows.
        await pick(page, 'station-dropdown', stations[1].label);
        await page.waitForFunction((before) => document.getElementById('gm-pga-ew').textContent !== before, rows[0][1]);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
