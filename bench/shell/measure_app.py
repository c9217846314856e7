#!/usr/bin/env python3
"""Measures the desktop app with the real page, through WebKitWebDriver under
Xvfb, with a vault of 10,000 items:

- launch to first paint with the vault locked, and where that time goes
  (process start, the web process, the page's document and modules, the
  first render, the paint);
- unlock: the Enter key to the painted 10,000-item list, beside the key
  derivation alone;
- save and delete of one item: the key press to the painted list, with when
  the change arrived in the page;
- memory: the PSS of all the app's processes with the items on screen,
  beside that of a bare WebKitGTK window showing a blank page (the floor,
  build/bench/shell/blank-webview), measured in the same run.

Keys go to the page through WebDriver. Run from the repository after
building (./dev bench runs it as build-release/bench/shell/bench_app):
    tests/support/session-run -- /usr/bin/python3 bench/shell/measure_app.py [RUNS]
RUNS (default 3) is the number of launches measured; the Google Benchmark
flag --benchmark_repetitions=N that ./dev bench passes on sets it too, and
its other flags are ignored.
"""

import base64
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from vault_app import (BUILD, app_environment, descendants, launch_app,  # noqa: E402
                       start_bus, start_display)

ITEMS = 10_000
CHANGES = 10  # saves and deletes timed in each run
PASSWORD = "correct horse battery staple"
FLOOR = BUILD / "bench" / "shell" / "blank-webview"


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


def cpu_ms_by_process(pids):
    """CPU time (user and system) spent so far per process name: on a loaded
    machine it tells what the wall-clock times cannot."""
    out = {}
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[name] = out.get(name, 0) + (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
    return out


def pss_by_process(pids):
    """PSS in MB per process name, largest first."""
    out = {}
    for pid in pids:
        name = Path(f"/proc/{pid}/comm").read_text().strip() if Path(f"/proc/{pid}").exists() else "?"
        out[name] = out.get(name, 0) + pss_mb([pid])
    return dict(sorted(out.items(), key=lambda kv: -kv[1]))


def floor_pss(env):
    """The PSS of a bare WebKitGTK window with a blank page, once it rests."""
    bus, address = start_bus()
    home = tempfile.mkdtemp(prefix="vault-floor-")
    process = subprocess.Popen([str(FLOOR)], env=dict(env, DBUS_SESSION_BUS_ADDRESS=address,
                                                      HOME=home, XDG_CACHE_HOME=home,
                                                      XDG_DATA_HOME=home))
    try:
        time.sleep(8)
        return pss_mb([process.pid] + descendants(process.pid))
    finally:
        process.terminate()
        process.wait()
        bus.terminate()
        bus.wait()
        shutil.rmtree(home, ignore_errors=True)


# Where launch time goes, in ms since the navigation started (the page's
# clock), from the page's own timing entries.
PAGE_TIMES = """
const nav = performance.getEntriesByType('navigation')[0];
const scripts = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('.js'));
const styles = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('.css'));
const paint = performance.getEntriesByType('paint');
const fontFiles = performance.getEntriesByType('resource').filter((r) => /\.(woff2?|ttf|otf)$/.test(r.name));
return {
  origin: performance.timeOrigin,
  document: nav ? nav.responseEnd : null,
  styles: styles.length ? Math.max(...styles.map((r) => r.responseEnd)) : null,
  modules: scripts.length ? Math.max(...scripts.map((r) => r.responseEnd)) : null,
  moduleCount: scripts.length,
  parsed: nav ? nav.domContentLoadedEventEnd : null,
  ready: Number(document.body.dataset.ready) || null,
  paint: paint.length ? paint[0].startTime : null,
  // Web fonts: the page's @font-face rules and the font files fetched.
  fontFaces: document.fonts ? document.fonts.size : 0,
  fonts: fontFiles.length ? Math.max(...fontFiles.map((r) => r.responseEnd)) : null,
};
"""


def launch_times(app):
    """Process start to the first paint, and its steps, in ms from the app's start."""
    page = app.wait_for(lambda: (lambda t: t if t["paint"] and t["ready"] else None)(app.js(PAGE_TIMES)),
                        what="the first paint")
    cpu = cpu_ms_by_process(app.processes())
    started = process_start_ms(app.pid())
    web = min(process_start_ms(pid) for pid in app.processes()
              if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"))
    at = lambda ms: None if ms is None else page["origin"] + ms - started  # noqa: E731
    return {
        "web process": web - started,
        "navigation": page["origin"] - started,
        "document": at(page["document"]),
        "styles": at(page["styles"]),
        "modules": at(page["modules"]),
        **({"fonts": at(page["fonts"])} if page["fonts"] is not None else {}),
        "parsed": at(page["parsed"]),
        "first render": at(page["ready"]),
        "first paint": at(page["paint"]),
        "modules fetched": page["moduleCount"],
        "web fonts": page["fontFaces"],
        **{f"CPU ms by then, {name}": ms for name, ms in cpu.items()},
    }


# Times the next Enter: from the key to the first frame that shows `count`
# items (the list's count), to that frame painted, and when the last push
# before it arrived. The result lands in window.__timed.
TIME_NEXT_ENTER = """
const expected = arguments[0];
window.__timed = null;
let arrived = null;
const original = window.__vault;
window.__vault = (event, value) => {
  arrived = performance.now();
  return original(event, value);
};
const shown = () => {
  const count = document.querySelector('.filter .count');
  return count && Number(count.textContent.replace(/\\D/g, '')) === expected;
};
window.addEventListener('keydown', function start(event) {
  if (event.key !== 'Enter') return;
  window.removeEventListener('keydown', start, true);
  const pressed = event.timeStamp;
  const check = () => {
    if (!shown()) { requestAnimationFrame(check); return; }
    const frame = performance.now();
    setTimeout(() => {
      window.__vault = original;
      window.__timed = { arrived: arrived === null ? null : arrived - pressed,
                         frame: frame - pressed, painted: performance.now() - pressed };
    });
  };
  requestAnimationFrame(check);
}, true);
"""


def timed_enter(app, expected, before_enter=()):
    app.js(TIME_NEXT_ENTER, expected)
    actions = ActionChains(app.driver)
    for key in before_enter:
        actions.send_keys(key)
    actions.send_keys(Keys.ENTER).perform()
    return app.wait_for(lambda: app.js("return window.__timed"), timeout=60, what="the painted list")


def focus(app, css):
    app.wait_for(lambda: app.js(f"const e = document.querySelector({css!r}); if (e) e.focus(); return e"),
                 what=css)


def unlock(app, expected):
    app.wait_for(lambda: app.js("return document.body.dataset.screen") == "unlock", what="the unlock screen")
    focus(app, "input[type=password]")
    ActionChains(app.driver).send_keys(PASSWORD).perform()
    return timed_enter(app, expected)


def save_one(app, n, expected):
    """Ctrl+N, a login, its title typed, Enter: the time of that Enter."""
    ActionChains(app.driver).key_down(Keys.CONTROL).send_keys("n").key_up(Keys.CONTROL).perform()
    app.wait_for(lambda: app.js("return document.querySelector('.chooser .choice')"), what="the chooser")
    focus(app, ".chooser .choice")
    ActionChains(app.driver).send_keys(Keys.ENTER).perform()
    app.wait_for(lambda: app.js("return document.querySelector('form input')"), what="the editor")
    focus(app, "form input")
    ActionChains(app.driver).send_keys(f"Bench item {n}").perform()
    return timed_enter(app, expected)


# Focuses the open item's delete button.
DELETE_BUTTON = """
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Удалить');
if (button) button.focus();
return Boolean(button);
"""


def delete_one(app, expected):
    """The open item's delete button, then Tab to the dialog's "Удалить" and
    Enter: the time of that Enter."""
    app.wait_for(lambda: app.js(DELETE_BUTTON), what="the delete button")
    ActionChains(app.driver).send_keys(Keys.ENTER).perform()
    app.wait_for(lambda: app.js("return document.getElementById('dialog').open"), what="the dialog")
    return timed_enter(app, expected, before_enter=[Keys.TAB])


def password_of(i):
    """A strong password of its own, as a kept vault has. (With one pattern for
    all of them, the health report the page asks for after every change lists
    all 10,000 as similar: 9 MB each time, which these figures would then be
    about.)"""
    return base64.b64encode(hashlib.sha256(f"item {i}".encode()).digest()).decode()[:18]


def prepare_vault(env):
    """A support folder whose vault holds ITEMS logins, locked."""
    app = launch_app(env, web=BUILD / "share" / "vault" / "web")
    try:
        app.value("vault.create", {"password": PASSWORD})
        rows = ["name,url,username,password,note"]
        rows += [f"Site {i},https://site{i}.example.org/login,user{i}@example.org,{password_of(i)},"
                 for i in range(ITEMS)]
        assert app.value("csv.import", {"text": "\n".join(rows) + "\n"}) == ITEMS
        return app.support, app.config
    finally:
        app.quit()


def summary(values):
    values = sorted(values)
    return f"median {statistics.median(values):.0f} ms, max {values[-1]:.0f} ms (n={len(values)})"


def run_count(args, default=3):
    """RUNS, or --benchmark_repetitions=N; other arguments are ./dev bench's
    flags for the Google Benchmark programs."""
    runs = default
    for arg in args:
        if arg.isdigit():
            runs = int(arg)
        elif arg.startswith("--benchmark_repetitions="):
            runs = int(arg.split("=", 1)[1])
    if runs < 1:
        raise SystemExit("measure_app.py: RUNS must be at least 1")
    return runs


def main():
    runs = run_count(sys.argv[1:])
    server, display = start_display()
    env = app_environment(display)
    launches, unlocks, saves, deletes, memory, floors = [], [], [], [], [], []
    try:
        support, config = prepare_vault(env)
        salt = os.urandom(16)
        started = time.perf_counter()
        hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt, 600_000)
        derivation = (time.perf_counter() - started) * 1000
        for _ in range(runs):
            floors.append(floor_pss(env))
            app = launch_app(env, web=BUILD / "share" / "vault" / "web", support=support, config=config)
            try:
                launches.append(launch_times(app))
                unlocks.append(unlock(app, ITEMS))
                time.sleep(3)  # the page and the memory come to rest
                memory.append(pss_mb(app.processes()))
                parts = pss_by_process(app.processes())
                for n in range(CHANGES):
                    saves.append(save_one(app, n, ITEMS + 1))
                    deletes.append(delete_one(app, ITEMS))
                print("  PSS by process: " + ", ".join(f"{k} {v:.0f} MB" for k, v in parts.items()))
                print("  save, key to painted: " + " ".join(f"{s['painted']:.0f}" for s in saves[-CHANGES:]))
                print("  delete, key to painted: " + " ".join(f"{s['painted']:.0f}" for s in deletes[-CHANGES:]))
                print(f"run: first paint {launches[-1]['first paint']:.0f} ms, unlock "
                      f"{unlocks[-1]['painted']:.0f} ms, PSS {memory[-1]:.0f} MB "
                      f"(floor {floors[-1]:.0f} MB)", flush=True)
            finally:
                app.quit()
    finally:
        server.terminate()
        server.wait()
    median = statistics.median
    print(f"runs: {runs}, {ITEMS} items")
    print("launch (vault locked), ms from the app's process start, medians:")
    for step in launches[0]:
        known = [l[step] for l in launches if l.get(step) is not None]
        print(f"  {step}: {median(known):.0f}" if known else f"  {step}: (not reported)")
    if not any(l.get("web fonts") for l in launches):
        print("  fonts: no step: the page loads no web fonts (no @font-face, no font files); its system "
              "fonts are looked up inside the web process, within styles to first render")
    print(f"unlock: Enter to the painted list {summary([u['painted'] for u in unlocks])}; "
          f"key derivation alone {derivation:.0f} ms")
    for what, samples in (("save", saves), ("delete", deletes)):
        arrived = [s["arrived"] for s in samples if s["arrived"] is not None]
        print(f"{what} of one item: key to painted list {summary([s['painted'] for s in samples])}; "
              f"change arrived {summary(arrived)}")
    print(f"PSS, all the app's processes, {ITEMS} items on screen: {median(memory):.0f} MB; "
          f"bare WebKitGTK window with a blank page: {median(floors):.0f} MB; "
          f"ratio {median(memory) / median(floors):.2f}")
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
