"""Filling logins into real Chromium: the extension, vault-browser-host and
the app, paired through the app's dialog, on a local site."""

import os
import re
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from browser_journeys import Chromium, answer_pairing_dialog, press_in_chromium, start_site
from page_ui import PageUI
from vault_app import paste, start_bus

PASSWORD = "correct horse battery staple"
SECRET = "JBSWY3DPEHPK3PXP"


@pytest.fixture(scope="module")
def runtime():
    folder = Path(tempfile.mkdtemp(prefix="vault-e2e-run-"))
    folder.chmod(0o700)
    return folder


@pytest.fixture(scope="module")
def keyring_bus(tmp_path_factory):
    """A session bus with an unlocked Secret Service, where the pairing keys go."""
    bus, address = start_bus()
    home = tmp_path_factory.mktemp("keyring-home")
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, HOME=str(home),
               XDG_DATA_HOME=str(home / "data"), XDG_RUNTIME_DIR=str(home))
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    keyring.stdin.write(b"keyring password")
    keyring.stdin.close()
    deadline = time.monotonic() + 30
    while "boolean true" not in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=env, capture_output=True, text=True).stdout:
        assert time.monotonic() < deadline, "gnome-keyring did not start"
        time.sleep(0.1)
    yield address
    keyring.terminate()
    keyring.wait()
    bus.terminate()
    bus.wait()


@pytest.fixture(scope="module")
def site():
    server = start_site()
    yield server.server_address[1]
    server.shutdown()


@pytest.fixture(scope="module")
def vault(launch, runtime, keyring_bus, site):
    app = launch(env={"XDG_RUNTIME_DIR": str(runtime), "DBUS_SESSION_BUS_ADDRESS": keyring_bus})
    app.wait_ready()
    app.value("vault.create", {"password": PASSWORD})
    app.ids = {
        "local": app.value("item.save", {"item": {"t": "login", "title": "Local", "user": "ann",
                                                   "pass": "s3cret!", "url": "http://localhost"}}),
        "remote": app.value("item.save", {"item": {"t": "login", "title": "Site", "user": "bob",
                                                    "pass": "plain", "url": "http://site.test"}}),
        "code": app.value("item.save", {"item": {"t": "totp", "issuer": "Local", "account": "ann",
                                                  "secret": SECRET, "url": "http://localhost"}}),
    }
    return app


@pytest.fixture(scope="module")
def chromium(display, runtime, vault):
    browser = Chromium(display, runtime)
    yield browser
    browser.quit()


def popup_items(chromium):
    chromium.wait_popup("#items, #problem, #empty")
    return {button.get_attribute("data-id"): button
            for button in chromium.driver.find_elements("css selector", "#items button")}


def click_in_popup(chromium, url, item_id):
    """Opens the site and the popup for it, clicks the item; returns the popup's status line."""
    chromium.open_site(url)
    chromium.open_popup(url)
    popup_items(chromium)[item_id].click()
    return chromium.wait_popup("#status:not(:empty)")


def test_pairing_then_one_click_fills_the_login(vault, chromium, site, display):
    url = f"http://localhost:{site}/login"
    chromium.open_site(url)
    chromium.open_popup(url)
    # A bare Enter on the app's dialog refuses: the popup offers to pair again.
    chromium.pair(url, lambda: answer_pairing_dialog(display, keys=["Return"]), then="#pair")
    assert vault.value("browsers.list") == []
    code = chromium.pair(url, lambda: answer_pairing_dialog(display))
    assert re.fullmatch(r"\d{3} \d{3}", code)
    items = popup_items(chromium)
    assert set(items) == {vault.ids["local"], vault.ids["code"]}, "only this site's items are listed"
    paired = vault.value("browsers.list")
    assert [browser["name"] for browser in paired] == ["Chromium"]

    items[vault.ids["local"]].click()
    chromium.wait_popup("#status:not(:empty)")
    assert chromium.site_value("user") == "ann"
    assert chromium.site_value("pass") == "s3cret!"


def test_shortcut_fills_the_sites_first_login(vault, chromium, site, display):
    chromium.open_site(f"http://localhost:{site}/login")
    assert chromium.site_value("pass") == ""
    press_in_chromium(display, "ctrl+shift+k")
    chromium.driver.switch_to.window(chromium.site_tab)
    vault.wait_for(lambda: chromium.site_value("pass") == "s3cret!", what="the login filled by the shortcut")
    assert chromium.site_value("user") == "ann"


def test_frame_of_another_origin_gets_nothing(vault, chromium, site):
    url = f"http://localhost:{site}/framed"
    chromium.open_site(url)
    tab = chromium.open_popup(url)
    assert vault.ids["local"] in popup_items(chromium)
    answer = chromium.popup_command("fill", tabId=tab, id=vault.ids["local"])
    assert answer == {"ok": False, "error": "no-form"}
    assert chromium.site_value("pass", frame="frame") == ""
    assert chromium.site_value("user", frame="frame") == ""


def test_page_with_a_frame_of_another_origin_fills_only_its_own_form(vault, chromium, site):
    click_in_popup(chromium, f"http://localhost:{site}/both", vault.ids["local"])
    assert chromium.site_value("pass") == "s3cret!"
    assert chromium.site_value("pass", frame="frame") == ""
    assert chromium.site_value("user", frame="frame") == ""


def test_plain_http_on_the_network_gets_nothing(vault, chromium, site):
    url = f"http://site.test:{site}/login"
    chromium.open_site(url)
    tab = chromium.open_popup(url)
    items = popup_items(chromium)
    assert chromium.wait_popup("#insecure")
    assert not items[vault.ids["remote"]].is_enabled()
    answer = chromium.popup_command("fill", tabId=tab, id=vault.ids["remote"])
    assert answer == {"ok": False, "error": "insecure"}
    assert chromium.site_value("pass") == ""


def test_one_time_code_is_filled(vault, chromium, site):
    click_in_popup(chromium, f"http://localhost:{site}/otp", vault.ids["code"])
    filled = chromium.site_value("otp")
    expected = subprocess.run(["oathtool", "--totp", "-b", SECRET], capture_output=True, text=True).stdout.strip()
    assert re.fullmatch(r"\d{6}", filled)
    assert filled == expected or int(time.time()) % 30 < 2, "the current code"


def test_one_time_code_without_a_field_is_copied_by_the_app_concealed_and_cleared(vault, chromium, site):
    vault.value("set", {"key": "clear", "value": 2})
    status = click_in_popup(chromium, f"http://localhost:{site}/login", vault.ids["code"])
    assert status.text in ("Code copied.", "Код скопирован.")
    copied = paste(vault)
    expected = subprocess.run(["oathtool", "--totp", "-b", SECRET], capture_output=True, text=True).stdout.strip()
    assert re.fullmatch(r"\d{6}", copied)
    assert copied == expected or int(time.time()) % 30 < 2, "the current code"
    assert paste(vault, "x-kde-passwordManagerHint") == "secret"
    assert chromium.site_value("user") == "" and chromium.site_value("pass") == ""
    vault.wait_for(lambda: paste(vault) in (None, ""), what="the copied code cleared")
    vault.value("set", {"key": "clear", "value": 30})


def test_submitted_new_password_is_offered_and_saved(vault, chromium, site):
    url = f"http://localhost:{site}/signup"
    chromium.open_site(url)
    driver = chromium.driver
    driver.find_element("id", "user").send_keys("cat@example.test")
    driver.find_element("id", "pass").send_keys("fresh-Pa55")
    driver.find_element("id", "go").click()
    done_url = f"http://localhost:{site}/done"
    vault.wait_for(lambda: driver.current_url == done_url, what="the sign-up sent")
    # The offer may come after the popup opened (the app is asked first): it shows then.
    chromium.open_popup(done_url)
    chromium.wait_popup("#offer-save").click()
    vault.wait_for(lambda: any(item.get("user") == "cat@example.test" and item.get("pass") == "fresh-Pa55"
                               for item in vault.value("state")["items"]), what="the saved login")
    saved = next(item for item in vault.value("state")["items"] if item.get("user") == "cat@example.test")
    assert saved["url"] == f"http://localhost:{site}"


def test_locked_vault_asks_to_unlock(vault, chromium, site):
    vault.value("vault.lock")
    url = f"http://localhost:{site}/login"
    chromium.open_site(url)
    chromium.open_popup(url)
    assert chromium.wait_popup("#problem").get_attribute("data-error") == "locked"
    vault.value("vault.unlock", {"password": PASSWORD})


def test_connection_off_reaches_no_app_and_removed_browser_must_pair_again(vault, chromium, site):
    url = f"http://localhost:{site}/login"
    chromium.open_site(url)
    vault.value("set", {"key": "browser", "value": False})
    chromium.open_popup(url)
    assert chromium.wait_popup("#problem").get_attribute("data-error") == "no-app"

    vault.value("set", {"key": "browser", "value": True})
    # Settings lists the paired browser; removing it there makes the extension pair again.
    ui = PageUI(vault)
    ui.button("Настройки").click()
    card = ui.find("#browser-settings")
    vault.wait_for(lambda: "Chromium" in card.text, what="the paired browser listed")
    card.find_element("css selector", ".browser-row button").click()
    ui.find("#dialog .button.danger").click()
    vault.wait_for(lambda: vault.value("browsers.list") == [], what="the browser removed")
    chromium.open_popup(url)
    assert chromium.wait_popup("#pair")
