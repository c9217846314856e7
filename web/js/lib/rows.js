// The list's rows: one per item, with what the sort reads, kept in title
// order from one state to the next. Most states bring the items the page
// already holds (a change of one item, of the sync status, of a setting):
// those keep their rows and the order is left alone.

import { TYPES, subtitleOf, titleOf } from './items.js';
import { fold } from './search.js';

// A key whose plain string order is the list's order, made from the folded
// title (lower case, "ё" read as "е"): numbers padded so that "Сервер 9"
// comes before "Сервер 10". Plain string compares sort 10,000 titles several
// times faster than a collator does.
const DIGIT = /\d/;
const DIGITS = /\d+/g;
const ZEROS = Array.from({ length: 16 }, (_, i) => '0'.repeat(i));
const padded = (digits) => (digits.length < 16 ? ZEROS[16 - digits.length] + digits : digits);

function sortKey(folded) {
  return DIGIT.test(folded) ? folded.replace(DIGITS, padded) : folded;
}

// Whether two items are the same version of one item. The native side
// stamps "updated" (in milliseconds) on every change of an item, so the id
// and the stamp tell; comparing every value instead reads ten times as much
// memory, which is what a push of 10,000 items spends its time on.
function sameVersion(a, b) {
  return a.updated === b.updated && a.id === b.id;
}

// What the list shows of one item and sorts it by. Only what the sort needs
// is computed up front; the second line waits until a row shows it, so the
// first paint of a large vault costs little more than the sort. The item is
// the state's own object, never a copy.
class ListRow {
  constructor(item) {
    this.item = item;
    this.title = titleOf(item);
    this.key = sortKey(fold(this.title.trim()));
    // The type as its place in TYPES, one past them for a type the page does not know.
    const type = TYPES.indexOf(item.t);
    this.type = type < 0 ? TYPES.length : type;
    this.seen = 0;
    this.secondLine = null;
  }

  get subtitle() {
    this.secondLine ??= subtitleOf(this.item);
    return this.secondLine;
  }
}

const byKey = (a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

// Up to this many new rows are placed one by one rather than sorted in.
const FEW = 32;

// Where a row with `key` goes in sorted rows: after those not greater.
function placeOf(sorted, key) {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (sorted[middle].key <= key) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The rows of the latest item list, sorted by title; equal titles keep the
// order in which they came. An unchanged item keeps its row (whatever its
// place in the list), so a state that changes one item costs two comparisons
// per item and one search for the changed item's place.
export class RowIndex {
  constructor() {
    this.sorted = [];
    this.inPushOrder = [];
    this.byId = null; // made when first needed, then kept up to date
    this.generation = 0;
  }

  // The rows of the previous list by id, for items that moved or changed. A
  // list that arrives whole (after an unlock) never needs them.
  rowsById(before) {
    if (!this.byId) {
      this.byId = new Map();
      for (const row of before) if (typeof row.item.id === 'string') this.byId.set(row.item.id, row);
    }
    return this.byId;
  }

  // Takes a new item list; returns whether the list's rows or their order
  // changed. Either way every row holds the new list's item from then on.
  update(items) {
    const before = this.inPushOrder;
    const generation = ++this.generation;
    const rows = new Array(items.length);
    const added = [];
    let changed = items.length !== before.length;
    for (let i = 0; i < items.length; i += 1) {
      const item = items[i];
      let row = before[i];
      if (!row || row.seen === generation || !sameVersion(row.item, item)) {
        changed = true;
        row = before.length ? this.rowsById(before).get(item.id) : undefined;
        // A row serves one item: a second item with the same id gets its own.
        if (!row || row.seen === generation || !sameVersion(row.item, item)) {
          row = new ListRow(item);
          added.push(row);
          if (this.byId && typeof item.id === 'string') this.byId.set(item.id, row);
        }
      }
      row.item = item;
      row.seen = generation;
      rows[i] = row;
    }
    this.inPushOrder = rows;
    // The same items in another order sort as before.
    if (!changed || (!added.length && rows.length === this.sorted.length &&
                     this.sorted.every((row) => row.seen === generation))) return false;

    // The kept rows are already in order: a few new ones are put in their
    // places (after kept ones of the same title), many are sorted in.
    const sorted = [];
    for (const row of this.sorted) if (row.seen === generation) sorted.push(row);
    if (added.length > FEW) {
      for (const row of added) sorted.push(row);
      sorted.sort(byKey);
    } else {
      for (const row of added) sorted.splice(placeOf(sorted, row.key), 0, row);
    }
    this.sorted = sorted;
    if (this.byId?.size > rows.length) {
      for (const [id, row] of this.byId) if (row.seen !== generation) this.byId.delete(id);
    }
    return true;
  }

  clear() {
    this.sorted = [];
    this.inPushOrder = [];
    this.byId = null;
  }
}
