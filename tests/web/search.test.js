import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filterIndex, narrows } from '../../web/js/lib/search.js';
import { EntryIndex } from '../../web/js/lib/entries.js';

function buildIndex(list) {
  const index = new EntryIndex();
  index.update(list);
  return index.sorted;
}

const items = [
  { id: '1', t: 'login', title: 'почта', user: 'ann@example.org', url: 'https://mail.example.org/inbox' },
  { id: '2', t: 'login', title: 'Банк', user: 'ann', url: 'bank.ru' },
  { id: '3', t: 'totp', issuer: 'GitHub', account: 'ann-dev' },
  { id: '4', t: 'note', title: 'Ёлка', notes: 'игрушки' },
  { id: '5', t: 'login', title: 'Сервер 10' },
  { id: '6', t: 'login', title: 'Сервер 9' },
  { id: '7', t: 'passkey', rpId: 'example.com', userName: 'bob' },
  { id: '8', t: 'login', url: 'https://www.zeta.io' },
];

const ids = (rows) => rows.map((r) => r.item.id);

test('the index is sorted by title, ignoring case and reading numbers as numbers', () => {
  const index = buildIndex(items);
  assert.deepEqual(index.map((e) => e.title), ['example.com', 'GitHub', 'zeta.io', 'Банк', 'Ёлка', 'почта', 'Сервер 9', 'Сервер 10']);
});

test('search matches every word across title, user name, address, issuer and account', () => {
  const index = buildIndex(items);
  const cases = [
    ['', ['7', '3', '8', '2', '4', '1', '6', '5']],
    ['ПОЧТА', ['1']],
    ['mail.example', ['1']],
    ['ann', ['3', '2', '1']],
    ['ann bank', ['2']],
    ['github', ['3']],
    ['dev', ['3']],
    ['елка', ['4']],
    ['игрушки', []], // note text is not searched
    ['bob', ['7']],
    ['zeta', ['8']],
    ['  сервер   10 ', ['5']],
  ];
  for (const [query, expected] of cases) assert.deepEqual(ids(filterIndex(index, query).rows), expected, query);
});

test('counts per type follow the search, the filter narrows the rows only', () => {
  const index = buildIndex(items);
  const { rows, counts } = filterIndex(index, 'ann', 'login');
  assert.deepEqual(ids(rows), ['2', '1']);
  assert.deepEqual(counts, { all: 3, login: 2, note: 0, totp: 1, passkey: 0 });
  assert.deepEqual(filterIndex(index, '', 'passkey').counts.all, 8);
});

test('numbered titles sort by number, equal titles keep the vault order', () => {
  const many = Array.from({ length: 1000 }, (_, i) => ({ id: String(i), t: 'login', title: `Item ${(i * 7) % 1000}`, user: `user${i}` }));
  many.push({ id: 'twin', t: 'login', title: 'item 5' });
  const titles = buildIndex(many).map((e) => e.title);
  assert.deepEqual(titles.slice(0, 3), ['Item 0', 'Item 1', 'Item 2']);
  assert.deepEqual(titles.slice(5, 7), ['Item 5', 'item 5']);
  assert.equal(titles.at(-1), 'Item 999');
});

test('a longer query searches the matches of the shorter one with the same result', () => {
  const index = buildIndex(items);
  const cases = [
    ['a', 'an', true], ['an', 'ann', true], ['ann', 'ann ba', true], ['ann ba', 'ann', false],
    ['ann', 'bank', false], ['', 'a', false], ['ba', 'bank ann', true],
  ];
  for (const [before, after, expected] of cases) assert.equal(narrows(before, after), expected, `${before} -> ${after}`);
  const first = filterIndex(index, 'a');
  const narrowed = filterIndex(index, 'ann b', 'login', first.matched);
  assert.deepEqual(narrowed, filterIndex(index, 'ann b', 'login'));
});

test('a push of the same items keeps the entries and their order; a changed item gets a new entry', () => {
  const index = new EntryIndex();
  assert.equal(index.update(items), true);
  const first = index.sorted;
  assert.equal(index.update(structuredClone(items)), false);
  assert.equal(index.sorted, first);
  assert.equal(index.update(structuredClone(items).reverse()), false, 'the order of the push alone');

  const changed = structuredClone(items).map((it) => (it.id === '2' ? { ...it, title: 'Альфа', updated: 2 } : it));
  changed.pop();
  changed.push({ id: '9', t: 'note', title: 'Банк' });
  assert.equal(index.update(changed), true);
  assert.deepEqual(ids(index.sorted), ['7', '3', '2', '9', '4', '1', '6', '5']);
  assert.equal(index.sorted.find((e) => e.item.id === '1'), first.find((e) => e.item.id === '1'));
  assert.equal(index.sorted.find((e) => e.item.id === '1').item, changed[0], 'the entry holds the new item');
  assert.equal(index.byId.size, items.length);
  index.clear();
  assert.equal(index.update(items), true);
});

test('two items with the same id each get their own entry', () => {
  const twins = [{ id: 'x', t: 'login', title: 'A' }, { id: 'x', t: 'login', title: 'A' }];
  const index = new EntryIndex();
  index.update(twins);
  assert.equal(index.update(structuredClone(twins)), false);
  assert.equal(new Set(index.sorted).size, 2);
});
