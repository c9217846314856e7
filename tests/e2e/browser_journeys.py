"""Real Chromium with the unpacked extension, next to the real app.

site()     a small local web site on loopback with login, sign-up, code and
           framed pages, reachable under several names (see RESOLVER_RULES)
Chromium   a Chromium under chromedriver on the suite's X display, with the
           extension loaded and the build's host manifest in its profile
"""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from vault_app import BUILD, REPO

EXTENSION = REPO / "extension"
EXTENSION_ID = "ehjeakofjifkmjiepknokbnnhhjoikmc"
# "site.test" is a name that is not this machine, though it leads here: the
# extension must treat it as any plain-http site on the network.
RESOLVER_RULES = "MAP site.test 127.0.0.1"

LOGIN_FORM = """<form method="post" action="/done">
<label>Login <input type="text" name="login" id="user" autocomplete="username"></label>
<label>Password <input type="password" name="password" id="pass"></label>
<button id="go">Sign in</button></form>"""

PAGES = {
    "/login": f"<title>Sign in</title>{LOGIN_FORM}",
    "/signup": """<title>Join</title><form method="post" action="/done">
<input type="email" name="email" id="user"><input type="password" name="password" id="pass">
<button id="go">Create account</button></form>""",
    "/otp": """<title>Code</title><form method="post" action="/done">
<input type="text" name="otp" id="otp" autocomplete="one-time-code" inputmode="numeric">
<button id="go">Verify</button></form>""",
    "/done": "<title>Done</title><p id=done>Welcome</p>",
}


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _send(self, body):
        data = f"<!doctype html><meta charset=utf-8>{body}".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path in ("/framed", "/both"):
            # The login form inside a frame of another origin (127.0.0.1 under a localhost page);
            # on /both the page has one of its own too.
            port = self.server.server_address[1]
            own = LOGIN_FORM if path == "/both" else ""
            return self._send(f'<title>Framed</title>{own}<iframe id="frame" '
                              f'src="http://127.0.0.1:{port}/login" width=600 height=300></iframe>')
        if path not in PAGES:
            self.send_error(404)
            return
        self._send(PAGES[path])

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self._send(PAGES["/done"])


def start_site():
    server = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def chromium_user_folder(runtime):
    """A fresh profile whose native messaging folder names the build's host."""
    folder = Path(tempfile.mkdtemp(prefix="vault-e2e-chromium-"))
    hosts = folder / "NativeMessagingHosts"
    hosts.mkdir()
    shutil.copy(BUILD / "browser-hosts" / "build" / "chromium" / "org.vaultapp.vault.json", hosts)
    return folder


class Chromium:
    def __init__(self, display, runtime):
        self.profile = chromium_user_folder(runtime)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=str(runtime))
        env.pop("WAYLAND_DISPLAY", None)
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--no-sandbox", f"--user-data-dir={self.profile}", f"--load-extension={EXTENSION}",
                    f"--host-resolver-rules={RESOLVER_RULES}", "--disable-features=HttpsUpgrades",
                    "--no-first-run", "--disable-dev-shm-usage", "--window-size=1000,800"):
            options.add_argument(arg)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver", env=env), options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)
        self.site_tab = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.popup_tab = self.driver.current_window_handle

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open_site(self, url):
        self.driver.switch_to.window(self.site_tab)
        self.driver.get(url)

    def site_value(self, element_id, frame=None):
        self.driver.switch_to.window(self.site_tab)
        if frame:
            self.driver.switch_to.frame(self.driver.find_element(By.ID, frame))
        value = self.driver.find_element(By.ID, element_id).get_attribute("value")
        self.driver.switch_to.default_content()
        return value

    def open_popup(self, url, timeout=20):
        """The popup page for the tab showing `url`, opened in a tab of its own;
        waits for a tab to show `url` (a form just sent may not have arrived)."""
        self.driver.switch_to.window(self.popup_tab)
        self.driver.get(f"chrome-extension://{EXTENSION_ID}/popup.html")
        deadline = time.monotonic() + timeout
        while not (tab_id := self.driver.execute_async_script(
                "const [url, done] = arguments;"
                "chrome.tabs.query({}).then(tabs => done((tabs.find(t => t.url === url) || {}).id));", url)):
            assert time.monotonic() < deadline, f"no tab shows {url}"
            time.sleep(0.1)
        self.driver.get(f"chrome-extension://{EXTENSION_ID}/popup.html?tab={tab_id}")
        return tab_id

    def _pairing_tabs(self):
        return sum("popup.html?pair=1" in url for url in self.driver.execute_async_script(
            "const done = arguments[0]; chrome.tabs.query({}).then(tabs => done(tabs.map(t => t.url)));"))

    def pair(self, url, answer, then="#items, #problem, #empty"):
        """Clicks the popup's pairing button, which opens the pairing in a tab
        of its own (chromedriver does not see tabs an extension opens, so the
        popup shown again for `url` shows the code too), lets `answer` answer
        the app's dialog and waits for the popup to show `then`; the code shown."""
        before = self._pairing_tabs()
        self.wait_popup("#pair").click()
        deadline = time.monotonic() + 20
        while self._pairing_tabs() <= before:
            assert time.monotonic() < deadline, "no pairing tab opened"
            time.sleep(0.1)
        self.open_popup(url)
        code = self.wait_popup("#pair-code").text
        answer()
        self.wait_popup(then)
        return code

    def popup_command(self, cmd, **args):
        """Sends the popup's command to the service worker, as the popup does."""
        self.driver.switch_to.window(self.popup_tab)
        return self.driver.execute_async_script(
            "const [message, done] = arguments; chrome.runtime.sendMessage(message).then(done);",
            {"cmd": cmd, **args})

    def wait_popup(self, css, timeout=20):
        self.driver.switch_to.window(self.popup_tab)
        return self._wait(css, timeout)

    def _wait(self, css, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.driver.find_elements(By.CSS_SELECTOR, css)
            if found:
                return found[0]
            time.sleep(0.1)
        raise AssertionError(f"the page never showed {css}: {self.driver.find_element(By.TAG_NAME, 'body').text}")


def answer_pairing_dialog(display, keys=("Tab", "Return"), timeout=20):
    """Answers the app's pairing dialog with the keyboard, as a person does:
    by default Tab from the refusing button to the pairing one, and Enter."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--name", "Связать браузер"], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            break
        assert time.monotonic() < deadline, "the app showed no pairing dialog"
        time.sleep(0.1)
    window = found[-1]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
    subprocess.run(["xdotool", "key", *keys], env=env, check=True)
    while subprocess.run(["xdotool", "search", "--name", "Связать браузер"], env=env,
                         capture_output=True, text=True).stdout.split():
        assert time.monotonic() < deadline + timeout, "the pairing dialog stayed open"
        time.sleep(0.1)


def press_in_chromium(display, keys):
    """Presses keys in Chromium's window through the X server (XTEST), where
    the browser's own shortcuts see them."""
    env = dict(os.environ, DISPLAY=display)
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "chromium"], env=env,
                             capture_output=True, text=True).stdout.split()
    assert windows, "no Chromium window"
    subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], env=env, check=True)
    subprocess.run(["xdotool", "key", keys], env=env, check=True)
