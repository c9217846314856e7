// Short confirmations ("Пароль скопирован…") in a polite live region. A
// toast sits at the bottom, or at the top when a form field is there: it
// never covers what a person may be typing into or clicking, nor an error.

import { overlapArea } from '../lib/geometry.js';

let hideTimer = null;
const SPOTS = ['bottom', 'top'];
// What a toast keeps clear of: the fields, the errors said about them, and
// the buttons (a toast over "Сохранить" takes the click).
const KEEP_CLEAR = 'input:not([type="hidden"]), select, textarea, button, .field-error, .form-error';

// Under an open dialog the page cannot be used: only the dialog counts.
function fieldBoxes() {
  const scope = document.querySelector('dialog[open]') ?? document;
  return [...scope.querySelectorAll(KEEP_CLEAR)]
    .map((el) => el.getBoundingClientRect())
    .filter((box) => box.width > 1 && box.height > 1);
}

function place(el) {
  const fields = fieldBoxes();
  let best = null;
  for (const spot of SPOTS) {
    el.dataset.place = spot;
    const box = el.getBoundingClientRect();
    const covered = fields.reduce((sum, field) => sum + overlapArea(box, field), 0);
    if (covered === 0) return;
    if (!best || covered < best.covered) best = { spot, covered };
  }
  el.dataset.place = best.spot;
}

// While a toast shows, the page may change under it (an editor opens after
// a copy): it finds its spot again once per frame of changes.
let placeFrame = 0;
const watcher = new MutationObserver(() => {
  placeFrame ||= requestAnimationFrame(() => {
    placeFrame = 0;
    const el = document.getElementById('toast');
    if (!el.hidden) place(el);
  });
});

export function toast(message, { error = false } = {}) {
  const el = document.getElementById('toast');
  el.textContent = message;
  el.classList.toggle('error', error);
  el.hidden = false;
  place(el);
  watcher.observe(document.body, { childList: true, subtree: true });
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    watcher.disconnect();
    el.hidden = true;
    el.textContent = '';
  }, 4000);
}
