// The list's search and type filter over the entries of lib/entries.js.
// Their search text is prepared once per item; every keystroke then only
// scans prepared strings, which keeps 10,000 items well within one frame.

import { TYPES } from './items.js';

// Lower case, "ё" read as "е", so that "Ёлка" is found by "елка".
export function fold(value) {
  return value.toLowerCase().replaceAll('ё', 'е');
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
  const everything = !words.length && type === 'all';
  const rows = everything ? index : [];
  const matched = words.length ? [] : index;
  for (const entry of pool) {
    if (words.length && !matches(entry.haystack, words)) continue;
    if (words.length) matched.push(entry);
    const t = entry.item.t;
    counts.all += 1;
    if (t in counts) counts[t] += 1;
    if (!everything && (type === 'all' || t === type)) rows.push(entry);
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
