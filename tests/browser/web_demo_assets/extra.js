// Loaded after demo.js: page scripts come in name order.
window.demoScriptOrder = (window.demoScriptOrder || []).concat('extra.js');
