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
- memory: the PSS (and USS) of all the app's processes with the items on
  screen, beside that of a bare WebKitGTK window showing a blank page (the
  floor, build/bench/shell/blank-webview), open beside the app and read at
  the same moment.

Keys go to the page through WebDriver. Run from the repository after
building (./dev bench runs it as build-release/bench/shell/bench_app):
    tests/support/session-run -- /usr/bin/python3 bench/shell/measure_app.py [RUNS]
RUNS (default 3) is the number of launches measured; the Google Benchmark
flag --benchmark_repetitions=N that ./dev bench passes on sets it too, and
its other flags are ignored.
"""

import base64
import ctypes
import hashlib
import os
import select
import struct
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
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
    """When the machine booted, in s since the epoch, to the microsecond: a
    process's start time counts from it. (/proc/stat's btime is whole seconds,
    which would shift every launch figure by up to a second.)"""
    return time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)


def process_start_ms(pid):
    """When `pid` started, in ms since the epoch (10 ms resolution)."""
    ticks = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    return (boot_time() + ticks / os.sysconf("SC_CLK_TCK")) * 1000


def memory_mb(pids):
    """PSS and USS (the pages no other process maps) of `pids`, in MB. A
    library's pages count in PSS by the share of the processes mapping them,
    other programs on the machine among them; USS leaves them out."""
    pss = uss = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    pss += int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
        except OSError:
            pass
    return pss / 1024, uss / 1024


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
    """Per process name, largest first: (PSS, its anonymous part: heaps, the
    script engine's, textures) in MB. The rest is files, libraries mostly."""
    out = {}
    for pid in pids:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
            rollup = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
        except OSError:
            continue
        fields = {line.split(":")[0]: int(line.split()[1]) / 1024 for line in rollup[1:]}
        pss, anon = out.get(name, (0, 0))
        out[name] = (pss + fields.get("Pss", 0), anon + fields.get("Pss_Anon", 0))
    return dict(sorted(out.items(), key=lambda kv: -kv[1][0]))


def by_process(parts):
    return ", ".join(f"{name} {pss:.0f} MB (anonymous {anon:.0f})" for name, (pss, anon) in parts.items()
                     if pss >= 0.5)


class Floor:
    """A bare WebKitGTK window with a blank page (WebKit's defaults), kept
    open beside the app so that both are read at the same moment: the pages
    of the libraries they share, with each other and with whatever else runs
    on the machine, are then split alike."""

    def __init__(self, env):
        self.bus, address = start_bus()
        self.home = tempfile.mkdtemp(prefix="vault-floor-")
        self.process = subprocess.Popen([str(FLOOR)], env=dict(env, DBUS_SESSION_BUS_ADDRESS=address,
                                                               HOME=self.home, XDG_CACHE_HOME=self.home,
                                                               XDG_DATA_HOME=self.home))
        self.started = time.monotonic()

    def pids(self):
        return [self.process.pid] + descendants(self.process.pid)

    def rest(self, seconds=8):
        """Waits until the floor has been up `seconds`."""
        time.sleep(max(0, self.started + seconds - time.monotonic()))

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.bus.terminate()
        self.bus.wait()
        shutil.rmtree(self.home, ignore_errors=True)


class FileOpens:
    """When the app opens each file of its page folder, in ms since the epoch:
    the app serves the page's document, styles and modules from that folder
    as the web process asks for them, and WebKit keeps no resource timing for
    the app's own URL scheme. Watched through inotify, which costs the app
    nothing."""

    IN_OPEN, IN_CLOEXEC, IN_NONBLOCK = 0x20, 0o2000000, 0o4000

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_CLOEXEC | self.IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders, self.opened, self.stopping = {}, {}, False
        for path in [Path(folder)] + [p for p in Path(folder).rglob("*") if p.is_dir()]:
            wd = self.libc.inotify_add_watch(self.fd, str(path).encode(), self.IN_OPEN)
            if wd < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {path}")
            self.folders[wd] = path.relative_to(folder)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        header = struct.calcsize("iIII")
        while not self.stopping:
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            now = time.time() * 1000
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            at = 0
            while at < len(data):
                wd, _, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + header:at + header + length].rstrip(b"\0").decode()
                at += header + length
                self.opened.setdefault(str(self.folders.get(wd, Path()) / name), now)

    def stop(self):
        self.stopping = True
        self.thread.join()
        os.close(self.fd)
        return self.opened


# Where launch time goes, in ms since the navigation started (the page's
# clock), from the page's own timing entries.
PAGE_TIMES = """
const nav = performance.getEntriesByType('navigation')[0];
const paint = performance.getEntriesByType('paint');
return {
  origin: performance.timeOrigin,
  document: nav ? nav.responseEnd : null,
  parsed: nav ? nav.domContentLoadedEventEnd : null,
  ready: Number(document.body.dataset.ready) || null,
  paint: paint.length ? paint[0].startTime : null,
  // Web fonts: the page's @font-face rules.
  fontFaces: document.fonts ? document.fonts.size : 0,
};
"""

def launch_times(app, opens):
    """Process start to the first paint, and its steps, in ms from the app's
    start. `opens` is the FileOpens watching the page folder since before the
    launch."""
    page = app.wait_for(lambda: (lambda t: t if t["paint"] and t["ready"] else None)(app.js(PAGE_TIMES)),
                        what="the first paint")
    served = opens.stop()
    cpu = cpu_ms_by_process(app.processes())
    started = process_start_ms(app.pid())
    web = min(process_start_ms(pid) for pid in app.processes()
              if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"))
    at = lambda ms: None if ms is None else page["origin"] + ms - started  # noqa: E731

    def last(*suffixes):
        times = [t for name, t in served.items() if name.endswith(suffixes)]
        return max(times) - started if times else None

    fonts = last(".woff", ".woff2", ".ttf", ".otf")
    return {
        "web process": web - started,
        "navigation": page["origin"] - started,
        "document served": last(".html"),
        "document": at(page["document"]),
        "styles served": last(".css"),
        "modules served": last(".js"),
        **({"fonts served": fonts} if fonts is not None else {}),
        "parsed": at(page["parsed"]),
        "first render": at(page["ready"]),
        "first paint": at(page["paint"]),
        "modules fetched": sum(name.endswith(".js") for name in served),
        "web fonts": page["fontFaces"] + sum(name.endswith((".woff", ".woff2", ".ttf", ".otf")) for name in served),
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
    launches, unlocks, saves, deletes, memory, floors, locked, changed = [], [], [], [], [], [], [], []
    try:
        support, config = prepare_vault(env)
        salt = os.urandom(16)
        started = time.perf_counter()
        hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt, 600_000)
        derivation = (time.perf_counter() - started) * 1000
        for _ in range(runs):
            floor = Floor(env)
            try:
                floor.rest()
                opens = FileOpens(BUILD / "share" / "vault" / "web")
                try:
                    app = launch_app(env, web=BUILD / "share" / "vault" / "web", support=support, config=config)
                except BaseException:
                    opens.stop()
                    raise
                try:
                    launches.append(launch_times(app, opens))
                    time.sleep(2)
                    locked.append(memory_mb(app.processes()))
                    locked_parts = pss_by_process(app.processes())
                    unlocks.append(unlock(app, ITEMS))
                    time.sleep(3)  # the page and the memory come to rest
                    memory.append(memory_mb(app.processes()))
                    floors.append(memory_mb(floor.pids()))
                    parts, floor_parts = pss_by_process(app.processes()), pss_by_process(floor.pids())
                    # The floor stays open through the changes (it rests: nothing of
                    # it runs), so the memory after them shares the libraries alike.
                    for n in range(CHANGES):
                        saves.append(save_one(app, n, ITEMS + 1))
                        deletes.append(delete_one(app, ITEMS))
                    time.sleep(3)
                    changed.append(memory_mb(app.processes()))
                    changed_parts = pss_by_process(app.processes())
                finally:
                    app.quit()
            finally:
                if floor:
                    floor.close()
            print("  PSS by process, locked: " + by_process(locked_parts))
            print("  PSS by process, items on screen: " + by_process(parts))
            print("  PSS by process, after the saves and deletes: " + by_process(changed_parts))
            print("  floor's PSS by process: " + by_process(floor_parts))
            print("  save, key to painted: " + " ".join(f"{s['painted']:.0f}" for s in saves[-CHANGES:]))
            print("  delete, key to painted: " + " ".join(f"{s['painted']:.0f}" for s in deletes[-CHANGES:]))
            print(f"run: first paint {launches[-1]['first paint']:.0f} ms, unlock "
                  f"{unlocks[-1]['painted']:.0f} ms, PSS {memory[-1][0]:.0f} MB (floor {floors[-1][0]:.0f} MB), "
                  f"USS {memory[-1][1]:.0f} MB (floor {floors[-1][1]:.0f} MB); PSS after the changes "
                  f"{changed[-1][0]:.0f} MB; load {os.getloadavg()[0]:.1f}",
                  flush=True)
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
        print("  fonts: no step: the page loads no web fonts (no @font-face, no font files served); its "
              "system fonts are looked up inside the web process, between the modules and the first render")
    print(f"unlock: Enter to the painted list {summary([u['painted'] for u in unlocks])}; "
          f"key derivation alone {derivation:.0f} ms")
    for what, samples in (("save", saves), ("delete", deletes)):
        arrived = [s["arrived"] for s in samples if s["arrived"] is not None]
        print(f"{what} of one item: key to painted list {summary([s['painted'] for s in samples])}; "
              f"change arrived {summary(arrived)}")
    for i, what in ((0, "PSS"), (1, "USS")):
        app_mb, floor_mb = median([m[i] for m in memory]), median([f[i] for f in floors])
        print(f"{what}, all the app's processes, {ITEMS} items on screen: {app_mb:.0f} MB; bare WebKitGTK "
              f"window with a blank page, read at the same moment: {floor_mb:.0f} MB; ratio {app_mb / floor_mb:.2f}; "
              f"the app locked, before: {median([m[i] for m in locked]):.0f} MB; after the saves and "
              f"deletes: {median([m[i] for m in changed]):.0f} MB")
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
