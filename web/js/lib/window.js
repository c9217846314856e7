// Arithmetic of the virtualised list: which rows a viewport shows and where to
// scroll so that a chosen row becomes visible. Rows all have the same height.

// Extra rows on each side of a viewport, so a fast scroll does not show
// empty space.
export const OVERSCAN = 6;

// Rows [start, end) to render for a viewport, with `overscan` extra rows on
// each side.
export function visibleRange(scrollTop, viewportHeight, rowHeight, count, overscan = OVERSCAN) {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const last = Math.ceil((Math.max(0, scrollTop) + viewportHeight) / rowHeight);
  return {
    start: Math.max(0, Math.min(count, first - overscan)),
    end: Math.min(count, last + overscan),
  };
}

// The scroll position that brings row `index` fully into view, or the current
// one when it is already visible.
export function revealScrollTop(index, scrollTop, viewportHeight, rowHeight) {
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewportHeight) return Math.max(0, bottom - viewportHeight);
  return scrollTop;
}

// Moves a selection by `step` rows (Page Up/Down pass a page), kept in range.
export function moveSelection(index, step, count) {
  if (count <= 0) return -1;
  if (index < 0) return step > 0 ? 0 : count - 1;
  return Math.max(0, Math.min(count - 1, index + step));
}
