import { test } from 'node:test';
import assert from 'node:assert/strict';
import { foundText, formatsText, restoredText, fileForImport } from '../../web/js/lib/transfer.js';

test('what an import found reads as a sentence with the skipped entries named', () => {
  assert.equal(foundText({ logins: 124, codes: 12, notes: 3, skipped: [] }), '124 логина, 12 кодов, 3 заметки');
  assert.equal(foundText({ logins: 1, codes: 0, notes: 0, skipped: [{ name: 'Банк', reason: 'лежит в корзине' }] }),
    '1 логин; 1 пропущена: Банк — лежит в корзине');
  const many = Array.from({ length: 7 }, (_, i) => ({ name: `N${i}`, reason: 'r' }));
  assert.equal(foundText({ logins: 0, codes: 5, notes: 1, skipped: many }),
    '5 кодов, 1 заметка; 7 пропущено: N0 — r; N1 — r; N2 — r; N3 — r; N4 — r и ещё 2');
  assert.equal(foundText({ logins: 0, codes: 0, notes: 0, skipped: [{ name: '', reason: 'r' }, { name: 'x', reason: 'r' }] }),
    'ничего, что можно импортировать; 2 пропущены: r; x — r');
});

test('formats and restores in words', () => {
  assert.equal(formatsText(['csv']), 'CSV');
  assert.equal(formatsText(['csv', 'keepass-xml', 'migration']), 'CSV, XML KeePass 2 и перенос кодов otpauth-migration://');
  assert.equal(restoredText({ added: 3, updated: 1, skipped: 0 }), 'добавлено 3, обновлено 1, пропущено 0');
  assert.equal(restoredText({ added: 10008, updated: 0, skipped: 1200 }), 'добавлено 10\u00a0008, обновлено 0, пропущено 1\u00a0200');
});

test('images travel as Base64, text files as text', async () => {
  const image = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff])], { type: 'image/png' });
  image.name = 'qr.png';
  assert.deepEqual(await fileForImport(image), { name: 'qr.png', data: 'iVBOR/8=' });
  const text = new Blob(['name,password\n'], { type: 'text/csv' });
  text.name = 'a.csv';
  assert.deepEqual(await fileForImport(text), { name: 'a.csv', text: 'name,password\n' });
});
