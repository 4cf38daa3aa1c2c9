// The section "Across events": it tells the server when it is opened (the terms are computed only then),
// and a click on an event's term in either event chart selects that event in the event list.
(() => {
    'use strict';

    const EVENT_CHARTS = ['across-events-time-plot', 'across-events-magnitude-plot'];

    function runtime() {
        return window.viewerRuntime;
    }

    function watchSection() {
        const section = document.getElementById('across-events');
        if (!section || section.acrossEventsWatched) return;
        section.acrossEventsWatched = true;
        section.addEventListener('toggle', () => {
            if (runtime()) runtime().set('across-events-open', 'data', section.open);
        });
    }

    function watchClicks(id) {
        const chart = document.getElementById(id);
        if (!chart || chart.acrossEventsClicksWatched || typeof chart.on !== 'function') return;
        chart.acrossEventsClicksWatched = true;
        chart.on('plotly_click', (event) => {
            const point = event && event.points && event.points[0];
            const data = point && point.customdata;
            const name = Array.isArray(data) ? data[0] : null;
            if (typeof name === 'string' && runtime()) runtime().set('event-dropdown', 'value', name);
        });
    }

    document.addEventListener('viewer:ready', () => {
        watchSection();
        for (const id of EVENT_CHARTS) watchClicks(id);
    });
    document.addEventListener('viewer:update', (event) => {
        const { id, property } = event.detail || {};
        if (property === 'figure' && EVENT_CHARTS.includes(id)) watchClicks(id);
    });
})();
