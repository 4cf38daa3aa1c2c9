// Keeps the local viewer running exactly while this page is shown, and lets it end once the page is gone.
//
// Each page load takes an identifier of its own and, with it, posts /lifecycle/open, keeps one
// /lifecycle/stream open (its connection drops the moment the page vanishes, even without a goodbye),
// posts /lifecycle/heartbeat every few seconds, and posts /lifecycle/close when the page is hidden for
// good. The server drops a page whose heartbeats stop for 7 seconds after another page closes, and
// ends the process when no page has beaten for 12 seconds.
//
// The heartbeats are posted by a dedicated worker running this same file: browsers slow the timers of
// a hidden tab or minimised window down to one a minute, but leave a worker's timers alone, and a
// worker's posts go out on time while the page's own thread is busy (evaluating the charting library
// or drawing on a starved machine can hold it for longer than the viewer waits for a sign of life).
(function () {
    'use strict';

    const HEARTBEAT_MS = 3000;
    const route = (name, id) => `/lifecycle/${name}?id=${encodeURIComponent(id)}`;
    const post = (name, id, keepalive = false) => {
        fetch(route(name, id), { method: 'POST', cache: 'no-store', keepalive }).catch(() => {});
    };

    // Inside the worker: the heartbeats of the page identifier it was given, until it is ended.
    if (typeof window === 'undefined') {
        let timer = null;
        self.onmessage = (event) => {
            clearInterval(timer);
            const { id, period } = event.data || {};
            timer = id && period > 0 ? setInterval(() => post('heartbeat', id), period) : null;
        };
        return;
    }

    const scriptUrl = document.currentScript && document.currentScript.src;

    function newId() {
        if (crypto.randomUUID) return crypto.randomUUID();
        const bytes = crypto.getRandomValues(new Uint8Array(16));
        return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    }

    // A post that is still delivered while the page unloads.
    function postWhileLeaving(name, id) {
        if (navigator.sendBeacon && navigator.sendBeacon(route(name, id))) return;
        post(name, id, true);
    }

    // Posts a heartbeat for `current` every HEARTBEAT_MS, also while the page is hidden or busy;
    // returns the function that stops them.
    function heartbeats(current) {
        if (scriptUrl && typeof Worker === 'function') {
            try {
                const worker = new Worker(scriptUrl);
                worker.postMessage({ id: current.id, period: HEARTBEAT_MS });
                return () => worker.terminate();
            } catch (error) {
                // A worker may be refused (policies, old engines): the page's own timer still beats
                // while the page is shown.
            }
        }
        // A tick that was already queued when the page left must not bring its identifier back.
        const timer = setInterval(() => {
            if (session === current) post('heartbeat', current.id);
        }, HEARTBEAT_MS);
        return () => clearInterval(timer);
    }

    let session = null;

    function start() {
        const id = newId();
        post('open', id);
        const stream = new EventSource(route('stream', id));
        const current = { id, stream };
        session = current;
        current.stopHeartbeats = heartbeats(current);
    }

    function leave() {
        if (!session) return;
        const { id, stream, stopHeartbeats } = session;
        session = null;
        stopHeartbeats();
        stream.close();
        // A reload closes this page before the next one has opened; if the viewer found no page at
        // that moment it would end under the user. One heartbeat under a fresh identifier bridges the
        // gap: it is never renewed, so after a real close the viewer still ends at the next check. It
        // goes first, as the posts of a leaving page arrive in order.
        postWhileLeaving('heartbeat', newId());
        postWhileLeaving('close', id);
    }

    window.addEventListener('pagehide', leave);
    // A page restored from the back-forward cache is shown again: it reports as a new page.
    window.addEventListener('pageshow', (event) => {
        if (event.persisted && !session) start();
    });
    start();
})();
