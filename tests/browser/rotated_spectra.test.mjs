// Rotated measures and record processing in headless Chromium against a generated database: the new
// controls start at today's view, the parameter table fills its RotD50 and RotD100 columns, the
// horizontal measure draws the rotated spectra over the recorded ones and exports them, and a band-pass
// changes every computed view, refuses invalid corners beside the inputs while keeping the last valid
// choice, stays when the station changes, and goes back to the published record exactly.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { pick, unexpected, viewerTestbed, withPage } from './support.mjs';

let bed;
let viewer;
let browser;

before(async () => {
    bed = await viewerTestbed('rotated-', { keepAlive: false });
    ({ viewer, browser } = bed);
});

after(async () => {
    await bed?.close();
});

function figure(page, id) {
    return page.evaluate((i) => {
        const element = document.getElementById(i);
        return { data: element.data, layout: element.layout };
    }, id);
}

const cell = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const spectraTitle = (page) => page.evaluate(() => document.getElementById('spectra-plot').layout?.title?.text);
const waitForTitle = (page, text) =>
    page.waitForFunction((t) => document.getElementById('spectra-plot').layout?.title?.text === t, text);
// The processing of a chart drawn from a processed record, named under its title.
const spectraProcessing = (page) => page.evaluate(() => document.getElementById('spectra-plot').layout?.title?.subtitle?.text);
const waitForProcessing = (page, text) =>
    page.waitForFunction((t) => document.getElementById('spectra-plot').layout?.title?.subtitle?.text === t, text);

test('rotated measures and band-pass processing follow the controls, the table and the CSV', async () => {
    await withPage(browser, 'rotated-spectra', async (page, pageErrors) => {
        await page.goto(viewer.url, { waitUntil: 'domcontentloaded' });
        await page.waitForFunction(() => document.querySelector('#spectra-plot .main-svg'));
        const value = (id, property = 'value') => page.evaluate(([i, p]) => window.viewerRuntime.get(i, p), [id, property]);
        assert.equal(await value('spectra-measure'), 'as-recorded');
        assert.equal(await value('processing-mode'), 'published');
        assert.equal(await page.locator('#bandpass-inputs').isVisible(), false);
        assert.equal(await cell(page, 'gm-pga-rotd50'), '—');

        const events = await page.evaluate(() => window.viewerRuntime.get('event-dropdown', 'options'));
        await pick(page, 'event-dropdown', events[0].label);
        await page.waitForFunction(() => document.getElementById('gm-pga-rotd100').textContent !== '—');
        const stations = await value('station-dropdown', 'options');
        const station = stations[0].label;
        await page.waitForFunction((s) => document.getElementById('spectra-plot').layout?.title?.text &&
            document.getElementById('spectra-plot').data?.[0]?.name === `${s} - EW`, station);
        const published = await figure(page, 'spectra-plot');
        const publishedRecord = await figure(page, 'record-ew');
        assert.equal(published.layout.title.text, 'Elastic acceleration spectra');
        assert.equal(published.data.length, 3);

        // The table: RotD100 is at least each horizontal's peak (within the 1° step), RotD50 at most RotD100.
        const number = async (id) => Number(await cell(page, id));
        for (const key of ['pga', 'pgv', 'pgd']) {
            const [ew, ns, d50, d100] = await Promise.all(
                [`gm-${key}-ew`, `gm-${key}-ns`, `gm-${key}-rotd50`, `gm-${key}-rotd100`].map(number));
            assert.ok(d100 >= 0.999 * Math.max(ew, ns), `${key}: RotD100 ${d100} vs ${ew}, ${ns}`);
            assert.ok(d50 > 0 && d50 <= d100, `${key}: RotD50 ${d50} vs RotD100 ${d100}`);
        }
        const publishedPga = await cell(page, 'gm-pga-ew');

        // The horizontal measure: the rotated curves over the recorded ones, UD unchanged.
        await pick(page, 'spectra-measure', 'RotD50 and RotD100');
        await page.waitForFunction(() => document.getElementById('spectra-plot').data.length === 5);
        const rotated = await figure(page, 'spectra-plot');
        assert.deepEqual(rotated.data.map((trace) => trace.name),
            ['EW', 'NS', 'UD', 'RotD50 (5 %)', 'RotD100 (5 %)'].map((name) => `${station} - ${name}`));
        assert.deepEqual(rotated.data.slice(0, 3).map((trace) => trace.y), published.data.map((trace) => trace.y));
        rotated.data[3].y.forEach((d50, j) => assert.ok(d50 <= rotated.data[4].y[j], `period ${j}`));
        assert.match(rotated.layout.annotations[0].text, /pseudo-spectral acceleration/);

        await page.evaluate(() => {
            window.savedFiles = [];
            window.saveDataUrl = (name, url) => window.savedFiles.push({ name, url });
        });
        const saved = async (count) => {
            await page.waitForFunction((n) => window.savedFiles.length === n, count);
            const file = (await page.evaluate(() => window.savedFiles)).at(-1);
            const lines = Buffer.from(file.url.split(',')[1], 'base64').toString('utf8').trimEnd().split('\n');
            return { name: file.name, header: lines[0].split(','), rows: lines.slice(1).map((line) => line.split(',')) };
        };
        await page.click('#spectra-plot .modebar-btn[data-title="Download data as CSV"]');
        const spectraCsv = await saved(1);
        assert.deepEqual(spectraCsv.header.slice(4), ['RotD50 pseudo-spectral acceleration 5 % (g)',
            'RotD100 pseudo-spectral acceleration 5 % (g)', 'RotD100 angle from EW towards NS (deg)',
            'RotD00 pseudo-spectral acceleration 5 % (g)']);
        assert.equal(spectraCsv.rows.length, rotated.data[4].x.length);
        const csvRotD100 = spectraCsv.rows.map((row) => Number(row[5]));
        csvRotD100.forEach((v, j) => assert.ok(Math.abs(v - rotated.data[4].y[j]) <= 1e-12 * v, `period ${j}`));

        // Band-pass: the record charts, the table and the spectra follow; the file's curve gives way.
        await pick(page, 'spectra-measure', 'As recorded');
        await pick(page, 'processing-mode', 'Band-pass');
        await page.locator('#bandpass-inputs').waitFor({ state: 'visible' });
        await waitForTitle(page, 'Elastic acceleration spectra - 5 % computed');
        await waitForProcessing(page, 'band-pass 0.1–25 Hz, order 4 each way');
        await page.waitForFunction((p) => document.getElementById('gm-pga-ew').textContent !== p, publishedPga);
        await page.waitForFunction((y) => JSON.stringify(document.getElementById('record-ew').data[0].y) !== y,
            JSON.stringify(publishedRecord.data[0].y));
        assert.equal((await figure(page, 'spectra-plot')).data.length, 3);

        // Invalid corners: a message beside the inputs, the last valid band-pass stays.
        await page.fill('#bandpass-low', '30');
        await page.press('#bandpass-low', 'Enter');
        await page.waitForFunction(() => document.getElementById('processing-message').textContent !== '');
        assert.equal(await cell(page, 'processing-message'), 'The low corner must be below the high corner.');
        assert.equal(await spectraProcessing(page), 'band-pass 0.1–25 Hz, order 4 each way');
        await page.fill('#bandpass-low', '0.5');
        await page.press('#bandpass-low', 'Enter');
        await pick(page, 'bandpass-order', 'n = 2');
        await waitForProcessing(page, 'band-pass 0.5–25 Hz, order 2 each way');
        assert.equal(await cell(page, 'processing-message'), '');

        // The choice stays with another station, and the parameters export says so.
        await pick(page, 'station-dropdown', stations[1].label);
        await page.waitForFunction((s) => document.getElementById('spectra-plot').data[0].name === `${s} - EW (5 %)`,
            stations[1].label);
        assert.equal(await spectraTitle(page), 'Elastic acceleration spectra - 5 % computed');
        assert.equal(await spectraProcessing(page), 'band-pass 0.5–25 Hz, order 2 each way');
        await page.waitForFunction((s) => document.getElementById('record-ew').layout.title.text.includes(s),
            stations[1].label);
        await page.click('#export-parameters');
        const parameters = await saved(2);
        assert.match(parameters.name, /_parameters_bandpass\.csv$/);
        assert.equal(parameters.header[0], 'parameter');
        assert.equal(parameters.header[1], '"EW after band-pass 0.5–25 Hz');

        // As published again: exactly today's charts and table.
        await pick(page, 'station-dropdown', station);
        await pick(page, 'processing-mode', 'As published');
        await waitForTitle(page, 'Elastic acceleration spectra');
        await page.waitForFunction((p) => document.getElementById('gm-pga-ew').textContent === p, publishedPga);
        await page.waitForFunction((s) => document.getElementById('spectra-plot').data[0].name === `${s} - EW`, station);
        assert.deepEqual((await figure(page, 'spectra-plot')).data, published.data);
        await page.waitForFunction((y) => JSON.stringify(document.getElementById('record-ew').data[0].y) === y,
            JSON.stringify(publishedRecord.data[0].y));
        assert.equal(await page.locator('#bandpass-inputs').isVisible(), false);
        assert.deepEqual(unexpected(pageErrors), []);
    });
});
