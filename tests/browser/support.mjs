// Shared helpers of the browser tests (node --test, playwright-core, Debian's /usr/bin/chromium).
//
//   runtimeDir()    the build folder holding the executables, web/ and assets/ (VIEWER_RUNTIME_DIR)
//   sourceDir()     the source tree (VIEWER_SOURCE_DIR)
//   launchBrowser() headless Chromium with the flags every test uses; returns a playwright Browser
//   startServer(command, args = [], {env, cwd, timeoutMs})
//                   starts a program and resolves, once it has printed an http://127.0.0.1:PORT/ address
//                   on its standard output, to {url, child, output(), stop()}; rejects with the
//                   program's output when it ends first or says nothing in time. stop() ends it.
//   withPage(browser, name, body, {viewport})
//                   runs `await body(page, pageErrors)` on a page of a fresh browser context; when it
//                   throws, saves the page as <build>/test-artifacts/<name>.png, then rethrows.
//                   pageErrors collects uncaught page errors ("page error: …") and console errors
//                   ("console error: …") as texts. Waits default to PAGE_TIMEOUT_MS, as the machine
//                   running the tests may be busy.
//   waitFor(predicate, {timeoutMs, intervalMs, message})
//                   polls a (possibly async) Node-side predicate until it returns a truthy value.
//   keepViewerAlive(url)
//                   reports to the viewer at `url` as a page of its own (open, then a heartbeat every
//                   3 s), so that the viewer, which ends once its last page has gone, outlives the
//                   pages a test opens and closes one after another; returns a function that stops.
//
//   installViewer(folder)
//                   a copy of the browser entry in `folder` sharing the build's assets/ and web/ (the
//                   viewer keeps its disk cache beside its executable); resolves to the copy's path.
//   startDatabase(root, {fixtureArgs, prepare})
//                   generates a records database in `root` (fixture_db, --small by default), lets
//                   `await prepare(root)` change it, and serves it with python3 -m http.server;
//                   resolves to {url, stop()} with url the database root (ending in /).
//   startViewer(executable, databaseUrl, env = {})
//                   starts the browser entry against the database without opening a browser; resolves
//                   as startServer does.
//   viewerTestbed(prefix, {database, viewer, keepAlive, fixtureArgs, prepare})
//                   what a test of the whole program needs, in a fresh temporary folder: a served
//                   database (database: true), an installed viewer, that viewer started (viewer: true)
//                   and kept alive between pages (keepAlive: true), and Chromium. Resolves to
//                   {workDir, root, database, databaseUrl, executable, viewer, browser, close()}; close() ends
//                   everything and removes the folder, also after a failed start.
//
// Example:
//   let bed;
//   before(async () => { bed = await viewerTestbed('my-test-'); });
//   after(async () => { await bed?.close(); });
//   test('…', () => withPage(bed.browser, 'my-test', async (page) => { await page.goto(bed.viewer.url); }));
//
//   const server = await startServer(path.join(runtimeDir(), 'web_demo_server'));
//   const browser = await launchBrowser();
//   await withPage(browser, 'my-test', async (page) => { await page.goto(server.url); ... });
//   await browser.close(); await server.stop();

import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm, symlink } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const URL_PATTERN = /http:\/\/127\.0\.0\.1:\d+\/\S*/;
const DEFAULT_START_TIMEOUT_MS = 60_000;
const STOP_GRACE_MS = 5_000;
export const PAGE_TIMEOUT_MS = 60_000;

export const CHROMIUM_ARGS = [
    '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
];

export function runtimeDir() {
    const dir = process.env.VIEWER_RUNTIME_DIR;
    if (!dir) throw new Error('VIEWER_RUNTIME_DIR is not set: run the browser tests through ctest');
    return dir;
}

export function sourceDir() {
    return process.env.VIEWER_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
}

export async function launchBrowser() {
    return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

export function startServer(command, args = [], { env = {}, cwd, timeoutMs = DEFAULT_START_TIMEOUT_MS } = {}) {
    const child = spawn(command, args, {
        cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    const stop = async () => {
        if (child.exitCode !== null || child.signalCode !== null) return;
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS);
        await exited;
        clearTimeout(timer);
    };
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            stop();
            reject(new Error(`${command} printed no address within ${timeoutMs} ms:\n${output}`));
        }, timeoutMs);
        const collect = (chunk) => {
            output += chunk.toString();
            const found = output.match(URL_PATTERN);
            if (found) {
                clearTimeout(timer);
                resolve({ url: found[0], child, output: () => output, stop });
            }
        };
        child.stdout.on('data', collect);
        child.stderr.on('data', (chunk) => { output += chunk.toString(); });
        child.once('error', (error) => { clearTimeout(timer); reject(error); });
        exited.then(({ code, signal }) => {
            clearTimeout(timer);
            reject(new Error(`${command} ended (${code ?? signal}) before serving:\n${output}`));
        });
    });
}

export async function withPage(browser, name, body, { viewport = { width: 1400, height: 1000 } } = {}) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    page.setDefaultTimeout(PAGE_TIMEOUT_MS);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(`page error: ${error}`));
    page.on('console', (message) => {
        if (message.type() === 'error') pageErrors.push(`console error: ${message.text()}`);
    });
    try {
        await body(page, pageErrors);
    } catch (error) {
        const folder = path.join(runtimeDir(), 'test-artifacts');
        await mkdir(folder, { recursive: true });
        await page.screenshot({ path: path.join(folder, `${name}.png`), fullPage: true }).catch(() => {});
        throw error;
    } finally {
        await context.close();
    }
}

const KEEPER_HEARTBEAT_MS = 3_000;

export async function keepViewerAlive(url) {
    const id = `test-keeper-${process.pid}-${Date.now()}`;
    const post = (route) => fetch(new URL(`/lifecycle/${route}?id=${id}`, url), { method: 'POST' }).catch(() => {});
    await post('open');
    const timer = setInterval(() => post('heartbeat'), KEEPER_HEARTBEAT_MS);
    return () => clearInterval(timer);
}

export async function waitFor(predicate, { timeoutMs = 20_000, intervalMs = 50, message = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const value = await predicate();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${message}`);
        await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
}

// Double-clicks the middle of `target` (a locator) until `shown` (a locator) appears. The target is scrolled
// into view first: the mouse acts at viewport coordinates, and a chart below the fold gets no click. The
// chart tells a double-click from two clicks by their timing, which a busy machine can stretch.
export async function doubleClickUntilShown(page, target, shown, { attempts = 5, timeoutMs = 5_000 } = {}) {
    for (let attempt = 1; ; attempt += 1) {
        await target.scrollIntoViewIfNeeded();
        const area = await target.boundingBox();
        await page.mouse.dblclick(area.x + area.width / 2, area.y + area.height / 2);
        try {
            await shown.waitFor({ timeout: timeoutMs });
            return;
        } catch (error) {
            if (attempt === attempts) throw error;
        }
    }
}

export const VIEWER_FILE = 'orvala-viewer-browser';

export async function installViewer(folder) {
    await mkdir(folder, { recursive: true });
    const executable = path.join(folder, VIEWER_FILE);
    await copyFile(path.join(runtimeDir(), VIEWER_FILE), executable);
    for (const name of ['assets', 'web']) await symlink(path.join(runtimeDir(), name), path.join(folder, name));
    return executable;
}

export async function startDatabase(root, { fixtureArgs = ['--small'], prepare } = {}) {
    await promisify(execFile)(path.join(runtimeDir(), 'fixture_db'), ['--output', root, ...fixtureArgs]);
    if (prepare) await prepare(root);
    const server = await startServer('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], { cwd: root });
    return { url: server.url.match(/^http:\/\/127\.0\.0\.1:\d+\//)[0], stop: server.stop };
}

export function startViewer(executable, databaseUrl, env = {}) {
    return startServer(executable, [], { env: { ORVALA_DISABLE_BROWSER: '1', ORVALA_BASE_URL: databaseUrl, ...env } });
}

export async function viewerTestbed(prefix, {
    database = true, viewer = true, keepAlive = true, fixtureArgs, prepare,
} = {}) {
    const bed = { workDir: await mkdtemp(path.join(os.tmpdir(), prefix)) };
    const stops = [];
    bed.close = async () => {
        for (const stop of stops.reverse()) await stop();
        await rm(bed.workDir, { recursive: true, force: true });
    };
    try {
        if (database) {
            bed.root = path.join(bed.workDir, 'database');
            const served = await startDatabase(bed.root, { fixtureArgs, prepare });
            stops.push(served.stop);
            bed.database = served;
            bed.databaseUrl = served.url;
        }
        bed.executable = await installViewer(path.join(bed.workDir, 'install'));
        if (viewer) {
            bed.viewer = await startViewer(bed.executable, bed.databaseUrl);
            stops.push(bed.viewer.stop);
            // The viewer ends once its last page has gone; it must outlive the page of each test.
            if (keepAlive) {
                const stopKeeping = await keepViewerAlive(bed.viewer.url);
                stops.push(async () => stopKeeping());
            }
        }
        bed.browser = await launchBrowser();
        stops.push(() => bed.browser.close());
    } catch (error) {
        await bed.close();
        throw error;
    }
    return bed;
}

// The page's errors that a test should fail on: a failed resource load or a rejected request of a binding
// is how the page reports a refused or missing file, which several tests cause on purpose.
export function unexpected(pageErrors) {
    return pageErrors.filter((text) => !/^console error: (Failed to load resource|\S+: AJAXError)/.test(text));
}

// Opens the Tom Select drop-down with id `dropdown` as a user clicks it, and gives its options once they are
// drawn: the list draws them just after the click has focused it (a zero-delay timer), so counting them at
// once could find none.
export async function openDropdown(page, dropdown) {
    await page.click(`#${dropdown} .ts-control`);
    const options = page.locator(`#${dropdown} .ts-dropdown .option`);
    await options.first().waitFor();
    return options;
}

// Chooses `label` in the Tom Select drop-down with id `dropdown`, as a user clicks it.
export async function pick(page, dropdown, label) {
    const options = await openDropdown(page, dropdown);
    await options.filter({ hasText: label }).first().click();
}
