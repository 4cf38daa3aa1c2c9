// Hint text of the estimated-shaking card.
//
// While the card shows no map, the stylesheet writes a grey hint into it, chosen by the card body's
// data-hint attribute: none yet (no event is active) asks the user to pick one; "no-maps" says that the
// active event has none; "maps" shows no text, the map being on its way. The event selection's answer
// writes both the active event and the map list, so they are followed here.
(() => {
    'use strict';

    let activeEvent = null;
    let mapCount = 0;

    function showHint() {
        const body = document.querySelector('.shake-body');
        if (!body) return;
        if (!activeEvent) body.removeAttribute('data-hint');
        else body.dataset.hint = mapCount > 0 ? 'maps' : 'no-maps';
    }

    document.addEventListener('viewer:update', (event) => {
        const { id, property, value } = event.detail || {};
        if (id === 'active-event' && property === 'data') {
            activeEvent = typeof value === 'string' && value !== '' ? value : null;
        } else if (id === 'shake-dropdown' && property === 'options') {
            mapCount = Array.isArray(value) ? value.length : 0;
        } else {
            return;
        }
        showHint();
    });
})();
