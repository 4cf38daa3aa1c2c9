// Chart and image tools of the dashboard, all in the browser:
//  - the toolbar's camera exports a chart as a high-resolution PNG with the institutional logos, named
//    <event>_<station>_<figure>.png; the spectra export adds a side panel with the event and station
//    information of the figure's layout.meta.export_info;
//  - the toolbar button "↕ Reference scale" sets a record or spectra chart's y range to the
//    layout.meta.reference_y_range of its figure;
//  - a double-click on a chart with x and y axes opens a small window for exact axis limits (plotly's
//    own double-click reset is switched off; the toolbar's Reset axes does the same);
//  - "Save PNG" saves the shaking map on show with its title and the logos;
//  - the toolbar's "Download data as CSV" on the record, spectra and Fourier charts, and the
//    parameter table's "Export CSV", save what they show for the selected station, as the server
//    tabulates it at full resolution (/export-csv/<table>).
// Every image or table leaves the page through saveDataUrl(name, dataUrl), every server file through
// saveUrl(name, href): native Save As in the desktop window, plain downloads in a browser.
(() => {
    'use strict';

    const LOGOS_URL = '/assets/institution_logos_header_compact.png';
    const REFERENCE_SCALE_TITLE = '↕ Reference scale';
    const EXPORT_TITLE = 'Download plot as a PNG with logos';
    const EXPORT_FONT = 'Inter, "Segoe UI", Roboto, Arial, sans-serif';
    // Export layout in chart pixels; multiplied by the export scale.
    const HEADER_HEIGHT = 64;
    const LOGOS_HEIGHT = 44;
    const HEADER_PADDING = 16;
    const SIDE_PANEL_WIDTH = 290;
    const SIDE_PANEL_PADDING = 18;
    const SIDE_FONT_SIZE = 13;
    const SIDE_LINE_HEIGHT = 20;
    // A shaking map is exported at its own size; its header scales with its width.
    const SHAKEMAP_UNIT_WIDTH = 1000;
    const FIGURE_NAMES = {
        'map-plot': 'map',
        'record-ew': 'acceleration_EW',
        'record-ns': 'acceleration_NS',
        'record-ud': 'acceleration_UD',
        'spectra-plot': 'spectra',
        'husid-plot': 'husid',
        'gmm-plot': 'ground_motion_model',
        'site-response-plot': 'site_response_hv',
    };
    // plotly.js rejects with this when map tiles cannot be fetched (offline).
    const MAP_ERROR_MESSAGE = 'Map error.';
    // The map drawn without its basemap: what the page itself shows offline.
    const BLANK_MAP_STYLE = {
        version: 8,
        sources: {},
        layers: [{ id: 'background', type: 'background', paint: { 'background-color': '#ffffff' } }],
    };
    const CSV_TITLE = 'Download data as CSV';
    const CSV_TABLES = {
        'record-ew': 'records',
        'record-ns': 'records',
        'record-ud': 'records',
        'spectra-plot': 'spectra',
        'fourier-plot': 'fourier',
    };
    const REFERENCE_SCALE_ICON = {
        width: 24,
        height: 24,
        path: 'M12 2 L17.5 8 H13.6 V16 H17.5 L12 22 L6.5 16 H10.4 V8 H6.5 Z',
        transform: 'matrix(1 0 0 1 0 0)',
    };

    // ---- saving ------------------------------------------------------------------------------------

    // In the desktop window files are saved by the program, through a native Save As dialog: first through
    // the window's own object (window.DesktopApi), otherwise through the server's save routes, which
    // answer 404 outside the desktop window. In a browser every file is a plain download.
    const SAVE_DATA_ROUTE = '/desktop-save-data';
    const SAVE_URL_ROUTE = '/desktop-save-url';
    const NOTICE_MILLISECONDS = 6000;
    let saveRoutesActive = true;  // until a route says desktop saving is not active

    function desktopApi() {
        const api = window.DesktopApi;
        return api && typeof api.save_data_url === 'function' && typeof api.save_url === 'function' ? api : null;
    }

    let noticeTimer = null;
    function showSaveNotice(text, isError) {
        let notice = document.getElementById('save-notice');
        if (!notice) {
            notice = document.createElement('div');
            notice.id = 'save-notice';
            notice.setAttribute('role', 'status');
            document.body.appendChild(notice);
        }
        notice.textContent = text;
        notice.className = isError ? 'save-notice save-notice-error' : 'save-notice';
        clearTimeout(noticeTimer);
        noticeTimer = setTimeout(() => { notice.className = 'save-notice hidden'; }, NOTICE_MILLISECONDS);
    }

    function hideSaveNotice() {
        const notice = document.getElementById('save-notice');
        if (notice) notice.className = 'save-notice hidden';
        clearTimeout(noticeTimer);
    }

    function reportSaved(path) {
        showSaveNotice(path ? `Saved to ${path}` : 'Saved.', false);
    }

    function errorText(error) {
        return (error && error.message) || String(error || 'The file could not be saved.');
    }

    function reportFailure(error) {
        showSaveNotice(`Not saved: ${errorText(error)}`, true);
    }

    // A download or export of the page that failed: what it was, and why.
    function reportPageFailure(what, error) {
        showSaveNotice(`${what}: ${errorText(error)}`, true);
    }

    // Posts to a save route: true when the route handled the save (saved, cancelled or failed with a
    // message shown), false when desktop saving is not active and the browser must download instead.
    async function saveThroughRoute(route, body) {
        if (!saveRoutesActive) return false;
        let answer;
        try {
            answer = await fetch(route, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify(body),
            });
        } catch (error) {
            return false;
        }
        let reply = null;
        try {
            reply = await answer.json();
        } catch (error) {
            reply = null;
        }
        if (answer.status === 404 || !reply) {
            saveRoutesActive = false;
            return false;
        }
        if (reply.ok && reply.cancelled) return true;
        if (reply.ok) reportSaved(reply.path);
        else reportFailure(new Error(reply.error));
        return true;
    }

    function browserDownload(name, href) {
        const link = document.createElement('a');
        link.download = name || '';
        link.href = href;
        link.style.display = 'none';
        document.body.appendChild(link);
        link.click();
        link.remove();
    }

    function downloadDataUrl(name, dataUrl) {
        let objectUrl = null;
        try {
            objectUrl = URL.createObjectURL(dataUrlToBlob(dataUrl));
            browserDownload(name, objectUrl);
        } catch (error) {
            browserDownload(name, dataUrl);
        }
        if (objectUrl) setTimeout(() => URL.revokeObjectURL(objectUrl), 60000);
    }

    function dataUrlToBlob(dataUrl) {
        const comma = dataUrl.indexOf(',');
        const header = dataUrl.slice(0, comma);
        const type = (header.match(/^data:([^;,]+)/) || [])[1] || 'application/octet-stream';
        const bytes = atob(dataUrl.slice(comma + 1));
        const array = new Uint8Array(bytes.length);
        for (let i = 0; i < bytes.length; i += 1) array[i] = bytes.charCodeAt(i);
        return new Blob([array], { type });
    }

    // The one way out of the page for an image the page made.
    async function saveDataUrl(name, dataUrl) {
        const api = desktopApi();
        if (api) {
            try {
                if (await api.save_data_url(name, dataUrl)) reportSaved(null);
            } catch (error) {
                reportFailure(error);
            }
            return;
        }
        if (await saveThroughRoute(SAVE_DATA_ROUTE, { filename: name, data_url: dataUrl })) return;
        downloadDataUrl(name, dataUrl);
    }

    // The file name of a Content-Disposition header (filename*=UTF-8'' first, then filename=).
    function dispositionName(header) {
        const text = header || '';
        const extended = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(text);
        if (extended) {
            try {
                return decodeURIComponent(extended[1].trim());
            } catch (error) {
                // falls through to the plain name
            }
        }
        const plain = /filename\s*=\s*"([^"]*)"/i.exec(text) || /filename\s*=\s*([^;]+)/i.exec(text);
        return plain ? plain[1].trim() : '';
    }

    // In a browser a server file is fetched first and saved from the answer: a link that navigated to a
    // failing route would replace the dashboard with the error text, and the viewer, left without a page,
    // would end. A failure is shown in the page instead.
    async function downloadFromServer(name, href) {
        const what = `${name || 'The file'} could not be downloaded`;
        showSaveNotice(`Preparing ${name || 'the download'}…`, false);
        let reply;
        try {
            reply = await fetch(href);
        } catch (error) {
            reportPageFailure(what, new Error('the viewer does not answer'));
            return;
        }
        if (!reply.ok) {
            const text = (await reply.text().catch(() => '')).trim();
            reportPageFailure(what, new Error(`${text || reply.statusText || 'the server refused it'} (HTTP ${reply.status})`));
            return;
        }
        let blob;
        try {
            blob = await reply.blob();
        } catch (error) {
            reportPageFailure(what, new Error('the transfer was cut off'));
            return;
        }
        const objectUrl = URL.createObjectURL(blob);
        browserDownload(dispositionName(reply.headers.get('Content-Disposition')) || name || 'download', objectUrl);
        setTimeout(() => URL.revokeObjectURL(objectUrl), 60000);
        hideSaveNotice();  // the browser shows its own downloads
    }

    // The one way out of the page for a file the server makes (event package, envelope image).
    async function saveUrl(name, href) {
        const url = new URL(href, window.location.href).href;
        const api = desktopApi();
        if (api) {
            try {
                if (await api.save_url(name, url)) reportSaved(null);
            } catch (error) {
                reportFailure(error);
            }
            return;
        }
        if (await saveThroughRoute(SAVE_URL_ROUTE, { url, filename: name })) return;
        await downloadFromServer(name, url);
    }

    if (typeof window.saveDataUrl !== 'function') window.saveDataUrl = saveDataUrl;

    function save(name, dataUrl) {
        return window.saveDataUrl(name, dataUrl);
    }

    // The page's download links never navigate: in the desktop window the program saves them, in a
    // browser they are fetched and saved from the answer.
    const SAVE_LINKS = '#download-event-link, a.save-envelope';
    document.addEventListener('click', (event) => {
        const link = event.target.closest && event.target.closest(SAVE_LINKS);
        if (!link || !link.getAttribute('href')) return;
        event.preventDefault();
        const href = link.getAttribute('href');
        const name = link.getAttribute('download') || decodeURIComponent(href.split('/').pop() || '') || 'download';
        saveUrl(name, href);
    });

    // ---- names ---------------------------------------------------------------------------------------

    function runtimeValue(id, property) {
        const runtime = window.viewerRuntime;
        return runtime ? runtime.get(id, property) : null;
    }

    function selectedLabel(id) {
        const value = runtimeValue(id, 'value');
        const options = runtimeValue(id, 'options') || [];
        if (value === null || value === undefined) return null;
        const option = options.find((entry) => entry && String(entry.value) === String(value));
        return option ? String(option.label) : null;
    }

    function activeEvent() {
        const event = runtimeValue('active-event', 'data');
        return typeof event === 'string' && event ? event : null;
    }

    function fileNamePart(text, fallback) {
        const cleaned = String(text || '').replace(/\s+-\s+/g, '_').replace(/[^A-Za-z0-9.-]+/g, '_')
            .replace(/^_+|_+$/g, '');
        return cleaned || fallback;
    }

    function chartFileName(chartId) {
        // A chart of the whole event (the ground-motion model) names its own file.
        const element = document.getElementById(chartId);
        const meta = element && element.layout && element.layout.meta;
        if (meta && typeof meta.export_name === 'string' && meta.export_name) {
            return `${fileNamePart(meta.export_name, 'figure')}.png`;
        }
        const figure = FIGURE_NAMES[chartId] || chartId || 'figure';
        return `${fileNamePart(activeEvent(), 'no_event')}_${fileNamePart(selectedLabel('station-dropdown'),
            'no_station')}_${figure}.png`;
    }

    // 2024-05-20_18-10-00_UTC reads as 2024-05-20 18:10:00 UTC.
    function readableEvent(event) {
        const match = /^(\d{4}-\d{2}-\d{2})_(\d{2})-(\d{2})-(\d{2})_UTC$/.exec(event || '');
        return match ? `${match[1]} ${match[2]}:${match[3]}:${match[4]} UTC` : (event || '');
    }

    // ---- composing exported images ---------------------------------------------------------------------

    function loadImage(source) {
        return new Promise((resolve, reject) => {
            const image = new Image();
            image.onload = () => resolve(image);
            image.onerror = () => reject(new Error(`cannot load image ${source.slice(0, 60)}`));
            image.src = source;
        });
    }

    let logosPromise = null;
    function loadLogos() {
        if (!logosPromise) {
            // An export without logos is still worth having.
            logosPromise = loadImage(LOGOS_URL).catch(() => null);
        }
        return logosPromise;
    }

    function font(weight, size) {
        return `${weight} ${size}px ${EXPORT_FONT}`;
    }

    function drawHeader(context, logos, width, unit, title, subtitle) {
        const height = HEADER_HEIGHT * unit;
        context.fillStyle = '#ffffff';
        context.fillRect(0, 0, width, height);
        let textLeft = HEADER_PADDING * unit;
        if (logos) {
            const logoHeight = LOGOS_HEIGHT * unit;
            const logoWidth = logos.naturalWidth * (logoHeight / logos.naturalHeight);
            context.drawImage(logos, HEADER_PADDING * unit, (height - logoHeight) / 2, logoWidth, logoHeight);
            textLeft += logoWidth + HEADER_PADDING * unit;
        }
        const right = width - HEADER_PADDING * unit;
        const room = right - textLeft;
        context.textAlign = 'right';
        context.textBaseline = 'alphabetic';
        if (title && room > 0) {
            let size = 18 * unit;
            context.font = font(700, size);
            while (context.measureText(title).width > room && size > 9 * unit) {
                size -= unit;
                context.font = font(700, size);
            }
            context.fillStyle = '#172033';
            context.fillText(title, right, subtitle ? height * 0.48 : height * 0.6);
        }
        if (subtitle && room > 0) {
            context.font = font(500, 13 * unit);
            context.fillStyle = '#5b6b82';
            context.fillText(subtitle, right, height * 0.78);
        }
        context.fillStyle = '#e2e8f0';
        context.fillRect(0, height - unit, width, unit);
    }

    function decodeEntities(text) {
        const area = document.createElement('textarea');
        area.innerHTML = text;
        return area.value;
    }

    // export_info is a short HTML text: lines separated by <br>, bold parts in <b>…</b>.
    function htmlLines(html) {
        return String(html).split(/<br\s*\/?>/i).map((line) => {
            const runs = [];
            let bold = false;
            for (const piece of line.split(/(<\/?b>)/i)) {
                if (/^<b>$/i.test(piece)) bold = true;
                else if (/^<\/b>$/i.test(piece)) bold = false;
                else if (piece) runs.push({ text: decodeEntities(piece.replace(/<[^>]*>/g, '')), bold });
            }
            return runs;
        });
    }

    function drawSidePanel(context, html, left, top, width, height, unit) {
        context.fillStyle = '#f8fafc';
        context.fillRect(left, top, width, height);
        context.fillStyle = '#e2e8f0';
        context.fillRect(left, top, unit, height);
        const padding = SIDE_PANEL_PADDING * unit;
        const maxWidth = width - 2 * padding;
        const lineHeight = SIDE_LINE_HEIGHT * unit;
        let y = top + padding + 12 * unit;
        context.textAlign = 'left';
        context.textBaseline = 'alphabetic';
        context.font = font(700, 11 * unit);
        context.fillStyle = '#5b6b82';
        context.fillText('EVENT AND STATION', left + padding, y);
        y += lineHeight * 1.4;
        for (const runs of htmlLines(html)) {
            let x = left + padding;
            for (const run of runs) {
                context.font = font(run.bold ? 700 : 400, SIDE_FONT_SIZE * unit);
                context.fillStyle = run.bold ? '#172033' : '#34425a';
                for (const word of run.text.split(/(\s+)/)) {
                    if (!word) continue;
                    const wordWidth = context.measureText(word).width;
                    if (x + wordWidth > left + padding + maxWidth && x > left + padding && word.trim()) {
                        x = left + padding;
                        y += lineHeight;
                    }
                    if (x === left + padding && !word.trim()) continue;
                    context.fillText(word, x, y);
                    x += wordWidth;
                }
            }
            y += lineHeight;
        }
    }

    // The figure image below a header with the logos (and a title), with an optional side panel.
    async function composeExport({ image, width, height, unit, title, subtitle, sideHtml }) {
        const [figure, logos] = await Promise.all([loadImage(image), loadLogos()]);
        const side = sideHtml ? SIDE_PANEL_WIDTH * unit : 0;
        const header = HEADER_HEIGHT * unit;
        const canvas = document.createElement('canvas');
        canvas.width = Math.round(width + side);
        canvas.height = Math.round(height + header);
        const context = canvas.getContext('2d');
        context.fillStyle = '#ffffff';
        context.fillRect(0, 0, canvas.width, canvas.height);
        drawHeader(context, logos, canvas.width, unit, title, subtitle);
        context.drawImage(figure, 0, header, width, height);
        if (sideHtml) drawSidePanel(context, sideHtml, width, header, side, height, unit);
        return canvas.toDataURL('image/png');
    }

    // ---- chart export ------------------------------------------------------------------------------------

    function exportInfo(gd) {
        const meta = gd.layout && gd.layout.meta;
        if (meta && typeof meta.export_info === 'string' && meta.export_info) return meta.export_info;
        const hidden = document.getElementById('spectra-export-info');
        const text = hidden ? hidden.textContent.trim() : '';
        return text || null;
    }

    function withoutBasemap(gd) {
        const layout = JSON.parse(JSON.stringify(gd.layout || {}));
        layout.map = Object.assign({}, layout.map, { style: BLANK_MAP_STYLE });
        return { data: JSON.parse(JSON.stringify(gd.data || [])), layout, config: { displayModeBar: false } };
    }

    // Offline the basemap tiles fail and plotly.js gives up on the whole map image; the map is then
    // exported as the page shows it, markers, labels and star without the background.
    async function chartImage(gd, options) {
        try {
            return await Plotly.toImage(gd, options);
        } catch (error) {
            if (!error || error.message !== MAP_ERROR_MESSAGE) throw error;
            return Plotly.toImage(withoutBasemap(gd), options);
        }
    }

    async function exportChart(gd) {
        const layout = gd._fullLayout;
        if (!layout) return;
        const options = (gd._context && gd._context.toImageButtonOptions) || {};
        const scale = Number(options.scale) > 0 ? Number(options.scale) : 1;
        const width = options.width || layout.width;
        const height = options.height || layout.height;
        try {
            const image = await chartImage(gd, { format: 'png', width, height, scale });
            const meta = (gd.layout && gd.layout.meta) || {};
            const composed = await composeExport({
                image,
                width: width * scale,
                height: height * scale,
                unit: scale,
                title: typeof meta.export_title === 'string' ? meta.export_title : null,
                sideHtml: gd.id === 'spectra-plot' ? exportInfo(gd) : null,
            });
            await save(chartFileName(gd.id), composed);
        } catch (error) {
            reportPageFailure(`${chartFileName(gd.id)} could not be exported`, error);
        }
    }

    // ---- reference scale ------------------------------------------------------------------------------------

    function referenceRange(figureOrGd) {
        const layout = figureOrGd && figureOrGd.layout;
        const range = layout && layout.meta && layout.meta.reference_y_range;
        if (!Array.isArray(range) || range.length !== 2) return null;
        const [low, high] = range.map(Number);
        return Number.isFinite(low) && Number.isFinite(high) && low < high ? [low, high] : null;
    }

    function applyReferenceScale(gd) {
        const range = referenceRange(gd);
        if (range) Plotly.relayout(gd, { 'yaxis.range': range, 'yaxis.autorange': false });
    }

    function markReferenceScale(id, figure) {
        const element = document.getElementById(id);
        if (element) element.classList.toggle('has-reference-scale', referenceRange(figure) !== null);
    }

    // ---- exact axis limits ---------------------------------------------------------------------------------

    let limitsWindow = null;

    function closeAxisLimits() {
        if (limitsWindow) {
            limitsWindow.remove();
            limitsWindow = null;
        }
    }

    function axisShown(axis, value) {
        const shown = axis.type === 'log' ? 10 ** value : value;
        return Number.isFinite(shown) ? String(Number(shown.toPrecision(6))) : '';
    }

    function plainTitle(gd) {
        const title = gd._fullLayout && gd._fullLayout.title && gd._fullLayout.title.text;
        return title ? decodeEntities(String(title).replace(/<br\s*\/?>/gi, ' ').replace(/<[^>]*>/g, '')) : '';
    }

    function element(tag, className, text) {
        const node = document.createElement(tag);
        if (className) node.className = className;
        if (text !== undefined) node.textContent = text;
        return node;
    }

    // Reads one axis's pair of inputs: null to leave the axis as it is (both empty, or both as shown
    // when the window opened), or the new range.
    function readPair(axis, name, minInput, maxInput) {
        const low = minInput.value.trim();
        const high = maxInput.value.trim();
        if (!low && !high) return null;
        if (low === minInput.defaultValue && high === maxInput.defaultValue) return null;
        const min = Number(low);
        const max = Number(high);
        if (!low || !high || !Number.isFinite(min) || !Number.isFinite(max)) {
            throw new Error(`Enter both ${name} limits as numbers.`);
        }
        if (!(min < max)) throw new Error(`The ${name} minimum must be below the ${name} maximum.`);
        if (axis.type === 'log') {
            if (min <= 0) throw new Error(`The ${name} axis is logarithmic: enter limits above zero.`);
            return [Math.log10(min), Math.log10(max)];
        }
        return [min, max];
    }

    function openAxisLimits(gd) {
        closeAxisLimits();
        const xaxis = gd._fullLayout.xaxis;
        const yaxis = gd._fullLayout.yaxis;
        const overlay = element('div', 'axis-limits-window');
        const card = element('div', 'axis-limits-card');
        card.setAttribute('role', 'dialog');
        card.setAttribute('aria-label', 'Exact axis limits');
        const head = element('div', 'axis-limits-head');
        head.append(element('h2', '', 'Exact axis limits'));
        const close = element('button', '', '×');
        close.type = 'button';
        close.title = 'Close';
        head.append(close);
        card.append(head);
        const title = plainTitle(gd);
        if (title) card.append(element('p', 'axis-limits-chart', title));

        const grid = element('div', 'axis-limits-grid');
        grid.append(element('span', ''), element('span', '', 'Minimum'), element('span', '', 'Maximum'));
        const inputs = {};
        for (const [name, axis] of [['X', xaxis], ['Y', yaxis]]) {
            grid.append(element('span', '', name));
            for (const [end, index] of [['min', 0], ['max', 1]]) {
                const input = element('input');
                input.type = 'number';
                input.step = 'any';
                input.name = `${name.toLowerCase()}-${end}`;
                input.value = axisShown(axis, axis.range[index]);
                input.defaultValue = input.value;
                grid.append(input);
                inputs[input.name] = input;
            }
        }
        card.append(grid);
        const message = element('p', 'axis-limits-message');
        card.append(message);
        const actions = element('div', 'axis-limits-actions');
        const autoscale = element('button', '', 'Autoscale');
        const apply = element('button', 'primary', 'Apply');
        autoscale.type = 'button';
        apply.type = 'button';
        actions.append(autoscale, apply);
        card.append(actions);
        overlay.append(card);

        const doApply = () => {
            try {
                const x = readPair(xaxis, 'X', inputs['x-min'], inputs['x-max']);
                const y = readPair(yaxis, 'Y', inputs['y-min'], inputs['y-max']);
                const update = {};
                if (x) Object.assign(update, { 'xaxis.range': x, 'xaxis.autorange': false });
                if (y) Object.assign(update, { 'yaxis.range': y, 'yaxis.autorange': false });
                if (Object.keys(update).length) Plotly.relayout(gd, update);
                closeAxisLimits();
            } catch (error) {
                message.textContent = error.message;
            }
        };
        apply.addEventListener('click', doApply);
        autoscale.addEventListener('click', () => {
            Plotly.relayout(gd, { 'xaxis.autorange': true, 'yaxis.autorange': true });
            closeAxisLimits();
        });
        close.addEventListener('click', closeAxisLimits);
        overlay.addEventListener('mousedown', (event) => {
            if (event.target === overlay) closeAxisLimits();
        });
        overlay.addEventListener('keydown', (event) => {
            if (event.key === 'Escape') closeAxisLimits();
            // Enter on a button presses that button (× closes, Apply applies once); in a field it applies.
            if (event.key === 'Enter' && !(event.target instanceof HTMLButtonElement)) {
                event.preventDefault();
                doApply();
            }
        });

        document.body.append(overlay);
        limitsWindow = overlay;
        inputs['x-min'].focus();
        inputs['x-min'].select();
    }

    function isCartesian(gd) {
        const layout = gd && gd._fullLayout;
        return Boolean(layout && typeof layout._has === 'function' && layout._has('cartesian') &&
            layout.xaxis && layout.yaxis);
    }

    // plotly.js counts the clicks itself (a native dblclick does not reach the chart while it drags),
    // and reports a double-click on the plotting area as plotly_doubleclick.
    function watchGraph(gd) {
        if (!gd || gd.plotToolsWatched || typeof gd.on !== 'function') return;
        gd.plotToolsWatched = true;
        gd.on('plotly_doubleclick', () => {
            if (isCartesian(gd)) openAxisLimits(gd);
        });
    }

    function watchGraphs() {
        document.querySelectorAll('[data-component="Graph"]').forEach(watchGraph);
    }

    // ---- shaking map ----------------------------------------------------------------------------------------

    async function saveShakemap() {
        const image = document.getElementById('shake-image');
        const source = image && image.getAttribute('src');
        if (!source) return;
        try {
            const picture = await loadImage(source);
            const event = activeEvent();
            const label = selectedLabel('shake-dropdown') || 'Estimated shaking';
            const width = picture.naturalWidth;
            const height = picture.naturalHeight;
            const composed = await composeExport({
                image: source,
                width,
                height,
                unit: Math.max(1, width / SHAKEMAP_UNIT_WIDTH),
                title: `Estimated Shaking — ${label}`,
                subtitle: readableEvent(event),
            });
            await save(`${fileNamePart(event, 'no_event')}_shakemap_${fileNamePart(label, 'map')}.png`, composed);
        } catch (error) {
            reportPageFailure('The shaking map could not be saved', error);
        }
    }

    document.addEventListener('click', (event) => {
        if (event.target.closest && event.target.closest('#save-shakemap')) saveShakemap();
    });

    // ---- CSV tables ------------------------------------------------------------------------------------------

    function utf8DataUrl(type, text) {
        const bytes = new TextEncoder().encode(text);
        let binary = '';
        for (let i = 0; i < bytes.length; i += 1) binary += String.fromCharCode(bytes[i]);
        return `data:${type};base64,${btoa(binary)}`;
    }

    async function exportCsv(table) {
        const event = activeEvent();
        const station = runtimeValue('station-dropdown', 'value');
        if (!table || !event || station === null || station === undefined) return;
        const query = new URLSearchParams({
            event,
            station: String(station),
            quantity: runtimeValue('record-quantity', 'value') || '',
            damping: runtimeValue('spectra-damping', 'value') || '',
            smoothing: runtimeValue('fourier-smoothing', 'value') || '',
            measure: runtimeValue('spectra-measure', 'value') || '',
        });
        // The last valid processing, as the charts show it.
        const processing = runtimeValue('processing', 'data');
        if (processing && typeof processing === 'object') {
            query.set('band_low', String(processing.low_hz));
            query.set('band_high', String(processing.high_hz));
            query.set('band_order', String(processing.order));
        }
        return saveCsvFrom(`/export-csv/${table}?${query}`, `${table}.csv`);
    }

    // A chart whose figure names its own table (layout.meta.csv_url) is exported from there.
    async function saveCsvFrom(url, fallbackName) {
        try {
            const reply = await fetch(url);
            const text = await reply.text();
            if (!reply.ok) throw new Error(`${text.trim() || reply.statusText} (HTTP ${reply.status})`);
            const name = dispositionName(reply.headers.get('Content-Disposition')) || fallbackName;
            await save(name, utf8DataUrl('text/csv', text));
        } catch (error) {
            reportPageFailure(`${fallbackName} could not be exported`, error);
        }
    }

    function exportChartCsv(gd) {
        const url = gd && gd.layout && gd.layout.meta && gd.layout.meta.csv_url;
        if (typeof url === 'string' && url) return saveCsvFrom(url, 'table.csv');
        return exportCsv(CSV_TABLES[gd && gd.id]);
    }

    document.addEventListener('click', (event) => {
        if (event.target.closest && event.target.closest('#export-parameters')) exportCsv('parameters');
    });

    // ---- chart settings --------------------------------------------------------------------------------------

    document.addEventListener('viewer:ready', watchGraphs);
    document.addEventListener('viewer:update', (event) => {
        const { id, property, value } = event.detail || {};
        if (property !== 'figure') return;
        markReferenceScale(id, value);
        watchGraph(document.getElementById(id));
    });

    if (window.Plotly && typeof Plotly.setPlotConfig === 'function') {
        // Defaults under every chart's own settings: the camera keeps the chart's image options
        // (format, scale) but adds the logos; plotly's own double-click reset gives way to the
        // exact-limits window (the toolbar's Reset axes stays); charts are never offered for upload
        // to the library's cloud service.
        Plotly.setPlotConfig({
            doubleClick: false,
            showSendToCloud: false,
            modeBarButtonsToRemove: ['toImage'],
            modeBarButtonsToAdd: [
                { name: 'exportWithLogos', title: EXPORT_TITLE, icon: Plotly.Icons.camera, click: exportChart },
                { name: 'exportCsv', title: CSV_TITLE, icon: Plotly.Icons.disk, click: exportChartCsv },
                {
                    name: 'referenceScale',
                    title: REFERENCE_SCALE_TITLE,
                    icon: REFERENCE_SCALE_ICON,
                    click: applyReferenceScale,
                },
            ],
        });
    }

    window.plotTools = {
        exportChart, applyReferenceScale, openAxisLimits, saveShakemap, chartFileName, saveDataUrl, saveUrl,
        exportCsv, exportChartCsv,
    };
})();
