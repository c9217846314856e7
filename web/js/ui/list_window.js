// The window over a long list: only the rows on screen (and a few around
// them) exist as elements, reused as the list scrolls, so 10,000 items cost
// what thirty do. It knows where the list is scrolled and which rows are
// live; what a row shows is the caller's (`rows`).

import { OVERSCAN, visibleRange, revealScrollTop } from '../lib/window.js';

// The row height is fixed by the style sheet; read once, as reading style
// while a new screen waits for its first layout forces that layout early.
let rowHeight = 0;

// `el`: the scrolling element, `spacer` the child that gives it its height.
// `rows`: { count(), listRowAt(index), make(), fill(row, index), place(row, index) }.
// `rendered()` is called after every render.
export function rowWindow(el, spacer, rows, rendered) {
  // The viewport as last seen by the scroll and resize observers: reading
  // it from the element after changing the list would force a layout.
  let scrollTop = 0;
  let viewport = 0;
  const live = new Map(); // index -> row element
  const spare = [];
  let frame = 0;

  // The scroll position once the list has its new height (the element clamps
  // it at its next layout).
  function clampedScrollTop() {
    return Math.max(0, Math.min(scrollTop, rows.count() * rowHeight - viewport));
  }

  // Rows [start, end) to have as elements: those on screen, and `around`
  // more on each side so that a quick scroll finds them ready.
  function rangeOf(around) {
    // Until the first layout, the window's height stands in for the list's.
    return visibleRange(clampedScrollTop(), viewport || window.innerHeight, rowHeight, rows.count(), around);
  }

  // With `onScreenFirst` (new rows for a search or a filter) only the rows
  // on screen are filled in this frame and those around them in the next:
  // a keystroke's frame then lays out and paints what is seen and no more.
  function render({ onScreenFirst = false } = {}) {
    cancelAnimationFrame(frame);
    frame = 0;
    const { start, end } = rangeOf(OVERSCAN);
    for (const [index, row] of live) {
      if (index < start || index >= end || row.listRow !== rows.listRowAt(index)) {
        live.delete(index);
        spare.push(row);
      }
    }
    const now = onScreenFirst ? rangeOf(0) : { start, end };
    for (let i = now.start; i < now.end; i += 1) {
      let row = live.get(i);
      if (!row) {
        row = spare.pop() ?? rows.make();
        live.set(i, row);
        rows.fill(row, i);
        if (!row.isConnected) el.append(row);
      } else {
        rows.place(row, i);
      }
    }
    // Rows not needed now leave the list but are kept for the next fill.
    for (const row of spare) if (row.isConnected) row.remove();
    if (live.size < end - start) schedule();
    rendered();
  }

  function schedule() {
    if (!frame) frame = requestAnimationFrame(render);
  }

  function scrollTo(top) {
    if (top !== scrollTop) el.scrollTop = scrollTop = top;
  }

  el.addEventListener('scroll', () => {
    scrollTop = el.scrollTop;
    schedule();
  }, { passive: true });
  // Also when a hidden list is shown again, which may have lost its place.
  new ResizeObserver(() => {
    viewport = el.clientHeight;
    scrollTop = el.scrollTop;
    schedule();
  }).observe(el);

  return {
    live,
    render,
    scrollTo,
    // Top of the row at `index`, in pixels.
    topOf: (index) => index * rowHeight,
    // The list now has `count` rows.
    resize(count) {
      rowHeight ||= parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row-height')) || 52;
      spacer.style.height = `${count * rowHeight}px`;
    },
    // Every live row is filled anew at the next render.
    refillAll() {
      for (const row of live.values()) spare.push(row);
      live.clear();
    },
    reveal(index) {
      viewport ||= el.clientHeight; // not yet reported by the observer
      scrollTo(revealScrollTop(index, clampedScrollTop(), viewport, rowHeight));
    },
    // Rows a Page Up or Page Down moves by.
    pageSize: () => Math.max(1, Math.floor((viewport || el.clientHeight) / rowHeight) - 1),
  };
}
