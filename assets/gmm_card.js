// The "Ground-motion model" card's residual table and station picking.
//
// The server sends the table as data (the store gmm-residuals: rows of texts, the event mean); this script
// draws it under the chart. A click on a station's marker in the chart, or on its row in the table,
// selects that station in the station list, as if the user had picked it there.
(() => {
    'use strict';

    const COLUMNS = [
        ['name', 'Station'],
        ['distance', 'R (km)'],
        ['observed', 'Observed'],
        ['median', 'Median'],
        ['residual', 'log10(obs/median)'],
        ['sigma_units', 'Residual (σ)'],
    ];

    function cell(tag, text) {
        const node = document.createElement(tag);
        node.textContent = text;
        return node;
    }

    function selectStation(index) {
        const runtime = window.viewerRuntime;
        if (!runtime || !Number.isInteger(index)) return;
        runtime.set('station-dropdown', 'value', index);
    }

    function drawTable(table) {
        const holder = document.getElementById('gmm-residual-table');
        if (!holder) return;
        holder.replaceChildren();
        if (!table || !Array.isArray(table.rows)) return;
        const element = document.createElement('table');
        element.className = 'gmm-table';
        const head = document.createElement('tr');
        for (const [key, label] of COLUMNS) {
            const unit = key === 'observed' || key === 'median' ? ` ${table.measure} (${table.unit})` : '';
            head.append(cell('th', label + unit));
        }
        element.append(document.createElement('thead'));
        element.tHead.append(head);
        const body = document.createElement('tbody');
        for (const row of table.rows) {
            const line = document.createElement('tr');
            line.dataset.station = String(row.station);
            if (row.selected) line.className = 'selected';
            for (const [key] of COLUMNS) line.append(cell(key === 'name' ? 'th' : 'td', row[key]));
            line.addEventListener('click', () => selectStation(row.station));
            body.append(line);
        }
        element.append(body);
        if (table.mean) {
            const foot = document.createElement('tfoot');
            const line = document.createElement('tr');
            line.append(cell('th', 'Event mean'), cell('td', ''), cell('td', ''), cell('td', ''),
                cell('td', table.mean.residual), cell('td', table.mean.tau_units));
            foot.append(line);
            element.append(foot);
        }
        holder.append(element);
    }

    function watchClicks() {
        const chart = document.getElementById('gmm-plot');
        if (!chart || chart.gmmClicksWatched || typeof chart.on !== 'function') return;
        chart.gmmClicksWatched = true;
        chart.on('plotly_click', (event) => {
            const point = event && event.points && event.points[0];
            const data = point && point.customdata;
            if (Array.isArray(data)) selectStation(data[0]);
        });
    }

    document.addEventListener('viewer:ready', watchClicks);
    document.addEventListener('viewer:update', (event) => {
        const { id, property, value } = event.detail || {};
        if (id === 'gmm-residuals' && property === 'data') drawTable(value);
        else if (id === 'gmm-plot' && property === 'figure') watchClicks();
    });
})();
