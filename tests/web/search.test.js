import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Finder } from '../../web/js/lib/search.js';
import { RowIndex } from '../../web/js/lib/rows.js';

function buildIndex(list) {
  const index = new RowIndex();
  index.update(list);
  return index.sorted;
}

const finderOf = (list) => new Finder(buildIndex(list));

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
  const finder = finderOf(items);
  const cases = [
    ['', ['7', '3', '8', '2', '4', '1', '6', '5']],
    ['ПОЧТА', ['1']],
    ['mail.example', ['1']],
    ['ann', ['3', '2', '1']],
    ['ann bank', ['2']],
    ['bank ann', ['2']],
    ['github', ['3']],
    ['dev', ['3']],
    ['елка', ['4']],
    ['игрушки', []], // note text is not searched
    ['bob', ['7']],
    ['zeta', ['8']],
    ['  сервер   10 ', ['5']],
    ['сервер 9', ['6']],
    ['p', ['7', '8', '1']],
    ['9 10', []], // two words, each in another row
  ];
  for (const [query, expected] of cases) assert.deepEqual(ids(finder.filter(query).rows), expected, query);
});

test('a word never spans two fields or two rows', () => {
  const finder = finderOf([
    { id: 'a', t: 'login', title: 'alpha', user: 'beta' },
    { id: 'b', t: 'login', title: 'gamma' },
  ]);
  for (const query of ['alphabeta', 'betagamma']) assert.deepEqual(ids(finder.filter(query).rows), [], query);
  assert.deepEqual(ids(finder.filter('a').rows), ['a', 'b']);
});

test('letters that grow when lower-cased, and marks the search text uses, do not shift the matches', () => {
  const finder = finderOf([
    { id: 'a', t: 'login', title: 'İstanbul', user: 'İlİ', url: 'x\0y' },
    { id: 'b', t: 'login', title: 'Ankara', user: 'nur' },
    { id: 'c', t: 'login', title: 'İzmir', user: 'bora\0' },
    { id: 'd', t: 'login', title: 'Samsun', user: 'deniz' },
  ]);
  assert.deepEqual(ids(finder.filter('nur').rows), ['b']);
  assert.deepEqual(ids(finder.filter('bora').rows), ['c']);
  assert.deepEqual(ids(finder.filter('stanbul').rows), ['a']);
  assert.deepEqual(ids(finder.filter('deniz').rows), ['d']);
  assert.deepEqual(ids(finder.filter('x y').rows), ['a']);
  assert.deepEqual(finder.filter('bora\0'), finder.filter('bora'), 'the mark in a query parts words');
});

test('counts per type follow the search, the filter narrows the rows only', () => {
  const finder = finderOf(items);
  const { rows, counts } = finder.filter('ann', 'login');
  assert.deepEqual(ids(rows), ['2', '1']);
  assert.deepEqual(counts, { all: 3, login: 2, note: 0, totp: 1, passkey: 0 });
  assert.deepEqual(finder.filter('', 'passkey').counts, { all: 8, login: 5, note: 1, totp: 1, passkey: 1 });
  assert.deepEqual(ids(finder.filter('', 'passkey').rows), ['7']);
  assert.deepEqual(finder.filter('nothing').counts, { all: 0, login: 0, note: 0, totp: 0, passkey: 0 });
  assert.deepEqual(new Finder([]).filter('a').rows, []);
});

test('numbered titles sort by number, equal titles keep the vault order', () => {
  const many = Array.from({ length: 1000 }, (_, i) => ({ id: String(i), t: 'login', title: `Item ${(i * 7) % 1000}`, user: `user${i}` }));
  many.push({ id: 'twin', t: 'login', title: 'item 5' });
  const titles = buildIndex(many).map((e) => e.title);
  assert.deepEqual(titles.slice(0, 3), ['Item 0', 'Item 1', 'Item 2']);
  assert.deepEqual(titles.slice(5, 7), ['Item 5', 'item 5']);
  assert.equal(titles.at(-1), 'Item 999');
});

test('a push of the same items keeps the rows and their order; a changed item gets a new row', () => {
  const index = new RowIndex();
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
  assert.equal(index.sorted.find((e) => e.item.id === '1').item, changed[0], 'the row holds the new item');
  assert.equal(index.byId.size, items.length, 'no row kept for a removed item');
  index.clear();
  assert.equal(index.update(items), true);
});

test('two items with the same id each get their own row', () => {
  const twins = [{ id: 'x', t: 'login', title: 'A' }, { id: 'x', t: 'login', title: 'A' }];
  const index = new RowIndex();
  index.update(twins);
  assert.equal(index.update(structuredClone(twins)), false);
  assert.equal(new Set(index.sorted).size, 2);
});

test('a search text prepared in steps finds what one built at once does', () => {
  const many = Array.from({ length: 25 }, (_, i) => ({ id: String(i), t: 'login', title: `Site ${i}`, user: `user${i}` }));
  const stepped = new Finder(buildIndex(many));
  let steps = 0;
  while (!stepped.prepare(4)) steps += 1;
  assert.equal(steps, 6);
  const whole = finderOf(many);
  for (const query of ['site 1', 'user2', 'e 2', 'none']) assert.deepEqual(stepped.filter(query), whole.filter(query), query);
  const halfway = new Finder(buildIndex(many));
  halfway.prepare(10);
  assert.deepEqual(halfway.filter('user2'), whole.filter('user2'), 'a search finishes what the steps began');
});

test('new rows find their places whether a few or many come at once', () => {
  const titles = (index) => index.sorted.map((e) => e.title);
  const many = Array.from({ length: 200 }, (_, i) => ({ id: `i${i}`, t: 'login', title: `Item ${(i * 37) % 200}` }));
  const index = new RowIndex();
  index.update(many.slice(0, 100));
  const fewMore = many.slice(0, 103);
  fewMore.push({ id: 'twin', t: 'login', title: 'item 5' });
  index.update(fewMore);
  assert.deepEqual(titles(index), buildIndex(fewMore).map((e) => e.title));
  assert.equal(titles(index).indexOf('item 5'), titles(index).indexOf('Item 5') + 1, 'after the kept one of the same title');
  index.update(many);
  assert.deepEqual(titles(index), buildIndex(many).map((e) => e.title));
});
