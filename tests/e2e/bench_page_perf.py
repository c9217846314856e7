"""How the page keeps up with 10,000 items in the real app. A measurement,
not a test (the machines are shared and noisy): run it by hand with

    pytest -s tests/e2e/bench_page_perf.py

It prints the list's first paint after the unlocked state arrives, the time
each search keystroke takes from the key to the updated list, and the time a
push of the full state takes to handle (given to the page's push function, and
pushed by the native side after a save).
"""

import statistics

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI

COUNT = 10_000

MEASURE_PUSHES = """
window.__perf = [];
const original = window.__vault;
window.__vault = (event, value) => {
  const start = performance.now();
  original(event, value);
  const handled = performance.now() - start;
  requestAnimationFrame(() => window.__perf.push({
    items: value.items.length, handled, frame: performance.now() - start }));
};
"""

MEASURE_KEYS = """
window.__keys = [];
let down = 0;
window.addEventListener('keydown', (e) => { down = performance.now(); }, true);
window.addEventListener('input', () => {
  const handled = performance.now() - down;
  requestAnimationFrame(() => window.__keys.push({ handled, frame: performance.now() - down }));
});
"""

FULL_PUSH = """
const state = arguments[0];
const times = [];
for (let i = 0; i < 10; i++) {
  const copy = JSON.parse(JSON.stringify(state));
  copy.items[i].updated += 1;  // one changed item, as after a save
  const start = performance.now();
  window.__vault('state', copy);
  times.push(performance.now() - start);
}
return times;
"""


def summary(values):
    values = sorted(values)
    return f"median {statistics.median(values):.1f} ms, max {values[-1]:.1f} ms (n={len(values)})"


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    rows = ["name,url,username,password"] + [
        f"Сайт {i},https://site{i}.example.org/login,user{i}@example.org,pw-{i}" for i in range(COUNT)]
    assert ui.app.value("csv.import", {"text": "\n".join(rows) + "\n"}) == COUNT
    ui.app.wait_for(lambda: ui.app.js("return document.querySelector('.filter .count').textContent") == str(COUNT),
                    timeout=60, what="10,000 items")
    return ui


def test_measure(ui):
    firsts = []
    for _ in range(2):
        ui.ctrl("l")
        ui.wait_screen("unlock")
        ui.app.js(MEASURE_PUSHES)
        ui.unlock()
        ui.app.wait_for(lambda: ui.app.js("return window.__perf.filter(p => p.items).length"), what="the push")
        firsts.append(ui.app.js("return window.__perf.filter(p => p.items)[0]"))
    print(f"\nfirst paint after the unlocked state ({COUNT} items):",
          summary([f["frame"] for f in firsts]), "| handled:", summary([f["handled"] for f in firsts]))

    ui.app.js(MEASURE_KEYS)
    search = ui.find("input[type=search]")
    for text in ("сайт 9", "user12", "example"):
        search.click()
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys(Keys.BACKSPACE, text)
    keys = ui.app.wait_for(lambda: ui.app.js("return window.__keys.length >= 20 && window.__keys"), what="keys")
    print("search keystroke, key to handled:", summary([k["handled"] for k in keys]),
          "| key to next frame:", summary([k["frame"] for k in keys]))

    state = ui.app.value("state")
    print("full-state push handled:", summary(ui.app.js(FULL_PUSH, state)))

    # The same through the native side: a saved login, and the push it brings.
    ui.app.js(MEASURE_PUSHES)
    for i in range(5):
        ui.save({"t": "login", "title": f"Ещё один {i}", "pass": "x"})
        ui.app.wait_for(lambda: ui.app.js("return window.__perf.some((p) => p.items === arguments[0])",
                                          COUNT + i + 1), what="the push")
    pushes = ui.app.js("return window.__perf")
    print(f"native push of {pushes[-1]['items']} items handled:", summary([p["handled"] for p in pushes]),
          "| to next frame:", summary([p["frame"] for p in pushes]))
