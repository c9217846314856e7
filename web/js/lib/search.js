// The list's search and type filter. An index is built once per state (the
// sort and the lower-casing are the costly parts); every keystroke then only
// scans prepared strings, which keeps 10,000 items well within one frame.

import { TYPES, text, titleOf, subtitleOf, domainOf } from './items.js';

// Lower case, "ё" read as "е", so that "Ёлка" is found by "елка".
export function fold(value) {
  return value.toLowerCase().replaceAll('ё', 'е');
}

// A key whose plain string order is the list's order: case and "ё" folded,
// numbers padded so that "Сервер 9" comes before "Сервер 10". Plain string
// compares sort 10,000 titles several times faster than a collator does.
const DIGIT = /\d/;
export function sortKey(title) {
  const folded = fold(title.trim());
  return DIGIT.test(folded) ? folded.replace(/\d+/g, (digits) => digits.padStart(16, '0')) : folded;
}

function searchTextOf(item, title) {
  const parts = [title, text(item, 'user'), text(item, 'url'), domainOf(item.url)];
  if (item.t === 'totp') parts.push(text(item, 'issuer'), text(item, 'account'));
  if (item.t === 'passkey') parts.push(text(item, 'rpId'), text(item, 'rp'), text(item, 'userName'));
  return fold(parts.join('\n'));
}

// One row of the list. Only what the sort needs is computed up front; the
// search text and the second line wait until a search or a row asks, so the
// first paint of a large vault costs little more than the sort.
class Entry {
  constructor(item) {
    this.item = item;
    this.title = titleOf(item);
    this.key = sortKey(this.title);
    this.seen = 0;
    this.searchText = null;
    this.secondLine = null;
  }

  get haystack() {
    this.searchText ??= searchTextOf(this.item, this.title);
    return this.searchText;
  }

  get subtitle() {
    this.secondLine ??= subtitleOf(this.item);
    return this.secondLine;
  }
}

let generation = 0;

// Entries sorted by title. `cache` (a Map kept by the caller between states)
// reuses the entries of items whose id and change time are unchanged, so a
// push that changes one item costs little more than the sort.
export function buildIndex(items, cache = new Map()) {
  generation += 1;
  const entries = new Array(items.length);
  for (let i = 0; i < items.length; i += 1) {
    const item = items[i];
    const cached = item.id === undefined ? undefined : cache.get(item.id);
    let entry;
    if (cached && cached.item.updated === item.updated) {
      entry = cached;
      entry.item = item;
    } else {
      entry = new Entry(item);
      if (item.id !== undefined) cache.set(item.id, entry);
    }
    entry.seen = generation;
    entries[i] = entry;
  }
  if (cache.size > items.length) {
    for (const [id, entry] of cache) if (entry.seen !== generation) cache.delete(id);
  }
  const order = entries.map((_, i) => i);
  order.sort((a, b) => {
    const ka = entries[a].key;
    const kb = entries[b].key;
    return ka < kb ? -1 : ka > kb ? 1 : a - b;
  });
  return order.map((i) => entries[i]);
}

function matches(haystack, words) {
  for (const word of words) if (!haystack.includes(word)) return false;
  return true;
}

export function parseQuery(query) {
  return fold(query).split(/\s+/).filter(Boolean);
}

// The entries that match every word of the query and the type filter ("all"
// or one type), with the count of matches per type for the filter buttons.
// `matched` holds the matches of every type: when the next query only adds
// to this one (typing on), it can be searched in place of the whole index.
export function filterIndex(index, query, type = 'all', pool = index) {
  const words = parseQuery(query);
  const counts = { all: 0 };
  for (const t of TYPES) counts[t] = 0;
  const rows = [];
  const matched = words.length ? [] : index;
  for (const entry of pool) {
    if (words.length && !matches(entry.haystack, words)) continue;
    if (words.length) matched.push(entry);
    const t = entry.item.t;
    counts.all += 1;
    if (t in counts) counts[t] += 1;
    if (type === 'all' || t === type) rows.push(entry);
  }
  return { rows, counts, matched };
}

// Whether the matches of `before` can stand in for the index when searching
// `after`: every word of `after` contains the word at its place in `before`.
export function narrows(before, after) {
  const a = parseQuery(before);
  const b = parseQuery(after);
  return a.length > 0 && a.length <= b.length && a.every((w, i) => b[i].includes(w));
}
