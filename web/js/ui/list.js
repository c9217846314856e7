// The virtualised item list: only the rows on screen (and a few around them)
// exist as elements, reused as the list scrolls, so 10,000 items cost what
// thirty do. It is an ARIA listbox; the selection is its active descendant.

import { h } from './dom.js';
import { OVERSCAN, visibleRange, revealScrollTop, moveSelection } from '../lib/window.js';
import { tileOf, iconDomainOf } from '../lib/items.js';
import { groupCode } from '../lib/format.js';
import { ringSvg, setRingOn } from './ring.js';
import { codeOf } from './codes.js';
import { iconOf } from './icons.js';

// The row height is fixed by the style sheet; read once, as reading style
// while a new screen waits for its first layout forces that layout early.
let rowHeight = 0;

export function createList({ onOpen, onSelect, onCopyCode, onDelete, label }) {
  const spacer = h('div', { class: 'list-spacer' });
  const el = h('div', {
    class: 'list',
    role: 'listbox',
    tabindex: '0',
    'aria-label': label,
  }, spacer);

  let rows = [];
  let selected = -1;
  let showIcons = true;
  // The viewport as last seen by the scroll and resize observers: reading
  // it from the element after changing the list would force a layout.
  let scrollTop = 0;
  let viewport = 0;
  const live = new Map(); // index -> row element
  const spare = [];
  let frame = 0;

  function makeRow() {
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

  function fillTile(row, entry) {
    const { tile } = row.parts;
    const domain = showIcons ? iconDomainOf(entry.item) : '';
    const url = domain ? iconOf(domain, refreshSoon) : null;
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
    const { letter, tint } = tileOf(entry.item, entry.title);
    delete tile.dataset.icon;
    tile.classList.remove('has-icon');
    tile.textContent = letter;
    tile.style.setProperty('--tile', `var(--tint-${tint})`);
  }

  function fillCode(row, entry) {
    const { code, dial } = row.parts;
    const c = entry.item.t === 'totp' ? codeOf(entry.item.id) : null;
    code.hidden = !c;
    dial.classList.toggle('hidden', !c);
    if (!c) return;
    code.textContent = groupCode(c.code);
    setRingOn(dial, c.remaining, c.period);
  }

  // What a row shows of its place in the list, written only when it changes.
  function place(row, index) {
    if (row.setSize !== rows.length) {
      row.setSize = rows.length;
      row.setAttribute('aria-setsize', String(rows.length));
    }
    if (row.isSelected !== (index === selected)) {
      row.isSelected = index === selected;
      row.setAttribute('aria-selected', String(row.isSelected));
    }
  }

  function fill(row, index) {
    const entry = rows[index];
    row.entry = entry;
    row.id = `row-${index}`;
    row.style.transform = `translateY(${index * rowHeight}px)`;
    row.setAttribute('aria-posinset', String(index + 1));
    place(row, index);
    row.parts.title.textContent = entry.title;
    row.parts.sub.textContent = entry.subtitle;
    row.dataset.type = entry.item.t;
    fillTile(row, entry);
    fillCode(row, entry);
  }

  // The scroll position once the list has its new height (the element clamps
  // it at its next layout).
  function clampedScrollTop() {
    return Math.max(0, Math.min(scrollTop, rows.length * rowHeight - viewport));
  }

  // Rows [start, end) to have as elements: those on screen, and `around`
  // more on each side so that a quick scroll finds them ready.
  function rangeOf(around) {
    // Until the first layout, the window's height stands in for the list's.
    return visibleRange(clampedScrollTop(), viewport || window.innerHeight, rowHeight, rows.length, around);
  }

  // With `onScreenFirst` (new rows for a search or a filter) only the rows
  // on screen are filled in this frame and those around them in the next:
  // a keystroke's frame then lays out and paints what is seen and no more.
  function render({ onScreenFirst = false } = {}) {
    cancelAnimationFrame(frame);
    frame = 0;
    const { start, end } = rangeOf(OVERSCAN);
    for (const [index, row] of live) {
      if (index < start || index >= end || row.entry !== rows[index]) {
        live.delete(index);
        spare.push(row);
      }
    }
    const now = onScreenFirst ? rangeOf(0) : { start, end };
    for (let i = now.start; i < now.end; i += 1) {
      let row = live.get(i);
      if (!row) {
        row = spare.pop() ?? makeRow();
        live.set(i, row);
        fill(row, i);
        if (!row.isConnected) el.append(row);
      } else {
        place(row, i);
      }
    }
    // Rows not needed now leave the list but are kept for the next fill.
    for (const row of spare) if (row.isConnected) row.remove();
    if (live.size < end - start) schedule();
    if (live.has(selected)) el.setAttribute('aria-activedescendant', `row-${selected}`);
    else el.removeAttribute('aria-activedescendant');
  }

  function schedule() {
    if (!frame) frame = requestAnimationFrame(render);
  }

  function onScroll() {
    scrollTop = el.scrollTop;
    schedule();
  }

  // Icons come back one by one: one redraw of the tiles per frame for all of them.
  let refreshFrame = 0;
  function refreshSoon() {
    refreshFrame ||= requestAnimationFrame(() => {
      refreshFrame = 0;
      for (const row of live.values()) fillTile(row, row.entry);
    });
  }

  function scrollTo(top) {
    if (top !== scrollTop) el.scrollTop = scrollTop = top;
  }

  function reveal(index) {
    viewport ||= el.clientHeight; // not yet reported by the observer
    scrollTo(revealScrollTop(index, clampedScrollTop(), viewport, rowHeight));
  }

  function select(index, { reveal: show = true, notify = true } = {}) {
    selected = index;
    if (show && index >= 0) reveal(index);
    render();
    if (notify) onSelect(rows[index]?.item ?? null);
  }

  function pageSize() {
    return Math.max(1, Math.floor((viewport || el.clientHeight) / rowHeight) - 1);
  }

  // Keys shared by the list and the search field.
  function handleKey(event) {
    const steps = { ArrowDown: 1, ArrowUp: -1, PageDown: pageSize(), PageUp: -pageSize() };
    if (event.key in steps) {
      select(moveSelection(selected, steps[event.key], rows.length));
    } else if (event.key === 'Home' && event.target === el) {
      select(moveSelection(-1, 1, rows.length));
    } else if (event.key === 'End' && event.target === el) {
      select(moveSelection(-1, -1, rows.length));
    } else if (event.key === 'Enter' && selected >= 0) {
      onOpen(rows[selected].item);
    } else if (event.key === 'Delete' && event.target === el && selected >= 0) {
      onDelete(rows[selected].item);
    } else {
      return false;
    }
    event.preventDefault();
    return true;
  }

  el.addEventListener('keydown', handleKey);
  el.addEventListener('scroll', onScroll, { passive: true });
  el.addEventListener('click', (event) => {
    const row = event.target.closest('.row');
    if (!row) return;
    const index = rows.indexOf(row.entry);
    if (index < 0) return;
    select(index, { reveal: false });
    if (event.target.closest('.row-code') && row.entry.item.t === 'totp') onCopyCode(row.entry.item);
    onOpen(row.entry.item, { focus: false });
  });
  // Also when a hidden list is shown again, which may have lost its place.
  new ResizeObserver(() => {
    viewport = el.clientHeight;
    scrollTop = el.scrollTop;
    schedule();
  }).observe(el);

  return {
    el,
    handleKey,
    // New rows (a search, a filter, a new state); keeps the selection on the
    // same item when it is still listed, and the rows on screen that still
    // show the same entry. Rows for another question (`anew`: a search or a
    // filter) start at the top, or at the selected item.
    setRows(next, { selectedId = null, icons = true, anew = false } = {}) {
      const keepId = selectedId ?? rows[selected]?.item.id ?? null;
      rows = next;
      rowHeight ||= parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row-height')) || 52;
      spacer.style.height = `${rows.length * rowHeight}px`;
      selected = keepId === null ? -1 : rows.findIndex((e) => e.item.id === keepId);
      if (icons !== showIcons) {
        showIcons = icons;
        for (const row of live.values()) spare.push(row);
        live.clear();
      }
      if (anew && selected >= 0) reveal(selected);
      else if (anew) scrollTo(0);
      render({ onScreenFirst: anew });
    },
    selectId(id) {
      const index = rows.findIndex((e) => e.item.id === id);
      select(index, { notify: false });
    },
    selectFirst() {
      select(rows.length ? 0 : -1);
    },
    selectedItem: () => rows[selected]?.item ?? null,
    // The item to select once `id` is gone: the next row, else the one before.
    neighbourOf(id) {
      const index = rows.findIndex((e) => e.item.id === id);
      if (index < 0) return null;
      return (rows[index + 1] ?? rows[index - 1])?.item ?? null;
    },
    refreshCodes() {
      for (const row of live.values()) if (row.entry.item.t === 'totp') fillCode(row, row.entry);
    },
    count: () => rows.length,
  };
}
