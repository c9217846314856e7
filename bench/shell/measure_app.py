#!/usr/bin/env python3
"""Measures the desktop app with the real page, through WebKitWebDriver under
Xvfb: launch to first paint, the memory (PSS) of the app's processes with an
empty vault and with 10,000 items, and the time from a change to the page
having the new 10,000-item state.

Run from the repository after building (./dev run or cmake --build build):
    tests/support/session-run -- /usr/bin/python3 bench/shell/measure_app.py [RUNS]
"""

import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from vault_app import BUILD, app_environment, launch_app, start_display  # noqa: E402

ITEMS = 10_000
PASSWORD = "correct horse battery staple"


def boot_time():
    for line in Path("/proc/stat").read_text().splitlines():
        if line.startswith("btime "):
            return int(line.split()[1])
    raise RuntimeError("no btime")


def process_start_ms(pid):
    """When `pid` started, in ms since the epoch (10 ms resolution)."""
    ticks = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    return (boot_time() + ticks / os.sysconf("SC_CLK_TCK")) * 1000


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def first_paint_ms(app):
    """Process start to the page's first paint."""
    painted = app.wait_for(lambda: app.js("""
        const paint = performance.getEntriesByType('paint');
        return paint.length ? performance.timeOrigin + paint[0].startTime : null;"""),
        what="the first paint")
    return painted - process_start_ms(app.pid())


def settle(app):
    """Lets the page finish its work and the memory come to rest."""
    app.wait_for(lambda: app.js("return document.readyState") == "complete")
    time.sleep(3)


def import_items(app):
    rows = ["name,url,username,password,note"]
    rows += [f"Site {i},https://site{i}.example.org/login,user{i}@example.org,pw-{i:05d}-secret,"
             for i in range(ITEMS)]
    assert app.value("csv.import", {"text": "\n".join(rows) + "\n"}) == ITEMS


# The 10,000-item state stays inside the page: handing it through WebDriver
# takes seconds of its own. (This measurement used to hang here: with site
# icons on, the page redrew its list thousands of times as icons came back.)
PUSH_TIMING = """
const done = arguments[0];
const vault = window.webkit.messageHandlers.vault;
const fail = (error) => done(['failed', String(error && error.message)]);
vault.postMessage({method: 'state'}).then((state) => {
  const expected = state.items.length + 1;
  const original = window.__vault;
  const started = performance.now();
  window.__vault = (name, value) => {
    const arrived = performance.now();
    const result = original && original(name, value);
    if (name === 'state' && value.items && value.items.length === expected) {
      const handled = performance.now();
      window.__vault = original;
      requestAnimationFrame(() => requestAnimationFrame(() =>
        done([arrived - started, handled - arrived, performance.now() - started])));
    }
    return result;
  };
  vault.postMessage({method: 'item.save',
    args: {item: {t: 'login', title: 'One more', user: 'new@example.org', pass: 'x'}}}).catch(fail);
}, fail);
"""


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    server, display = start_display()
    env = app_environment(display)
    paint, empty, full, push = [], [], [], []
    try:
        for _ in range(runs):
            app = launch_app(env, web=BUILD / "share" / "vault" / "web")
            try:
                paint.append(first_paint_ms(app))
                app.value("vault.create", {"password": PASSWORD})
                settle(app)
                empty.append(pss_mb(app.processes()))
                import_items(app)
                settle(app)
                full.append(pss_mb(app.processes()))
                app.driver.set_script_timeout(300)
                push.append(app.driver.execute_async_script(PUSH_TIMING))
                print(f"run: paint {paint[-1]:.0f} ms, PSS {empty[-1]:.0f} / {full[-1]:.0f} MB, "
                      f"push {push[-1]}", flush=True)
            finally:
                app.quit()
    finally:
        server.terminate()
        server.wait()
    median = statistics.median
    print(f"runs: {runs}")
    print(f"launch to first paint: {median(paint):.0f} ms (all: {', '.join(f'{p:.0f}' for p in paint)})")
    print(f"PSS, empty vault: {median(empty):.0f} MB; with {ITEMS} items: {median(full):.0f} MB")
    print(f"change to page with the new {ITEMS + 1}-item state: push arrives "
          f"{median(p[0] for p in push):.0f} ms, the page handles it in {median(p[1] for p in push):.0f} ms, "
          f"next frame at {median(p[2] for p in push):.0f} ms")
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
