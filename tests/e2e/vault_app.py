"""Starting and driving the real desktop app through WebKitWebDriver, shared
by the pytest fixtures (conftest.py) and the measurements under bench/shell.

Environment: VAULT_BUILD (the build folder, default <repo>/build) and
VAULT_E2E_SHOTS (the screenshot folder, default <build>/e2e-shots).
"""

import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

E2E = Path(__file__).resolve().parent
REPO = E2E.parent.parent
BUILD = Path(os.environ.get("VAULT_BUILD", REPO / "build")).resolve()
APP = BUILD / "vault"
SHOTS = Path(os.environ.get("VAULT_E2E_SHOTS", BUILD / "e2e-shots"))
SHELL_PAGES = E2E / "pages" / "shell"

# Calls one bridge command from the page, exactly as the page does. A
# failure's text is the JSON {"code", "text"}; anything else is kept as it is.
CALL_SCRIPT = """
const [method, args, done] = arguments;
const message = args === null ? {method} : {method, args};
window.webkit.messageHandlers.vault.postMessage(message).then(
  value => done({ok: true, value}),
  error => {
    const said = String(error && error.message);
    let told = null;
    try { told = JSON.parse(said); } catch (notJson) {}
    done(told && typeof told.code === 'string' ? {ok: false, error: told.text, code: told.code}
                                               : {ok: false, error: said});
  });
"""


def descendants(pid):
    """Process ids below `pid`, from /proc."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def process_name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


class App:
    """One running app and its WebDriver session."""

    def __init__(self, driver, service, support, config, env, bus):
        self.bus = bus
        self.closed = False
        self.driver = driver
        self.service = service
        self.support = support
        self.config = config
        self.env = env

    # The page side ------------------------------------------------------
    def call(self, method, args=None):
        """Runs a bridge command from the page: {"ok": True, "value": v} or
        {"ok": False, "error": text, "code": the catalogue's code}."""
        return self.driver.execute_async_script(CALL_SCRIPT, method, args)

    def value(self, method, args=None):
        """The command's value; fails the test when the command failed."""
        answer = self.call(method, args)
        assert answer["ok"], f"{method} failed: {answer['error']}"
        return answer["value"]

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, predicate, timeout=20, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            try:
                result = predicate()
            except Exception:  # the page may be reloading
                result = None
            if result:
                return result
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def wait_ready(self, timeout=30):
        """Waits until the page's scripts have run (the page sets body[data-ready])."""
        return self.wait_for(
            lambda: self.js("return document.body && document.body.dataset.ready"),
            timeout, "the page")

    def screenshot(self, name):
        SHOTS.mkdir(parents=True, exist_ok=True)
        path = SHOTS / f"{name}.png"
        self.driver.save_screenshot(str(path))
        return path

    # The processes ------------------------------------------------------
    def pid(self):
        """The app's own process (a child of WebKitWebDriver)."""
        for pid in descendants(self.service.process.pid):
            if os.path.realpath(f"/proc/{pid}/exe") == str(APP):
                return pid
        raise AssertionError("the app is not running")

    def processes(self):
        """The app and every process it started (web, network, sandbox)."""
        pid = self.pid()
        return [pid] + descendants(pid)

    def web_process(self):
        for pid in self.processes():
            if process_name(pid).startswith("WebKitWebProces"):
                return pid
        raise AssertionError("no web process")

    def quit(self):
        """Ends the session, and waits for the app and its WebKit processes to
        be gone, so nothing writes into the test's folders afterwards."""
        if self.closed:
            return
        self.closed = True
        try:
            left = self.processes()
        except AssertionError:
            left = []
        try:
            self.driver.quit()
        except Exception:
            pass
        finally:
            self.service.stop()
        # WebDriver ends the app with its session; an app whose session is
        # gone already (a web-process crash ends it) is ended here.
        for stop, grace in ((None, 5), (signal.SIGTERM, 3), (signal.SIGKILL, 1)):
            for pid in left if stop else []:
                try:
                    os.kill(pid, stop)
                except OSError:
                    pass
            deadline = time.monotonic() + grace
            while left and time.monotonic() < deadline:
                left = [pid for pid in left if Path(f"/proc/{pid}").exists()]
                time.sleep(0.05)
        self.bus.terminate()
        self.bus.wait()


def start_bus():
    """A private session bus without service activation: (process, address)."""
    daemon = subprocess.Popen(
        ["dbus-daemon", f"--config-file={REPO}/tests/support/session-bus.conf",
         "--print-address=1", "--nofork"], stdout=subprocess.PIPE, text=True)
    return daemon, daemon.stdout.readline().strip()


def start_display():
    """A private X server: (process, display name)."""
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
         "-noreset"], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    assert number, "Xvfb did not start"
    return server, f":{number}"


def app_environment(display):
    env = dict(os.environ)
    env.update(DISPLAY=display, GDK_BACKEND="x11",
               NO_AT_BRIDGE="1", GTK_A11Y="none", MESA_SHADER_CACHE_DISABLE="true")
    env.pop("WAYLAND_DISPLAY", None)
    return env


def launch_app(base_env, web=None, support=None, config=None, env=None, args=()):
    """Starts the app in automation mode with a WebDriver session. Each app
    gets a session bus of its own (so apps never meet as one single instance)
    and its own support and settings folders unless given."""
    support = Path(support or tempfile.mkdtemp(prefix="vault-e2e-support-"))
    config = Path(config or tempfile.mkdtemp(prefix="vault-e2e-config-"))
    bus, address = start_bus()
    app_env = dict(base_env)
    app_env.update(VAULT_SUPPORT=str(support), XDG_CONFIG_HOME=str(config),
                   DBUS_SESSION_BUS_ADDRESS=address)
    if web is not None:
        app_env["VAULT_TEST_WEB"] = str(web)
    app_env.update(env or {})
    SHOTS.mkdir(parents=True, exist_ok=True)
    service = Service("WebKitWebDriver", env=app_env, log_path=str(SHOTS / "webdriver.log"))
    service.start()
    options = Options()
    options.binary_location = str(APP)
    options.add_argument("--automation")
    for arg in args:
        options.add_argument(arg)
    options.set_capability("browserName", "vault")
    try:
        driver = webdriver.Remote(command_executor=service.service_url, options=options)
    except Exception:
        service.stop()
        bus.terminate()
        raise
    # A navigation the app refuses would otherwise hang for minutes.
    driver.set_page_load_timeout(20)
    driver.set_script_timeout(60)
    return App(driver, service, support, config, app_env, bus)


def paste(app, target="UTF8_STRING"):
    """What another program on the app's display reads for `target`; None when nothing is offered."""
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                            env=app.env, capture_output=True, timeout=10)
    return result.stdout.decode() if result.returncode == 0 else None
