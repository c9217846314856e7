// The list's search and type filter over the sorted rows of lib/rows.js.
// The text a search looks through is built once per item list: every row's
// fields, folded and joined into one string, so that a keystroke is a few
// scans of that string by the engine's own substring search rather than
// 10,000 small ones, and allocates nothing but the rows it returns.

import { TYPES, text } from './items.js';

// Lower case, "ё" read as "е", so that "Ёлка" is found by "елка".
export function fold(value) {
  return value.toLowerCase().replaceAll('ё', 'е');
}

// Words split at spaces, and at the mark that ends a row in the search
// text (below), which no word may hold.
export function parseQuery(query) {
  return fold(query).split(/[\s\0]+/).filter(Boolean);
}

// What a search looks through: the title, the user name and the address (the
// site's host is part of it), and the fields a type adds; as the item holds
// them, since the whole text is folded at once. A field never holds the mark
// that ends a row.
const ROW_END = '\0';
const clean = (value) => (value.includes(ROW_END) ? value.replaceAll(ROW_END, ' ') : value);

function addFields(fields, row) {
  const { item } = row;
  fields.push(clean(row.title.trim()), clean(text(item, 'user')), clean(text(item, 'url')));
  if (item.t === 'totp') fields.push(clean(text(item, 'issuer')), clean(text(item, 'account')));
  if (item.t === 'passkey') fields.push(clean(text(item, 'rpId')), clean(text(item, 'rp')), clean(text(item, 'userName')));
  fields.push(ROW_END);
}

// Matches per type for the filter buttons, from a tally by type number
// (lib/rows.js numbers the types: comparing the type texts of items that
// arrived as JSON costs a lookup of the text each time).
function countsOf(tally) {
  const counts = { all: tally.reduce((sum, n) => sum + n, 0) };
  TYPES.forEach((t, i) => {
    counts[t] = tally[i];
  });
  return counts;
}

// The search and the type filter over one sorted list of rows.
//
// The text searched is one string for all rows, each field followed by a
// line break (which no query word holds, so no match spans two fields or two
// rows) and each row by ROW_END; row k's fields start at starts[k].
// Joining whole fields once and folding the result is several times faster
// than building a string per row, and leaves a few large strings behind
// rather than one per field, so the page does not stall to collect them
// right after an unlock. It is built on the first search, or earlier in steps
// by prepare() while the page is idle.
export class Finder {
  constructor(rows) {
    this.rows = rows;
    this.text = null;
    this.fields = [];
    this.starts = new Int32Array(rows.length + 1);
    this.gathered = 0; // rows whose fields are in `fields`
    this.totals = null;
    this.hits = new Int32Array(rows.length);
    this.marks = new Uint32Array(rows.length);
    this.stamp = 0;
  }

  // Gathers the fields of up to `count` more rows, and joins them once
  // all are in; returns whether the text is ready. A key pressed while the
  // page prepares in steps waits for one step at most.
  prepare(count = Infinity) {
    if (this.text !== null) return true;
    const end = Math.min(this.rows.length, this.gathered + count);
    for (let k = this.gathered; k < end; k += 1) addFields(this.fields, this.rows[k]);
    this.gathered = end;
    if (end < this.rows.length) return false;
    // Folding may lengthen a letter ("İ" becomes two), so the rows'
    // places are read from the folded text.
    const all = fold(this.fields.join('\n'));
    for (let k = 1, at = -1; k <= end; k += 1) {
      at = all.indexOf(ROW_END, at + 1);
      this.starts[k] = at + 1;
    }
    this.text = all;
    this.fields = null;
    return true;
  }

  // How many rows match every word; their positions are hits[0..count).
  // The first word's matches fill hits, each further word keeps those it
  // matches too. One loop without callbacks: a first search runs it cold.
  match(words) {
    this.prepare();
    const { text: all, starts, hits, marks } = this;
    let count = 0;
    for (let w = 0; w < words.length; w += 1) {
      const word = words[w];
      const stamp = ++this.stamp;
      let k = 0;
      for (let at = all.indexOf(word); at >= 0; at = all.indexOf(word, starts[k + 1])) {
        while (starts[k + 1] <= at) k += 1;
        if (w === 0) {
          hits[count] = k;
          count += 1;
        } else {
          marks[k] = stamp;
        }
      }
      if (w === 0) continue;
      let kept = 0;
      for (let i = 0; i < count; i += 1) {
        if (marks[hits[i]] === stamp) {
          hits[kept] = hits[i];
          kept += 1;
        }
      }
      count = kept;
    }
    return count;
  }

  // The rows that match every word of the query and the type filter
  // ("all" or one type), with the count of matches per type for the filter
  // buttons.
  filter(query, type = 'all') {
    const words = parseQuery(query);
    if (!words.length) return this.everything(type);
    const count = this.match(words);
    const wanted = TYPES.indexOf(type);
    const tally = new Array(TYPES.length + 1).fill(0);
    const rows = [];
    for (let i = 0; i < count; i += 1) {
      const row = this.rows[this.hits[i]];
      tally[row.type] += 1;
      if (wanted < 0 || row.type === wanted) rows.push(row);
    }
    return { rows, counts: countsOf(tally) };
  }

  everything(type) {
    if (!this.totals) {
      const tally = new Array(TYPES.length + 1).fill(0);
      for (const row of this.rows) tally[row.type] += 1;
      this.totals = countsOf(tally);
    }
    const wanted = TYPES.indexOf(type);
    const rows = wanted < 0 ? this.rows : this.rows.filter((row) => row.type === wanted);
    return { rows, counts: { ...this.totals } };
  }
}
