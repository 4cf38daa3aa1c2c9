// The "Event" and "Sequence" tabs, and the sequence view's controls.
//
// The tabs show the event's cards or the sequence view; the charts of the view that comes forward are
// resized, since a chart drawn while hidden does not know its size. The time window (two date inputs, or
// a drag along the time axis of either time chart), the minimum magnitude and "Reset" write the filter
// store sequence-filter, whose change has the server filter the three charts and the event list. A click
// on an event in any of the three charts selects it in the event list, as a pick there does (the
// progress overlay follows that pick), and brings the event's view forward.
(() => {
    'use strict';

    const TABS = { event: 'view-tab-event', sequence: 'view-tab-sequence' };
    const CHARTS = ['sequence-map', 'sequence-magnitude', 'sequence-depth'];
    const TIME_CHARTS = ['sequence-magnitude', 'sequence-depth'];
    const DATE_PATTERN = /^\d{4}-\d{2}-\d{2}/;

    function element(id) {
        return document.getElementById(id);
    }

    function eventView() {
        return document.querySelector('.plot-layout');
    }

    function resizeCharts(container) {
        if (!container || typeof Plotly === 'undefined') return;
        for (const chart of container.querySelectorAll('.js-plotly-plot')) {
            try {
                const resized = Plotly.Plots.resize(chart);
                if (resized && typeof resized.catch === 'function') resized.catch(() => {});
            } catch (error) {
                // A chart not drawn yet is sized when it is.
            }
        }
    }

    function showView(name) {
        const sequence = element('sequence-view');
        const event = eventView();
        if (!sequence || !event) return;
        const showSequence = name === 'sequence';
        sequence.classList.toggle('hidden', !showSequence);
        event.classList.toggle('hidden', showSequence);
        for (const [view, id] of Object.entries(TABS)) {
            const tab = element(id);
            if (!tab) continue;
            const chosen = view === name;
            tab.classList.toggle('chosen', chosen);
            tab.setAttribute('aria-selected', chosen ? 'true' : 'false');
        }
        resizeCharts(showSequence ? sequence : event);
    }

    function readFilter() {
        const filter = {};
        const since = element('sequence-since');
        const until = element('sequence-until');
        const magnitude = element('sequence-min-magnitude');
        if (since && since.value) filter.since = since.value;
        if (until && until.value) filter.until = until.value;
        if (magnitude && magnitude.value !== '') {
            const value = Number(magnitude.value);
            if (Number.isFinite(value)) filter.min_magnitude = value;
        }
        return filter;
    }

    function applyFilter() {
        const runtime = window.viewerRuntime;
        if (runtime) runtime.set('sequence-filter', 'data', readFilter());
    }

    function reset() {
        for (const id of ['sequence-since', 'sequence-until', 'sequence-min-magnitude']) {
            const input = element(id);
            if (input) input.value = '';
        }
        applyFilter();
    }

    // The days of a dragged time range, both included.
    function rangeDates(event) {
        if (!event) return null;
        const range = Array.isArray(event['xaxis.range'])
            ? event['xaxis.range'] : [event['xaxis.range[0]'], event['xaxis.range[1]']];
        const dates = range.map((end) => (typeof end === 'string' && DATE_PATTERN.test(end) ? end.slice(0, 10) : null));
        return dates[0] && dates[1] ? dates : null;
    }

    function selectEvent(name) {
        const runtime = window.viewerRuntime;
        if (!runtime || typeof name !== 'string' || name === '') return;
        showView('event');
        runtime.set('event-dropdown', 'value', name);
    }

    function watchChart(id) {
        const chart = element(id);
        if (!chart || chart.sequenceWatched || typeof chart.on !== 'function') return;
        chart.sequenceWatched = true;
        chart.on('plotly_click', (event) => {
            const point = event && event.points && event.points.find((p) => typeof p.customdata === 'string');
            if (point) selectEvent(point.customdata);
        });
        if (TIME_CHARTS.includes(id)) {
            chart.on('plotly_relayout', (event) => {
                const dates = rangeDates(event);
                if (!dates) return;
                element('sequence-since').value = dates[0];
                element('sequence-until').value = dates[1];
                applyFilter();
            });
        }
    }

    function start() {
        for (const [view, id] of Object.entries(TABS)) {
            const tab = element(id);
            if (tab) tab.addEventListener('click', () => showView(view));
        }
        for (const id of ['sequence-since', 'sequence-until', 'sequence-min-magnitude']) {
            const input = element(id);
            if (input) input.addEventListener('change', applyFilter);
        }
        const resetButton = element('sequence-reset');
        if (resetButton) resetButton.addEventListener('click', reset);
        CHARTS.forEach(watchChart);
    }

    document.addEventListener('viewer:ready', start);
    document.addEventListener('viewer:update', (event) => {
        const { id, property } = event.detail || {};
        if (CHARTS.includes(id) && property === 'figure') watchChart(id);
    });
})();
