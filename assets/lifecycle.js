// Keeps the local viewer running exactly while this page is shown, and lets it end once the page is gone.
//
// Each page load takes an identifier of its own and, with it, posts /lifecycle/open, keeps one
// /lifecycle/stream open (its connection drops the moment the page vanishes, even without a goodbye),
// posts /lifecycle/heartbeat every few seconds, and posts /lifecycle/close when the page is hidden for
// good. The server drops a page whose heartbeats stop for 7 seconds after another page closes, and
// ends the process when no page has beaten for 12 seconds.
//
// The heartbeats come from a dedicated worker running this same file: browsers slow the timers of a
// hidden tab or minimised window down to one a minute, but leave a worker's timers alone.
(function () {
    'use strict';

    const HEARTBEAT_MS = 3000;
    const route = (name, id) => `/lifecycle/${name}?id=${encodeURIComponent(id)}`;
    const post = (name, id) => {
        fetch(route(name, id), { method: 'POST', cache: 'no-store', keepalive: true }).catch(() => {});
    };

    // Inside the worker: beat for the identifier the page sends, until told to stop.
    if (typeof window === 'undefined') {
        let timer = null;
        self.onmessage = (event) => {
            clearInterval(timer);
            timer = null;
            const id = event.data && event.data.id;
            if (id) timer = setInterval(() => post('heartbeat', id), event.data.every);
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
        post(name, id);
    }

    function startHeartbeats(id) {
        if (scriptUrl && typeof Worker === 'function') {
            try {
                const worker = new Worker(scriptUrl);
                worker.postMessage({ id, every: HEARTBEAT_MS });
                return () => worker.terminate();
            } catch (error) {
                // A worker may be refused (policies, old engines): the page's own timer still beats
                // while the page is shown.
            }
        }
        const timer = setInterval(() => post('heartbeat', id), HEARTBEAT_MS);
        return () => clearInterval(timer);
    }

    let session = null;

    function start() {
        const id = newId();
        post('open', id);
        const stream = new EventSource(route('stream', id));
        session = { id, stream, stopHeartbeats: startHeartbeats(id) };
    }

    function leave() {
        if (!session) return;
        session.stopHeartbeats();
        session.stream.close();
        postWhileLeaving('close', session.id);
        // A reload closes this page before the next one has opened; if the viewer found no page at
        // that moment it would end under the user. One heartbeat under a fresh identifier bridges the
        // gap: it is never renewed, so after a real close the viewer still ends at the next check.
        postWhileLeaving('heartbeat', newId());
        session = null;
    }

    window.addEventListener('pagehide', leave);
    // A page restored from the back-forward cache is shown again: it reports as a new page.
    window.addEventListener('pageshow', (event) => {
        if (event.persisted && !session) start();
    });
    start();
})();
