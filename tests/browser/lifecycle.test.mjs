// The browser entry lives exactly while its page is shown, in headless Chromium: a reloaded page and a
// page left idle keep it running, and closing the page's tab ends it with status 0.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';

import { PAGE_TIMEOUT_MS, startViewer, viewerTestbed } from './support.mjs';

// The viewer's watchdog gives a silent page up after 12 s; an idle page must outlast that well.
const IDLE_MS = 20_000;
// After the tab closes: the shutdown check 8 s after the close, plus time for a busy machine.
const END_AFTER_CLOSE_MS = 8_000 + 2_000 + 4_000;

let bed;
let executable;
let browser;

// A database address where nothing answers: the viewer starts offline at once.
async function unreachableDatabase() {
    const server = net.createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return `http://127.0.0.1:${port}/`;
}

function ended(child) {
    if (child.exitCode !== null || child.signalCode !== null) {
        return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
    }
    return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
    bed = await viewerTestbed('lifecycle-test-', { database: false, viewer: false });
    ({ executable, browser } = bed);
});

after(async () => {
    await bed?.close();
});

test('a reloaded or idle page keeps the viewer running and closing its tab ends it', async () => {
    const viewer = await startViewer(executable, await unreachableDatabase());
    const context = await browser.newContext();
    try {
        const page = await context.newPage();
        page.setDefaultTimeout(PAGE_TIMEOUT_MS);
        const exit = ended(viewer.child);
        let exitedEarly = null;
        exit.then((status) => { exitedEarly ??= status; });

        await page.goto(viewer.url);
        await page.reload();
        await page.waitForSelector('#event-dropdown');
        await sleep(IDLE_MS);
        assert.equal(exitedEarly, null, 'the viewer ended while its page was shown');
        // The page still gets answers from its viewer.
        const answer = await page.evaluate(async () => (await fetch('/')).status);
        assert.equal(answer, 200);

        const closed = Date.now();
        await page.close({ runBeforeUnload: true });
        const status = await Promise.race([exit, sleep(END_AFTER_CLOSE_MS).then(() => null)]);
        assert.notEqual(status, null, `the viewer still runs ${END_AFTER_CLOSE_MS} ms after its tab closed`);
        assert.deepEqual(status, { code: 0, signal: null });
        console.log(`viewer ended ${(Date.now() - closed) / 1000} s after its tab closed`);
    } finally {
        await context.close();
        await viewer.stop();
    }
});

// A page's own thread can be held for seconds (the charting library evaluated or drawing on a starved
// machine); its heartbeats must still go out, or the viewer ends under a page that is shown.
const BUSY_MS = 16_000;

test('a page whose own thread is busy for longer than the watchdog waits keeps the viewer running', async () => {
    const viewer = await startViewer(executable, await unreachableDatabase());
    const context = await browser.newContext();
    try {
        const page = await context.newPage();
        page.setDefaultTimeout(PAGE_TIMEOUT_MS);
        let exitedEarly = null;
        ended(viewer.child).then((status) => { exitedEarly ??= status; });

        await page.goto(viewer.url);
        await page.waitForSelector('#event-dropdown');
        await page.evaluate((ms) => {
            const until = Date.now() + ms;
            while (Date.now() < until) { /* the page's thread is busy */ }
        }, BUSY_MS);
        await sleep(2_000);
        assert.equal(exitedEarly, null, 'the viewer ended while its page was busy');
        const answer = await page.evaluate(async () => (await fetch('/')).status);
        assert.equal(answer, 200);
    } finally {
        await context.close();
        await viewer.stop();
    }
});
