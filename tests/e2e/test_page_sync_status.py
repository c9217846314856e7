"""The sync status in the header: off while signed out, in step after a sync,
red after a failed one; a click opens the account's settings, which say what
failed and when, beside the time of the last successful sync."""

import pytest

from hubs import ScriptedHub
from page_ui import PageUI

LOGIN = "ann@example.org"


@pytest.fixture(scope="module")
def hub():
    running = ScriptedHub(LOGIN)
    yield running
    running.stop()


@pytest.fixture(scope="module")
def ui(launch, web_folder, hub):
    app = launch(web=web_folder, env=hub.env)
    app.wait_ready()
    ui = PageUI(app)
    ui.create_vault()
    return ui


def badge(ui):
    return ui.find(".topbar .sync-badge")


def shown(ui, state):
    ui.app.wait_for(lambda: badge(ui).get_attribute("data-sync") == state, timeout=30, what=f"the status {state}")
    return badge(ui)


def test_the_sign_in_form_lines_up(ui):
    ui.ctrl(",")
    form = ui.app.wait_for(lambda: ui.all(".account-body form"), what="the sign-in form")[0]
    rights = ui.app.js("""return ['.segmented', 'input[type=email]', '.input-group']
      .map((css) => Math.round(arguments[0].querySelector(css).getBoundingClientRect().right))""", form)
    assert len(set(rights)) == 1, rights
    # Sign-in codes come from the hub's operator, and the hint says so.
    hints = [h.get_attribute("textContent") for h in ui.all(".account-body .field-hint")]
    assert "Код входа выдаёт тот, кто управляет сервером." in hints
    ui.check_screen("account-signin-form")
    ui.button("К списку").click()


def test_off_while_signed_out_then_in_step(ui, hub):
    assert shown(ui, "off").get_attribute("aria-label") == "Синхронизация выключена"
    ui.app.value("account.register", {"login": LOGIN, "password": "hub-pass-1", "invite": hub.invite()})
    ui.app.wait_for(lambda: ui.app.value("state")["sync"]["last"] > 0, timeout=30, what="the first sync")
    status = shown(ui, "idle")
    assert status.get_attribute("aria-label") == "Синхронизировано"
    assert "последняя удачная" in status.get_attribute("title")


def test_a_failure_is_red_and_opens_the_account_with_its_text_and_time(ui, hub):
    hub.stop()
    ui.app.value("sync.now")
    status = shown(ui, "error")
    assert status.get_attribute("aria-label") == "Ошибка синхронизации"
    red = ui.app.js("return getComputedStyle(document.documentElement).getPropertyValue('--danger').trim()")
    assert status.value_of_css_property("color") == ui.app.js(
        "const probe = document.createElement('i'); probe.style.color = arguments[0]; document.body.append(probe);"
        "const c = getComputedStyle(probe).color; probe.remove(); return c", red)
    ui.check_screen("sync-error-header")

    status.click()
    account = ui.app.wait_for(lambda: ui.all(".account-body"), what="the account's settings")[0]
    ui.app.wait_for(lambda: account.is_displayed() and ui.app.js(
        "const box = arguments[0].getBoundingClientRect(); return box.top >= 0 && box.top < innerHeight", account),
        what="the account in view")
    facts = ui.app.js("""return Object.fromEntries([...document.querySelectorAll('.account-body .facts dt')]
      .map((dt) => [dt.textContent, dt.nextElementSibling.textContent]))""")
    error = ui.app.value("state")["sync"]["error"]
    assert error and error in account.text
    assert facts["Синхронизация"] == "Ошибка, только что"
    assert facts["Последняя удачная"] == "только что"
    ui.check_screen("sync-error-account")
