// Records what the runtime tells page scripts, so the browser test can check it.
window.demoEvents = [];
for (const name of ['viewer:ready', 'viewer:update', 'viewer:property-change', 'viewer:binding-error']) {
    document.addEventListener(name, (event) => window.demoEvents.push({ name, detail: event.detail }));
}
window.demoScriptOrder = (window.demoScriptOrder || []).concat('demo.js');
