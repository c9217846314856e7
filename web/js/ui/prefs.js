// The parts of a preferences view: groups of rows on cards, as the
// desktop's own preferences show them.

import { h, uid } from './dom.js';

// A group of preferences: its title above a card of rows and blocks.
export function card(title, { id = uid('g'), className = '' } = {}, ...children) {
  return h('section', { class: `pref-group ${className}`.trim(), 'aria-labelledby': id },
    h('h3', { id, class: 'pref-title', text: title }),
    h('div', { class: 'pref-card' }, children));
}

// One preference: its name (and a line on what it does) beside its control.
// `input` is the control the name labels; a group of controls (`labelId`)
// is labelled by its own aria-labelledby.
export function row({ label, hint, control, input, labelId }) {
  const hintEl = hint ? h('p', { class: 'pref-hint', id: uid('hint'), text: hint }) : null;
  if (input) {
    input.id ||= uid('pref');
    if (hintEl) input.setAttribute('aria-describedby', hintEl.id);
  }
  const name = input
    ? h('label', { class: 'pref-label', for: input.id, text: label })
    : h('span', { class: 'pref-label', id: labelId, text: label });
  return h('div', { class: 'pref-row' },
    h('div', { class: 'pref-text' }, name, hintEl),
    h('div', { class: 'pref-control' }, control));
}

