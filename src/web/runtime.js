// Browser runtime of the dashboard page.
//
// The server renders the element tree once; interactive components carry their properties as JSON in
// a data-props attribute and are brought to life here (drop-downs on tom-select, charts on plotly.js,
// stores, buttons, number inputs). Every element property has an address "id.property". Bindings,
// listed in the embedded configuration, name the addresses they read and write; when an input changes
// by a user action this runtime posts the binding's inputs and states to the server, applies the
// outputs of the answer and lets every output that changed fire the bindings that take it as input.
//
// Page scripts use window.viewerRuntime.get(id, property) and .set(id, property, value) (the latter as
// if the user had made the change) and these events on document:
//   "viewer:ready"            once the components are rendered and the load-time bindings are posted;
//   "viewer:update"           {detail: {id, property, value}} after each output applied from an answer;
//   "viewer:property-change"  {detail: {id, property, value}} after each change made by the user;
//   "viewer:binding-error"    {detail: {binding, status, message}} when a call fails (outputs are kept).
(() => {
    'use strict';

    const CONFIG_ELEMENT_ID = 'viewer-runtime-config';
    const BINDING_URL = '/_web/binding/';
    const OPTION_HEIGHT_VARIABLE = '--viewer-option-height';
    // plotly.js rejects with this when map tiles cannot be fetched (offline), also from redraws of its
    // own that nobody awaits; traces, labels and image layers are drawn all the same.
    const MAP_ERROR_MESSAGE = 'Map error.';

    const components = new Map();     // element id → component view
    const latestCall = new Map();     // binding name → sequence number of its newest call
    let config = { title: document.title, loadingTitle: document.title, bindings: [] };
    let pendingCalls = 0;
    let callSequence = 0;

    // ---- values -------------------------------------------------------------------------------

    function clone(value) {
        if (value === undefined) return undefined;
        return typeof structuredClone === 'function' ? structuredClone(value) : JSON.parse(JSON.stringify(value));
    }

    function sameValue(a, b) {
        if (a === b) return true;
        return JSON.stringify(a === undefined ? null : a) === JSON.stringify(b === undefined ? null : b);
    }

    function parseAddress(text) {
        const dot = text.lastIndexOf('.');
        return { id: text.slice(0, dot), property: text.slice(dot + 1) };
    }

    function dispatch(name, detail) {
        document.dispatchEvent(new CustomEvent(name, { detail }));
    }

    // ---- components -----------------------------------------------------------------------------

    class Dropdown {
        constructor(element, props) {
            this.element = element;
            this.props = props;
            this.keys = new Map();  // option key (text, as tom-select keeps it) → the option's own value
            if (props.optionHeight) element.style.setProperty(OPTION_HEIGHT_VARIABLE, `${props.optionHeight}px`);
            const select = document.createElement('select');
            if (element.id) select.id = `${element.id}-select`;
            element.appendChild(select);
            const settings = {
                options: this.tomOptions(props.options),
                items: this.keyOf(props.value) === null ? [] : [this.keyOf(props.value)],
                valueField: 'value',
                labelField: 'label',
                searchField: ['label'],
                sortField: '$order',
                placeholder: props.placeholder || '',
                maxOptions: null,
                create: false,
                allowEmptyOption: false,
                plugins: props.clearable ? ['clear_button'] : [],
                onDelete: () => Boolean(this.props.clearable),
                onChange: (key) => this.picked(key),
            };
            if (props.searchable === false) settings.controlInput = null;
            this.tom = new TomSelect(select, settings);
        }

        static normalisedOptions(options) {
            return (Array.isArray(options) ? options : []).map((option) =>
                option !== null && typeof option === 'object'
                    ? { label: String(option.label ?? option.value), value: option.value }
                    : { label: String(option), value: option });
        }

        keyOf(value) {
            return value === null || value === undefined ? null : String(value);
        }

        tomOptions(options) {
            this.keys = new Map();
            return Dropdown.normalisedOptions(options).map((option) => {
                const key = String(option.value);
                this.keys.set(key, option.value);
                return { label: option.label, value: key };
            });
        }

        picked(key) {
            const value = key === '' || key === null || key === undefined
                ? null : (this.keys.has(key) ? this.keys.get(key) : key);
            if (sameValue(value, this.props.value)) return;
            this.props.value = value;
            userChanged(this.element.id, 'value', value);
        }

        owns(property) {
            return ['options', 'value', 'placeholder', 'clearable', 'searchable', 'optionHeight'].includes(property);
        }

        write(property, value) {
            this.props[property] = value;
            if (property === 'options') {
                // Replaced silently: new options are not a pick, so they fire nothing by themselves.
                this.tom.clear(true);
                this.tom.clearOptions(() => false);
                this.tom.addOptions(this.tomOptions(value));
                this.tom.refreshOptions(false);
                this.showValue();
            } else if (property === 'value') {
                this.showValue();
            } else if (property === 'placeholder') {
                this.tom.settings.placeholder = value || '';
                if (this.tom.control_input) this.tom.control_input.setAttribute('placeholder', value || '');
                this.tom.inputState();
            } else if (property === 'optionHeight') {
                if (value) this.element.style.setProperty(OPTION_HEIGHT_VARIABLE, `${value}px`);
                else this.element.style.removeProperty(OPTION_HEIGHT_VARIABLE);
            }
        }

        showValue() {
            const key = this.keyOf(this.props.value);
            if (key === null || !this.keys.has(key)) this.tom.clear(true);
            else this.tom.setValue(key, true);
        }
    }

    class Graph {
        constructor(element, props) {
            this.element = element;
            this.props = props;
            this.lastSize = null;
            this.render();
            if (typeof ResizeObserver === 'function') {
                // A chart in a container that changes size (a dialog that opens, a grid that reflows)
                // follows it, not only when the window itself is resized.
                this.observer = new ResizeObserver(() => this.followSize());
                this.observer.observe(element);
            }
        }

        owns(property) {
            return property === 'figure' || property === 'config';
        }

        write(property, value) {
            this.props[property] = value;
            this.render();
        }

        render() {
            const figure = this.props.figure || {};
            const settings = Object.assign({ responsive: true }, this.props.config || {});
            try {
                // plotly.js keeps and amends the objects it is given; the stored figure stays as sent.
                const drawn = Plotly.react(this.element, clone(figure.data || []), clone(figure.layout || {}),
                    settings);
                if (drawn && typeof drawn.then === 'function') {
                    drawn.catch((error) => {
                        if (!isMapError(error)) console.error(`chart ${this.element.id} could not be drawn:`, error);
                    });
                }
            } catch (error) {
                console.error(`chart ${this.element.id} could not be drawn:`, error);
            }
        }

        followSize() {
            const { clientWidth: width, clientHeight: height } = this.element;
            if (width === 0 || height === 0) return;
            const size = `${width}x${height}`;
            if (size === this.lastSize) return;
            const first = this.lastSize === null;
            this.lastSize = size;
            if (!first) resizeGraph(this.element);
        }
    }

    function isMapError(error) {
        return Boolean(error) && error.message === MAP_ERROR_MESSAGE;
    }

    function resizeGraph(element) {
        if (!element._fullLayout) return;
        const resized = Plotly.Plots.resize(element);
        if (resized && typeof resized.catch === 'function') {
            resized.catch((error) => {
                if (!isMapError(error)) console.error(`chart ${element.id} could not be resized:`, error);
            });
        }
    }

    class Store {
        constructor(element, props) {
            this.element = element;
            this.props = props;
        }

        owns(property) {
            return property === 'data';
        }

        write(property, value) {
            this.props[property] = value;
        }
    }

    class Button {
        constructor(element, props) {
            this.element = element;
            this.props = props;
            if (typeof props.n_clicks !== 'number') props.n_clicks = 0;
            element.addEventListener('click', () => {
                this.props.n_clicks += 1;
                userChanged(element.id, 'n_clicks', this.props.n_clicks);
            });
        }

        owns(property) {
            return property === 'n_clicks';
        }

        write(property, value) {
            this.props[property] = value;
        }
    }

    class NumberInput {
        constructor(element, props) {
            this.element = element;
            this.props = props;
            // "change" comes with Enter, when the field is left, and with each step of its arrows.
            const reportOn = props.commit === 'change' ? 'change' : 'input';
            element.addEventListener(reportOn, () => {
                const value = element.value === '' ? null : Number(element.value);
                const committed = Number.isFinite(value) ? value : null;
                if (reportOn === 'change' && sameValue(committed, this.props.value)) return;
                this.props.value = committed;
                userChanged(element.id, 'value', this.props.value);
            });
        }

        owns(property) {
            return ['value', 'min', 'step', 'placeholder', 'commit'].includes(property);
        }

        write(property, value) {
            this.props[property] = value;
            if (property === 'value') {
                this.element.value = value === null || value === undefined ? '' : String(value);
            } else if (value === null || value === undefined) {
                this.element.removeAttribute(property);
            } else {
                this.element.setAttribute(property, String(value));
            }
        }
    }

    const COMPONENT_TYPES = { Dropdown, Graph, Store, Button, NumberInput };

    // ---- properties -------------------------------------------------------------------------------

    function read(id, property) {
        const component = components.get(id);
        if (component && component.owns(property)) return component.props[property] ?? null;
        const element = document.getElementById(id);
        if (!element) {
            console.warn(`no element with id "${id}"`);
            return null;
        }
        switch (property) {
            case 'className': return element.className;
            case 'children': return element.textContent;
            case 'style': return element.getAttribute('style');
            default: return element.getAttribute(property);
        }
    }

    function writeStyle(element, value) {
        element.removeAttribute('style');
        if (typeof value === 'string') {
            element.style.cssText = value;
        } else if (value && typeof value === 'object') {
            for (const [name, setting] of Object.entries(value)) {
                if (name.includes('-')) element.style.setProperty(name, String(setting));
                else element.style[name] = String(setting);
            }
        }
    }

    // Writes one property; returns whether its value changed.
    function write(id, property, value) {
        if (sameValue(read(id, property), value)) return false;
        const component = components.get(id);
        if (component && component.owns(property)) {
            component.write(property, value);
            return true;
        }
        const element = document.getElementById(id);
        if (!element) return false;
        const empty = value === null || value === undefined;
        switch (property) {
            case 'className':
                element.className = empty ? '' : String(value);
                break;
            case 'children':
                element.textContent = empty ? '' : (Array.isArray(value) ? value.join('') : String(value));
                break;
            case 'style':
                writeStyle(element, value);
                break;
            default:
                if (empty || (value === '' && (property === 'src' || property === 'href'))) {
                    element.removeAttribute(property);
                } else {
                    element.setAttribute(property, String(value));
                }
        }
        return true;
    }

    // ---- bindings ---------------------------------------------------------------------------------

    function showTitle() {
        document.title = pendingCalls > 0 ? config.loadingTitle : config.title;
    }

    function readAddress(text) {
        const { id, property } = parseAddress(text);
        return read(id, property);
    }

    async function post(binding, body) {
        const response = await fetch(BINDING_URL + encodeURIComponent(binding.name), {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(body),
        });
        if (!response.ok) {
            const error = new Error(await response.text());
            error.status = response.status;
            throw error;
        }
        const answer = await response.json();
        if (!answer || !Array.isArray(answer.outputs) || answer.outputs.length !== binding.outputs.length) {
            throw new Error(`the answer of binding "${binding.name}" does not match its outputs`);
        }
        return answer;
    }

    function call(binding, triggered) {
        const sequence = ++callSequence;
        latestCall.set(binding.name, sequence);
        const body = {
            inputs: binding.inputs.map(readAddress),
            states: binding.states.map(readAddress),
            triggered: triggered || null,
        };
        pendingCalls += 1;
        showTitle();
        post(binding, body)
            .then((answer) => {
                // Only the newest call of a binding may write: an older answer arriving late would
                // overwrite what the user asked for since.
                if (latestCall.get(binding.name) === sequence) apply(binding, answer);
            })
            .catch((error) => {
                console.warn(`binding "${binding.name}" failed:`, error.message);
                dispatch('viewer:binding-error', {
                    binding: binding.name, status: error.status || 0, message: error.message,
                });
            })
            .finally(() => {
                pendingCalls -= 1;
                showTitle();
            });
    }

    function apply(binding, answer) {
        const changed = [];
        answer.outputs.forEach((output, index) => {
            if (!output || output.no_update) return;
            const address = binding.outputs[index];
            const { id, property } = parseAddress(address);
            if (write(id, property, output.value)) changed.push(address);
            dispatch('viewer:update', { id, property, value: output.value });
        });
        fireBindingsOf(changed);
    }

    // Each binding that takes one of the changed addresses as input runs once, reporting the first of
    // its inputs that changed as the one that fired.
    function fireBindingsOf(changedAddresses) {
        if (changedAddresses.length === 0) return;
        const changed = new Set(changedAddresses);
        for (const binding of config.bindings) {
            const trigger = binding.inputs.find((input) => changed.has(input));
            if (trigger) call(binding, trigger);
        }
    }

    function userChanged(id, property, value) {
        dispatch('viewer:property-change', { id, property, value });
        fireBindingsOf([`${id}.${property}`]);
    }

    // ---- start ------------------------------------------------------------------------------------

    function readConfig() {
        const element = document.getElementById(CONFIG_ELEMENT_ID);
        if (!element) return;
        try {
            config = Object.assign(config, JSON.parse(element.textContent));
        } catch (error) {
            console.error('the page configuration cannot be read:', error);
        }
    }

    function createComponents() {
        for (const element of document.querySelectorAll('[data-component]')) {
            const Type = COMPONENT_TYPES[element.dataset.component];
            if (!Type) continue;
            let props = {};
            try {
                props = JSON.parse(element.dataset.props || '{}');
            } catch (error) {
                console.error(`properties of "${element.id}" cannot be read:`, error);
            }
            try {
                const component = new Type(element, props);
                if (element.id) components.set(element.id, component);
            } catch (error) {
                console.error(`component "${element.id}" could not be created:`, error);
            }
        }
    }

    let resizeScheduled = false;
    function resizeGraphsSoon() {
        if (resizeScheduled) return;
        resizeScheduled = true;
        requestAnimationFrame(() => {
            resizeScheduled = false;
            for (const component of components.values()) {
                if (component instanceof Graph) resizeGraph(component.element);
            }
        });
    }

    function start() {
        window.addEventListener('unhandledrejection', (event) => {
            if (isMapError(event.reason)) event.preventDefault();
        });
        readConfig();
        showTitle();
        createComponents();
        window.addEventListener('resize', resizeGraphsSoon);
        for (const binding of config.bindings) {
            if (binding.runAtLoad) call(binding, null);
        }
        dispatch('viewer:ready', {});
    }

    window.viewerRuntime = {
        get(id, property) {
            return clone(read(id, property));
        },
        set(id, property, value) {
            if (write(id, property, value)) userChanged(id, property, value);
        },
    };

    // Page scripts load after this one; starting once the document is parsed lets them listen for
    // "viewer:ready" first.
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
})();
