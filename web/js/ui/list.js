// The item list: an ARIA listbox whose selection is its active descendant,
// over the window of live rows (list_window.js) that list_row.js fills.

import { h } from './dom.js';
import { moveSelection } from '../lib/window.js';
import { makeRow, fillRow, placeRow, fillTile, fillCode } from './list_row.js';
import { rowWindow } from './list_window.js';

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

  const shown = rowWindow(el, spacer, {
    count: () => rows.length,
    listRowAt: (index) => rows[index],
    make: makeRow,
    fill: (row, index) => fillRow(row, rows[index], index, {
      top: shown.topOf(index), setSize: rows.length, selected, showIcons, iconArrived: refreshSoon,
    }),
    place: (row, index) => placeRow(row, index, rows.length, selected),
  }, () => {
    if (shown.live.has(selected)) el.setAttribute('aria-activedescendant', `row-${selected}`);
    else el.removeAttribute('aria-activedescendant');
  });

  // Icons come back one by one: one redraw of the tiles per frame for all of them.
  let refreshFrame = 0;
  function refreshSoon() {
    refreshFrame ||= requestAnimationFrame(() => {
      refreshFrame = 0;
      for (const row of shown.live.values()) fillTile(row, row.listRow, showIcons, refreshSoon);
    });
  }

  function select(index, { reveal = true, notify = true } = {}) {
    selected = index;
    if (reveal && index >= 0) shown.reveal(index);
    shown.render();
    if (notify) onSelect(rows[index]?.item ?? null);
  }

  // Keys shared by the list and the search field.
  function handleKey(event) {
    const steps = { ArrowDown: 1, ArrowUp: -1, PageDown: shown.pageSize(), PageUp: -shown.pageSize() };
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
  el.addEventListener('click', (event) => {
    const row = event.target.closest('.row');
    if (!row) return;
    const index = rows.indexOf(row.listRow);
    if (index < 0) return;
    select(index, { reveal: false });
    if (event.target.closest('.row-code') && row.listRow.item.t === 'totp') onCopyCode(row.listRow.item);
    onOpen(row.listRow.item, { focus: false });
  });

  return {
    el,
    handleKey,
    // New rows (a search, a filter, a new state); keeps the selection on the
    // same item when it is still listed, and the rows on screen that still
    // show the same item. Rows for another question (`anew`: a search or a
    // filter) start at the top, or at the selected item.
    setRows(next, { selectedId = null, icons = true, anew = false } = {}) {
      const keepId = selectedId ?? rows[selected]?.item.id ?? null;
      rows = next;
      shown.resize(rows.length);
      selected = keepId === null ? -1 : rows.findIndex((e) => e.item.id === keepId);
      if (icons !== showIcons) {
        showIcons = icons;
        shown.refillAll();
      }
      if (anew && selected >= 0) shown.reveal(selected);
      else if (anew) shown.scrollTo(0);
      shown.render({ onScreenFirst: anew });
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
      for (const row of shown.live.values()) if (row.listRow.item.t === 'totp') fillCode(row, row.listRow);
    },
    count: () => rows.length,
  };
}
