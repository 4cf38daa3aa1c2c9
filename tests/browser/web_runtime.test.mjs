// The page framework's browser runtime in headless Chromium, against the demonstration dashboard
// (web_demo_server): components, bindings and their chains, titles while calls are pending, failures.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser, openDropdown, runtimeDir, startServer, unexpected, waitFor, withPage } from './support.mjs';

const TITLE = 'Framework demo';
const LOADING_TITLE = 'Working…';

let server;
let browser;

before(async () => {
    server = await startServer(path.join(runtimeDir(), 'web_demo_server'));
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
    await server?.stop();
});

async function openDemo(page) {
    await page.goto(server.url);
    await page.waitForFunction(() => window.demoEvents?.some((event) => event.name === 'viewer:ready'));
    await waitForText(page, '#chain-text', 'Chain: none');
    await page.waitForFunction((title) => document.title === title, TITLE);
}

async function waitForText(page, selector, text) {
    await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text]);
}

function events(page, name) {
    return page.evaluate((n) => window.demoEvents.filter((event) => event.name === n).map((e) => e.detail), name);
}

// Failed tile downloads of the offline map (reported by the browser and by the map library) are
// expected; anything else reported by the page is not.
test('the page loads its scripts in order, runs the load-time bindings and draws its charts', async () => {
    await withPage(browser, 'web-runtime-load', async (page, pageErrors) => {
        await openDemo(page);
        assert.deepEqual(await page.evaluate(() => window.demoScriptOrder), ['demo.js', 'extra.js']);
        assert.equal(await page.locator('#box').isVisible(), false, 'the page stylesheet hides the box');
        assert.equal(await page.locator('#chosen').isVisible(), false, 'stores are never shown');
        await page.waitForSelector('#demo-graph .main-svg');
        assert.equal(await page.locator('#demo-graph .gtitle').textContent(), 'Nothing picked');
        assert.deepEqual(await page.evaluate(() => document.getElementById('demo-graph').layout.meta),
            { kind: 'demo' }, 'the chart div keeps its id and carries the layout for page scripts');
        await page.waitForFunction(() => document.getElementById('demo-map')?._fullLayout?.map !== undefined);
        // Give the map time to fail its tile downloads: the rejection must not surface as a page error.
        await page.waitForTimeout(1500);
        assert.deepEqual(unexpected(pageErrors), []);
        assert.equal(await page.evaluate(() => document.title), TITLE);
    });
});

test('a drop-down pick fires its binding, whose stored output fires the next one', async () => {
    await withPage(browser, 'web-runtime-dropdown', async (page, pageErrors) => {
        await openDemo(page);
        const options = await openDropdown(page, 'fruit');
        assert.equal(await options.count(), 4);
        assert.equal(await options.nth(3).textContent(), '<b>Durian</b> & co', 'labels are text, not markup');
        const height = await options.first().evaluate((element) => element.getBoundingClientRect().height);
        assert.equal(Math.round(height), 46);

        await page.keyboard.type('ban');
        await page.waitForFunction(() => document.querySelectorAll('#fruit .ts-dropdown .option').length === 1);
        await page.click('#fruit .ts-dropdown .option >> text=Banana');

        await waitForText(page, '#fruit-text', 'You picked banana');
        await waitForText(page, '#chain-text', 'Chain: banana');
        await page.waitForFunction(() =>
            document.querySelector('#demo-graph .gtitle')?.textContent === 'Chart of banana');
        assert.equal(await page.evaluate(() => viewerRuntime.get('chosen', 'data')), 'banana');
        assert.deepEqual((await events(page, 'viewer:property-change'))[0],
            { id: 'fruit', property: 'value', value: 'banana' });
        const updates = (await events(page, 'viewer:update')).map((u) => `${u.id}.${u.property}`);
        assert.ok(updates.includes('fruit-text.children') && updates.includes('chosen.data'), updates.join());

        // Options and value written by a binding show without firing anything by themselves; the
        // written value fires the binding that takes it, once, with its own type kept.
        await waitForText(page, '#variety-text', 'Variety 0 of banana');
        await page.waitForFunction((title) => document.title === title, TITLE);
        assert.equal(await page.locator('#variety .ts-control .item').textContent(), 'banana variety 0');
        const varietyTexts = async () => (await events(page, 'viewer:update'))
            .filter((u) => u.id === 'variety-text').length;
        assert.equal(await varietyTexts(), 1);
        await page.click('#variety .ts-control');
        await page.click('#variety .ts-dropdown .option >> text=banana variety 2');
        await waitForText(page, '#variety-text', 'Variety 2 of banana');
        assert.equal(await page.evaluate(() => viewerRuntime.get('variety', 'value')), 2);
        assert.equal(await varietyTexts(), 2);

        // The selection cannot be cleared from the keyboard.
        await page.click('#fruit .ts-control');
        await page.keyboard.press('Backspace');
        await page.keyboard.press('Escape');
        assert.equal(await page.evaluate(() => viewerRuntime.get('fruit', 'value')), 'banana');
        assert.deepEqual(unexpected(pageErrors), []);
    });
});

test('the loading title shows while a call is pending and only the newest answer is applied', async () => {
    await withPage(browser, 'web-runtime-newest', async (page) => {
        await openDemo(page);
        await page.fill('#delay-input', '1500');
        await page.waitForFunction((title) => document.title === title, LOADING_TITLE);
        await page.fill('#delay-input', '20');
        await waitForText(page, '#delay-text', 'Answer for 20');
        // Once every call has come back (the slow one last) the title is restored and the slow
        // answer has been dropped.
        await page.waitForFunction((title) => document.title === title, TITLE, { timeout: 20_000 });
        assert.equal(await page.locator('#delay-text').textContent(), 'Answer for 20');
        assert.equal(await page.evaluate(() => viewerRuntime.get('delay-input', 'value')), 20);
    });
});

test('a failed call leaves the outputs as they were; states are read without firing', async () => {
    await withPage(browser, 'web-runtime-failure', async (page) => {
        await openDemo(page);
        await page.click('#count-button');
        await waitForText(page, '#count-text', 'Clicked 1 with nothing');
        assert.equal(await page.getAttribute('#demo-link', 'href'), '/assets/demo.css?clicks=1');
        assert.equal(await page.getAttribute('#demo-image', 'title'), null, 'no_update leaves the property');

        await page.click('#count-button');
        await page.waitForFunction(() => window.demoEvents.some((e) => e.name === 'viewer:binding-error'));
        const [failure] = await events(page, 'viewer:binding-error');
        assert.deepEqual(failure, { binding: 'count_clicks', status: 500, message: 'Deliberate failure on click 2' });
        await page.waitForFunction((title) => document.title === title, TITLE);
        assert.equal(await page.locator('#count-text').textContent(), 'Clicked 1 with nothing');
        assert.equal(await page.getAttribute('#demo-link', 'href'), '/assets/demo.css?clicks=1');

        await page.evaluate(() => viewerRuntime.set('fruit', 'value', 'cherry'));
        await waitForText(page, '#fruit-text', 'You picked cherry');
        assert.equal(await page.locator('#count-text').textContent(), 'Clicked 1 with nothing');
        await page.click('#count-button');
        await waitForText(page, '#count-text', 'Clicked 3 with cherry');
    });
});

test('buttons drive a class through the input that fired', async () => {
    await withPage(browser, 'web-runtime-toggle', async (page) => {
        await openDemo(page);
        const boxClass = () => page.getAttribute('#box', 'class');
        for (const [button, expected] of [['#open-box', 'box'], ['#open-box', 'box'], ['#close-box', 'box hidden'],
            ['#close-box', 'box hidden'], ['#open-box', 'box']]) {
            await page.click(button);
            await waitFor(async () => (await boxClass()) === expected
                && (await page.evaluate(() => document.title)) === TITLE,
            { message: `${button} → "${expected}"` });
        }
        assert.equal(await page.locator('#box').isVisible(), true);
        assert.equal(await page.evaluate(() => viewerRuntime.get('open-box', 'n_clicks')), 3);
    });
});
