// Reports each load to the test through the clipboard, which outlives the web
// process: the load's number in this tab and whether the engine is locked.
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
const post = message => window.webkit.messageHandlers.vault.postMessage(message);
const state = await post({method: 'state'});
await post({method: 'copy', args: {text: `loaded, locked=${state.locked}`, sensitive: false}});
document.body.dataset.ready = String(performance.now());
