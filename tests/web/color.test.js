import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHex, contrast, readableOn, accentPalette } from '../../web/js/lib/color.js';
import { lengthOf } from '../../web/js/lib/strength.js';

const LIGHT = [0xf6, 0xf6, 0xf7];
const DARK = [0x1d, 0x1d, 0x20];
const WHITE = [255, 255, 255];

test('accent colours are read leniently and keep text readable on both themes', () => {
  assert.deepEqual(parseHex('#fa0'), [255, 170, 0]);
  assert.equal(parseHex('red'), null);
  assert.equal(Math.round(contrast([0, 0, 0], WHITE)), 21);
  for (const setting of ['#4f6bed', '#ffff00', '#000000', '#ffffff', 'nonsense', '#e01b24']) {
    const p = accentPalette(setting, LIGHT, DARK);
    assert.ok(contrast(parseHex(p.fill), WHITE) >= 4.5, `${setting} fill`);
    assert.ok(contrast(parseHex(p.lightText), LIGHT) >= 4.5, `${setting} on light`);
    assert.ok(contrast(parseHex(p.darkText), DARK) >= 4.5, `${setting} on dark`);
  }
  assert.deepEqual(readableOn([0, 0, 0], WHITE), [0, 0, 0]);
});

test('master password length counts what people see as characters', () => {
  assert.equal(lengthOf('пароль12'), 8);
  assert.equal(lengthOf('👨‍👩‍👧‍👦'), 1);
  assert.equal(lengthOf('e\u0301'), 1);
});
