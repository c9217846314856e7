import { test } from 'node:test';
import assert from 'node:assert/strict';
import { visibleRange, revealScrollTop, moveSelection } from '../../web/js/lib/window.js';
import { delayToNextSecond, ringFraction, endingSoon, remainingAt } from '../../web/js/lib/countdown.js';

test('the list renders the rows in view and a few around them', () => {
  assert.deepEqual(visibleRange(0, 520, 52, 10000, 6), { start: 0, end: 16 });
  assert.deepEqual(visibleRange(52 * 5000 + 10, 520, 52, 10000, 6), { start: 4994, end: 5017 });
  assert.deepEqual(visibleRange(52 * 9999, 520, 52, 10000, 6), { start: 9993, end: 10000 });
  assert.deepEqual(visibleRange(-40, 520, 52, 3, 6), { start: 0, end: 3 });
  assert.deepEqual(visibleRange(0, 520, 52, 0), { start: 0, end: 0 });
});

test('a selected row is scrolled into view, and the selection stays in range', () => {
  assert.equal(revealScrollTop(3, 0, 520, 52), 0);
  assert.equal(revealScrollTop(10, 0, 520, 52), 52);
  assert.equal(revealScrollTop(2, 520, 520, 52), 104);
  assert.equal(moveSelection(-1, 1, 5), 0);
  assert.equal(moveSelection(-1, -1, 5), 4);
  assert.equal(moveSelection(3, 10, 5), 4);
  assert.equal(moveSelection(1, -10, 5), 0);
  assert.equal(moveSelection(0, 1, 0), -1);
});

test('codes refresh just after each second and the ring counts down between answers', () => {
  assert.equal(delayToNextSecond(1_700_000_000_250, 15), 765);
  assert.equal(delayToNextSecond(1_700_000_000_000, 15), 1015);
  assert.equal(ringFraction(15, 30), 0.5);
  assert.equal(ringFraction(40, 30), 1);
  assert.equal(ringFraction(5, 0), 0);
  assert.equal(endingSoon(5, 30), true);
  assert.equal(endingSoon(6, 30), false);
  assert.equal(endingSoon(3, 10), true);
  const then = 1_700_000_000_900;
  assert.equal(remainingAt(10, 30, then, then + 150), 9); // a second boundary passed
  assert.equal(remainingAt(2, 30, then, then + 3000), 29); // the period wrapped
  assert.equal(remainingAt(10, 30, then, then), 10);
});
