"""The window: its minimum size, hiding and showing again, its size kept
across runs, the light and dark appearance."""

import json
import subprocess

import pytest

from vault_app import APP, SHELL_PAGES

DARK = "return matchMedia('(prefers-color-scheme: dark)').matches"


@pytest.fixture(scope="module")
def web_folder():
    return SHELL_PAGES


def run_action(app, name):
    """Activates one of the app's menu actions the way the desktop does, over the session bus."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.vaultapp.Vault",
                    "--object-path", "/org/vaultapp/Vault", "--method",
                    "org.gtk.Actions.Activate", name, "[]", "{}"],
                   env=app.env, check=True, capture_output=True, timeout=30)


def test_the_menu_actions_are_offered_to_the_desktop(app):
    listed = subprocess.run(["gdbus", "call", "--session", "--dest", "org.vaultapp.Vault",
                             "--object-path", "/org/vaultapp/Vault", "--method",
                             "org.gtk.Actions.List"],
                            env=app.env, check=True, capture_output=True, text=True, timeout=30)
    for action in ("lock", "new-item", "settings", "shortcuts", "about", "quit", "close"):
        assert f"'{action}'" in listed.stdout


def test_the_window_cannot_get_smaller_than_its_minimum(app):
    app.driver.set_window_rect(width=200, height=300)
    size = app.driver.get_window_size()
    assert (size["width"], size["height"]) == (420, 620)
    app.driver.set_window_rect(width=1060, height=740)


def test_closing_hides_the_window_and_starting_again_shows_the_same_page(app):
    app.js("window.__marker = 'same page'")
    run_action(app, "close")
    app.wait_for(lambda: app.js("return document.visibilityState") == "hidden",
                 what="the window to hide")
    # A second start finds the running app on the bus, shows its window and ends.
    subprocess.run([str(APP)], env=app.env, check=True, timeout=60)
    app.wait_for(lambda: app.js("return document.visibilityState") == "visible",
                 what="the window to come back")
    assert app.js("return window.__marker") == "same page"
    assert len(app.driver.window_handles) == 1


def test_theme_switches_between_dark_and_light(app):
    assert app.value("theme", {"dark": False}) is None
    app.wait_for(lambda: app.js(DARK) is False, what="the light appearance")
    assert app.value("theme", {"dark": True}) is None
    app.wait_for(lambda: app.js(DARK) is True, what="the dark appearance")
    app.value("theme", {"dark": False})
    app.wait_for(lambda: app.js(DARK) is False, what="the light appearance")
    # Without a boolean "dark", the dark appearance.
    app.value("theme", {"dark": "no"})
    app.wait_for(lambda: app.js(DARK) is True, what="the dark appearance")


def test_the_size_comes_back_at_the_next_start(launch, tmp_path):
    config = tmp_path / "config"
    first = launch(web=SHELL_PAGES, config=config)
    first.wait_ready()
    first.driver.set_window_rect(width=900, height=700)
    first.quit()
    saved = json.loads((config / "vault.test" / "window.json").read_text())
    assert (saved["width"], saved["height"], saved["maximized"]) == (900, 700, False)

    second = launch(web=SHELL_PAGES, config=config)
    second.wait_ready()
    size = second.driver.get_window_size()
    assert (size["width"], size["height"]) == (900, 700)
    # (Maximising needs a window manager, which Xvfb lacks: the state file's
    # unit test covers the maximised flag.)
    second.quit()
