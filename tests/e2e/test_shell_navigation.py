"""The page stays the page: no navigation away, no new windows, no network,
nothing stored on disk."""

import http.server
import threading

import pytest
from selenium.webdriver.common.by import By

from vault_app import SHELL_PAGES

PAGE = "vault://app/index.html"


@pytest.fixture(scope="module")
def web_folder():
    return SHELL_PAGES


def test_the_haptic_hook_exists_before_the_pages_scripts(app):
    assert app.js("return window.__hapticAtStart") == "function"
    assert app.js("return window.__haptic()") is None


def test_links_to_web_sites_and_files_do_nothing(app):
    app.js("window.__marker = 'still here'")
    for link in ("web-link", "file-link"):
        app.driver.find_element(By.ID, link).click()
    app.js("location.href = 'https://example.org/'")
    assert app.js("return [location.href, window.__marker]") == [PAGE, "still here"]
    assert len(app.driver.window_handles) == 1


def test_window_open_creates_nothing(app):
    app.driver.find_element(By.ID, "open-window").click()
    app.wait_for(lambda: app.js("return window.__opened") is not None, what="window.open")
    assert app.js("return window.__opened") is False
    assert len(app.driver.window_handles) == 1


class Recorder(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        Recorder.requests.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


def test_the_page_reaches_no_server(app):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        target = f"http://127.0.0.1:{server.server_port}"
        app.js("document.getElementById('fetch').dataset.target = arguments[0]", target)
        app.driver.find_element(By.ID, "fetch").click()
        # The page's own fetch, image, script and XHR, all refused by its policy.
        threading.Event().wait(1.5)
        assert Recorder.requests == []
    finally:
        server.shutdown()


def test_what_the_page_stores_stays_in_memory(launch, tmp_path):
    data, cache = tmp_path / "data", tmp_path / "cache"
    app = launch(web=SHELL_PAGES, env={"XDG_DATA_HOME": str(data), "XDG_CACHE_HOME": str(cache),
                                       "HOME": str(tmp_path / "home")})
    app.wait_ready()
    app.driver.execute_async_script("""
        const done = arguments[0];
        localStorage.setItem('kept', 'x'.repeat(1000));
        document.cookie = 'kept=1';
        const open = indexedDB.open('kept', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('s');
        open.onsuccess = () => done(true);
        open.onerror = () => done(false);""")
    app.quit()
    written = [str(p) for root in (data, cache, tmp_path / "home") if root.exists()
               for p in root.rglob("*") if p.is_file()]
    assert written == []
