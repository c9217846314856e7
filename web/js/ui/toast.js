// Short confirmations ("Пароль скопирован…") in a polite live region. A
// toast sits at the bottom, or at the top when a form field is there: it
// never covers what a person may be typing into.

import { overlapArea } from '../lib/geometry.js';

let hideTimer = null;
const SPOTS = ['bottom', 'top'];
const FIELDS = 'input:not([type="hidden"]), select, textarea';

function fieldBoxes() {
  return [...document.querySelectorAll(FIELDS)]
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

export function toast(message, { error = false } = {}) {
  const el = document.getElementById('toast');
  el.textContent = message;
  el.classList.toggle('error', error);
  el.hidden = false;
  place(el);
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    el.hidden = true;
    el.textContent = '';
  }, 4000);
}
