// Progress overlay of an event selection.
//
// When the user picks an event, the overlay opens and polls /load-progress/<event> for the stage and
// percentage that the server's selection publishes; it closes shortly after the selection has ended
// ("Event ready" or "Unable to load event").
//
// The server answers "inactive" both before the selection has reached it (a default record, or the
// final record of an earlier selection of the same event) and after it has ended. So an inactive reply
// only ends the watch after an active one was seen, or once the selection's own answer has reached the
// page: the server writes its final record before it answers, so the next poll then reads that record.
//
// A selection that shows no change at all for a long time (a stalled database, a lost answer) is not
// waited for forever: the overlay says that it stopped waiting and closes, so the page can be used again.
(() => {
    'use strict';

    const POLL_INTERVAL_MS = 150;
    const CLOSE_DELAY_MS = 700;
    const OPEN_CLASS = 'loading-progress';
    const CLOSED_CLASS = 'loading-progress hidden';
    const FIRST_STAGE = 'Preparing event';
    // Tests shorten the wait through window.viewerProgressGiveUpMs.
    const GIVE_UP_MS = Number(window.viewerProgressGiveUpMs) > 0 ? Number(window.viewerProgressGiveUpMs) : 180_000;
    const GIVE_UP_CLOSE_DELAY_MS = 8_000;
    const GIVE_UP_STAGE = 'No progress for a long time: the viewer stopped waiting. Pick the event again to retry.';
    // The last text output of the selection binding, written with every answer it gives.
    const SELECTION_ANSWER = { id: 'status-bar', property: 'children' };
    const SELECTION_BINDING = 'select_event';

    let current = null;  // the watch of the latest pick; an earlier watch stops when a new one starts

    function overlayParts() {
        return {
            overlay: document.getElementById('loading-progress'),
            stage: document.getElementById('loading-progress-stage'),
            bar: document.getElementById('loading-progress-bar'),
            percent: document.getElementById('loading-progress-percent'),
        };
    }

    function wholePercent(value) {
        const number = Math.trunc(Number(value));
        if (!Number.isFinite(number)) return 0;
        return Math.min(100, Math.max(0, number));
    }

    function show(record) {
        const parts = overlayParts();
        const percent = wholePercent(record.percent);
        if (parts.stage) parts.stage.textContent = String(record.stage ?? '');
        if (parts.percent) parts.percent.textContent = `${percent}%`;
        if (parts.bar) parts.bar.style.width = `${percent}%`;
    }

    function setOpen(open) {
        const { overlay } = overlayParts();
        if (overlay) overlay.className = open ? OPEN_CLASS : CLOSED_CLASS;
    }

    async function readProgress(eventName) {
        const response = await fetch(`/load-progress/${encodeURIComponent(eventName)}`, { cache: 'no-store' });
        if (!response.ok) throw new Error(`progress request answered ${response.status}`);
        return response.json();
    }

    class Watch {
        constructor(eventName) {
            this.eventName = eventName;
            this.seenActive = false;
            this.answered = false;
            this.stopped = false;
            this.timer = null;
            this.lastRecord = '';
            this.lastChange = Date.now();
        }

        start() {
            show({ percent: 0, stage: FIRST_STAGE });
            setOpen(true);
            this.poll();
        }

        stop() {
            this.stopped = true;
            clearTimeout(this.timer);
        }

        async poll() {
            if (this.stopped) return;
            let record = null;
            try {
                record = await readProgress(this.eventName);
            } catch (error) {
                // A busy or restarting server: the next poll tries again.
            }
            if (this.stopped) return;
            const seen = record ? JSON.stringify([record.percent, record.stage, record.active]) : this.lastRecord;
            if (seen !== this.lastRecord) {
                this.lastRecord = seen;
                this.lastChange = Date.now();
            }
            if (record && record.active) {
                this.seenActive = true;
                show(record);
            } else if (record && (this.seenActive || this.answered)) {
                this.finish(record);
                return;
            }
            if (Date.now() - this.lastChange > GIVE_UP_MS) {
                this.giveUp();
                return;
            }
            this.timer = setTimeout(() => this.poll(), POLL_INTERVAL_MS);
        }

        giveUp() {
            this.stopped = true;
            const parts = overlayParts();
            if (parts.stage) parts.stage.textContent = GIVE_UP_STAGE;
            this.timer = setTimeout(() => {
                if (current === this) {
                    setOpen(false);
                    current = null;
                }
            }, GIVE_UP_CLOSE_DELAY_MS);
        }

        finish(record) {
            this.stopped = true;
            show(record);
            this.timer = setTimeout(() => {
                if (current === this) {
                    setOpen(false);
                    current = null;
                }
            }, CLOSE_DELAY_MS);
        }

        selectionAnswered() {
            this.answered = true;
        }
    }

    document.addEventListener('viewer:property-change', (event) => {
        const { id, property, value } = event.detail || {};
        if (id !== 'event-dropdown' || property !== 'value') return;
        if (current) current.stop();
        current = null;
        if (value === null || value === undefined || value === '') {
            setOpen(false);
            return;
        }
        current = new Watch(String(value));
        current.start();
    });

    document.addEventListener('viewer:update', (event) => {
        const { id, property } = event.detail || {};
        if (current && id === SELECTION_ANSWER.id && property === SELECTION_ANSWER.property) current.selectionAnswered();
    });

    document.addEventListener('viewer:binding-error', (event) => {
        if (current && (event.detail || {}).binding === SELECTION_BINDING) current.selectionAnswered();
    });
})();
