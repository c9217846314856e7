// The list's search and type filter. An index is built once per state (the
// sort and the lower-casing are the costly parts); every keystroke then only
// scans prepared strings, which keeps 10,000 items well within one frame.

import { TYPES, text, titleOf, subtitleOf, domainOf } from './items.js';

// Lower case, "ё" read as "е", so that "Ёлка" is found by "елка".
export function fold(value) {
  return value.toLowerCase().replaceAll('ё', 'е');
}

function searchTextOf(item) {
  const parts = [titleOf(item), text(item, 'user'), text(item, 'url'), domainOf(item.url)];
  if (item.t === 'totp') parts.push(text(item, 'issuer'), text(item, 'account'));
  if (item.t === 'passkey') parts.push(text(item, 'rpId'), text(item, 'rp'), text(item, 'userName'));
  return fold(parts.join('\n'));
}

// A key whose plain string order is the list's order: case and "ё" folded,
// numbers padded so that "Сервер 9" comes before "Сервер 10". Plain string
// compares sort 10,000 titles several times faster than a collator does.
export function sortKey(title) {
  return fold(title.trim()).replace(/\d+/g, (digits) => digits.padStart(16, '0'));
}

// Entries sorted by title: { item, title, subtitle, haystack }.
export function buildIndex(items) {
  const entries = items.map((item) => ({
    item,
    title: titleOf(item),
    subtitle: subtitleOf(item),
    haystack: searchTextOf(item),
  }));
  const keys = entries.map((e) => sortKey(e.title));
  const order = entries.map((_, i) => i);
  order.sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : a - b));
  return order.map((i) => entries[i]);
}

export function parseQuery(query) {
  return fold(query).split(/\s+/).filter(Boolean);
}

// The entries that match every word of the query and the type filter ("all"
// or one type), with the count of matches per type for the filter buttons.
export function filterIndex(index, query, type = 'all') {
  const words = parseQuery(query);
  const counts = { all: 0 };
  for (const t of TYPES) counts[t] = 0;
  const rows = [];
  for (const entry of index) {
    if (words.length && !words.every((w) => entry.haystack.includes(w))) continue;
    const t = entry.item.t;
    counts.all += 1;
    if (t in counts) counts[t] += 1;
    if (type === 'all' || t === type) rows.push(entry);
  }
  return { rows, counts };
}
