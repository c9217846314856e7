// One row of the item list: its elements, made once and reused for whichever
// list row scrolls into its place, and what they show of it.

import { h } from './dom.js';
import { tileOf, iconDomainOf } from '../lib/items.js';
import { groupCode } from '../lib/format.js';
import { ringSvg, setRingOn } from './ring.js';
import { codeOf } from './codes.js';
import { iconOf } from './icons.js';

export function makeRow() {
  const tile = h('span', { class: 'tile', 'aria-hidden': 'true' });
  const title = h('span', { class: 'row-title' });
  const sub = h('span', { class: 'row-sub' });
  const code = h('span', { class: 'row-code mono', hidden: true });
  const dial = ringSvg();
  dial.classList.add('hidden');
  const row = h('div', { class: 'row', role: 'option' }, tile, h('span', { class: 'row-text' }, title, sub), code, dial);
  row.parts = { tile, title, sub, code, dial };
  return row;
}

// The site's icon when `showIcons` allows one and it is at hand (else it is
// asked for, and `iconArrived` called once it comes), or the tinted letter.
export function fillTile(row, listRow, showIcons, iconArrived) {
  const { tile } = row.parts;
  const domain = showIcons ? iconDomainOf(listRow.item) : '';
  const url = domain ? iconOf(domain, iconArrived) : null;
  if (url) {
    if (tile.dataset.icon !== url) {
      const img = h('img', { src: url, alt: '', width: 24, height: 24 });
      tile.replaceChildren(img);
      tile.dataset.icon = url;
      tile.classList.add('has-icon');
      tile.style.removeProperty('--tile');
    }
    return;
  }
  const { letter, tint } = tileOf(listRow.item, listRow.title);
  delete tile.dataset.icon;
  tile.classList.remove('has-icon');
  tile.textContent = letter;
  tile.style.setProperty('--tile', `var(--tint-${tint})`);
}

// A code item's current code and its countdown ring.
export function fillCode(row, listRow) {
  const { code, dial } = row.parts;
  const c = listRow.item.t === 'totp' ? codeOf(listRow.item.id) : null;
  code.hidden = !c;
  dial.classList.toggle('hidden', !c);
  if (!c) return;
  code.textContent = groupCode(c.code);
  setRingOn(dial, c.remaining, c.period);
}

// What a row shows of its place in the list, written only when it changes.
export function placeRow(row, index, setSize, selected) {
  if (row.setSize !== setSize) {
    row.setSize = setSize;
    row.setAttribute('aria-setsize', String(setSize));
  }
  if (row.isSelected !== (index === selected)) {
    row.isSelected = index === selected;
    row.setAttribute('aria-selected', String(row.isSelected));
  }
}

// Fills a row for the list row at `index`: `top` is its offset in pixels, the
// rest as placeRow and fillTile take them.
export function fillRow(row, listRow, index, { top, setSize, selected, showIcons, iconArrived }) {
  row.listRow = listRow;
  row.id = `row-${index}`;
  row.style.transform = `translateY(${top}px)`;
  row.setAttribute('aria-posinset', String(index + 1));
  placeRow(row, index, setSize, selected);
  row.parts.title.textContent = listRow.title;
  row.parts.sub.textContent = listRow.subtitle;
  row.dataset.type = listRow.item.t;
  fillTile(row, listRow, showIcons, iconArrived);
  fillCode(row, listRow);
}
