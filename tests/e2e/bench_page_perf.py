"""How the page keeps up with 10,000 items in the real app. A measurement,
not a test (the machines are shared and noisy): ./dev bench runs it as
build-release/bench/shell/bench_page; by hand, from tests/e2e after building
the app:

    VAULT_BUILD=../../build-release ../support/session-run -- \
        /usr/bin/python3 -m pytest -q -s -p no:cacheprovider bench_page_perf.py

It prints, with the machine's load:
- the list's first paint after the unlocked state arrives (the push handled,
  and the frame that shows it painted);
- each search keystroke, from the key to the updated list and to the frame
  that shows it painted, and that frame's time on the page's thread: the
  page's script (the list follows the field once per frame, in the first
  frame after the key), style and layout, and all of it with the painting;
- a push of the full state, given to the page's push function inside the page
  (the state is fetched and copied there: moving 10,000 items through
  WebDriver takes seconds), with the same items (as after a settings change)
  and with one item changed (as after a save);
- the pushes the native side sends after a save (an "items" event carrying
  the one item added and the next revision) and after a settings change.

The vault is imported in an order other than the list's, as a real one is.
"""

import os
import random
import statistics
import time

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI

COUNT = 10_000
PUSHES = 10  # of each kind the native side sends

# "painted": a task queued from the frame's animation callbacks runs once the
# frame has been rendered. Installed once, emptied for each measurement.
MEASURE_PUSHES = """
window.__perf = [];
if (!window.__measuring) {
  window.__measuring = true;
  const original = window.__vault;
  window.__vault = (event, value) => {
    const start = performance.now();
    original(event, value);
    const handled = performance.now() - start;
    requestAnimationFrame(() => setTimeout(() => window.__perf.push({
      event, items: value.items ? value.items.length : 0,
      changed: value.changed ? value.changed.length : 0, removed: value.removed ? value.removed.length : 0,
      rev: value.rev, handled, painted: performance.now() - start })));
  };
}
"""

MEASURE_KEYS = """
window.__keys = [];
let down = 0;
window.addEventListener('keydown', () => { down = performance.now(); }, true);
window.addEventListener('input', () => {
  const key = down;
  requestAnimationFrame((frameStart) => {
    const now = performance.now();
    const updated = now - key;
    // The page's script in that frame: its animation callback runs first.
    const work = now - frameStart;
    // Style and layout now rather than right after this callback: the same
    // work, but timed.
    document.body.offsetHeight;
    const laidOut = performance.now();
    setTimeout(() => {
      const end = performance.now();
      window.__keys.push({ updated, work, layout: laidOut - now, share: end - frameStart, painted: end - key });
    });
  });
});
"""

IN_PAGE_PUSHES = """
const done = arguments[0];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
window.webkit.messageHandlers.vault.postMessage({method: 'state'}).then(async (state) => {
  const text = JSON.stringify(state);
  const result = { same: [], changed: [] };
  for (let i = 0; i < 20; i++) {
    const copy = JSON.parse(text);  // a push arrives as new objects
    // Ten pushes of the items held, then ten that each change one more item.
    const kind = i < 10 ? 'same' : 'changed';
    for (let j = 10; j <= i; j++) copy.items[j].updated += 1;
    await frame();
    const start = performance.now();
    window.__vault('state', copy);
    const handled = performance.now() - start;
    await frame();
    result[kind].push({ handled, painted: performance.now() - start });
  }
  done(result);
}, (error) => done(String(error)));
"""


def summary(values):
    values = sorted(values)
    return f"median {statistics.median(values):.1f} ms, max {values[-1]:.1f} ms (n={len(values)})"


def report(what, samples, first="handled", label=None):
    print(f"{what}: {label or first} {summary([s[first] for s in samples])} | "
          f"painted {summary([s['painted'] for s in samples])}")


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    order = list(range(COUNT))
    random.Random(12).shuffle(order)
    rows = ["name,url,username,password"] + [
        f"Сайт {i},https://site{i}.example.org/login,user{i}@example.org,pw-{i}" for i in order]
    assert ui.app.value("csv.import", {"text": "\n".join(rows) + "\n"}) == COUNT
    # The count is written as the page's locale writes numbers ("10 000").
    ui.app.wait_for(lambda: ui.app.js("return document.querySelector('.filter .count').textContent"
                                      ".replace(/\\D/g, '')") == str(COUNT), timeout=60, what="10,000 items")
    ui.app.driver.set_script_timeout(120)
    return ui


def type_words(ui, field):
    """Types a few words into `field` one key at a time and returns each
    key's timings (MEASURE_KEYS must be installed)."""
    ui.app.js("window.__keys = []")
    for text in ("сайт 9", "user12", "example", "site77.example"):
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE)
        for char in text:
            time.sleep(0.06)
            field.send_keys(char)
    time.sleep(0.5)
    return ui.app.js("return window.__keys")


def wait_pushes(ui, count):
    return ui.app.wait_for(lambda: ui.app.js("return window.__perf.length >= arguments[0] && window.__perf",
                                             count), what="the pushes")


def test_measure(ui):
    print(f"\nload average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    firsts = []
    for _ in range(5):
        ui.ctrl("l")
        ui.wait_screen("unlock")
        ui.app.js(MEASURE_PUSHES)
        ui.unlock()
        ui.app.wait_for(lambda: ui.app.js("return window.__perf.filter(p => p.items).length"), what="the push")
        firsts.append(ui.app.js("return window.__perf.filter(p => p.items)[0]"))
    report(f"first paint after the unlocked state ({COUNT} items)", firsts)

    # One key at a time, as a quick typist: a string sent at once arrives as
    # a burst in which each key waits for the ones before it.
    ui.app.js(MEASURE_KEYS)
    search = ui.find("input[type=search]")
    keys = type_words(ui, search)
    # The first word comes while the page still settles after the unlock
    # (its search text, the engine's own clean-up of the pushed state), and
    # its last key is the first to change the rows on screen.
    first = len("сайт 9")
    for what, part in (("search keystroke, from the key", keys), ("  the first word, right after the unlock",
                       keys[:first]), ("  the later words", keys[first:])):
        report(what, part, "updated", "list updated")
        print(f"    that frame on the page's thread: script {summary([k['work'] for k in part])}; "
              f"style and layout {summary([k['layout'] for k in part])}; "
              f"all of it, painting included {summary([k['share'] for k in part])}")
    search.send_keys(Keys.ESCAPE)

    # The floor: the same keys in a field nobody follows, on the same page.
    # What the search adds is the difference between the two.
    bare = ui.app.js("const f = document.createElement('input'); f.id = 'bare';"
                     "document.body.append(f); return f")
    floor = type_words(ui, bare)
    report("the same keys in a field the page does not follow", floor, "updated", "next frame")
    print(f"  that frame on the page's thread, painting included: {summary([k['share'] for k in floor])}")
    ui.app.js("document.getElementById('bare').remove()")

    pushes = ui.app.driver.execute_async_script(IN_PAGE_PUSHES)
    report("full-state push in the page, same items", pushes["same"])
    report("full-state push in the page, one item changed", pushes["changed"])

    # The same through the native side: a saved login, a changed setting. A
    # save reaches the page as an "items" event with the one item added.
    ui.app.js(MEASURE_PUSHES)
    for i in range(PUSHES):
        ui.save({"t": "login", "title": f"Ещё один {i}", "pass": "x"})
        ui.app.wait_for(lambda: ui.app.js("return window.__perf.filter((p) => p.event === 'items' && p.changed)"
                                          ".length") >= i + 1, what="the push")
    pushed = ui.app.js("return window.__perf")
    saved = [p for p in pushed if p["event"] == "items" and p["changed"]]
    count = ui.app.js("return document.querySelector('.filter .count').textContent")
    report(f"native push after a save (items event, {saved[-1]['changed']} item, list of {count})", saved)
    print(f"  whole-state pushes during the saves: {sum(p['event'] == 'state' for p in pushed)}")
    ui.app.js(MEASURE_PUSHES)
    for i in range(PUSHES):
        ui.app.value("set", {"key": "clear", "value": 40 + i})
        wait_pushes(ui, i + 1)
    settings = wait_pushes(ui, PUSHES)
    kinds = sorted({p["event"] for p in settings})
    report(f"native push after a settings change ({', '.join(kinds)})", settings)
    print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
