import { test } from 'node:test';
import assert from 'node:assert/strict';

// Site icons asked of a stand-in for the native side that answers when told.
const answers = new Map(); // domain -> resolve
let asked = 0;
globalThis.window = {
  webkit: { messageHandlers: { vault: { postMessage: ({ args }) => {
    asked += 1;
    return new Promise((resolve) => answers.set(args.domain, resolve));
  } } } },
};
const { iconOf } = await import('../../web/js/ui/icons.js');
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

test('rows drawn again while their icons are on the way redraw once per answer', async () => {
  const domains = Array.from({ length: 12 }, (_, i) => `site${i}.example`);
  // The list draws its rows, asking for their icons, and draws them all
  // again after each answer.
  let draws = 0;
  const draw = () => {
    draws += 1;
    for (const d of domains) iconOf(d, draw);
  };
  draw();
  assert.equal(asked, domains.length);
  for (const d of domains) answers.get(d)(null);
  await settled();
  assert.equal(draws, 1 + domains.length);
  assert.equal(asked, domains.length);
});

test('only an image data URL is kept as an icon', async () => {
  const cases = [
    ['png.example', 'data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['html.example', 'data:text/html,<script>', null],
    ['link.example', 'https://png.example/favicon.ico', null],
    ['none.example', null, null],
  ];
  for (const [domain, answer, kept] of cases) {
    const heard = [];
    assert.equal(iconOf(domain, (icon) => heard.push(icon)), undefined);
    answers.get(domain)(answer);
    await settled();
    assert.deepEqual([heard, iconOf(domain, () => {})], [[kept], kept], domain);
  }
});
