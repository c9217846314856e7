"""The hub account in the page, from the keyboard where a person would use
it: register with an invite, sync now, sign out, sign in with the password and
with a one-time code, and the relock after a master password change on
another device, with the offer to bring back the changes held here.

`AccountJourneys` runs in order against the hub of the test file that
subclasses it (its module defines the `hub` fixture).
"""

import pytest
from selenium.webdriver.common.keys import Keys

from hubs import BridgeDevice
from page_ui import PASSWORD, PageUI

LOGIN = "ann@example.org"
HUB_PASSWORD = "hub-pass-1"
NEW_MASTER = "staple battery horse"
RELOCKED = "Мастер-пароль изменён на другом устройстве: введите новый"


def state(ui):
    return ui.app.value("state")


def form_error(ui):
    """The error the sign-in form shows, once it shows one."""
    return ui.app.wait_for(
        lambda: next((e.text for e in ui.all(".account-body .form-error") if e.is_displayed()), None),
        timeout=30, what="the form's error")


def signed_in_and_synced(ui):
    ui.app.wait_for(lambda: state(ui)["signedIn"], timeout=30, what="the sign-in")
    ui.app.wait_for(lambda: state(ui)["sync"]["last"] > 0, timeout=30, what="the first sync")
    ui.app.wait_for(lambda: "только что" in ui.find(".account-body").text, what="the time of the sync")
    assert LOGIN in ui.find(".account-body").text


def choose_mode(ui, label):
    """Picks a way of signing in with the arrow keys, as in any radio group."""
    ui.ctrl(",")  # settings anew, the focus on their first control
    ui.tab_to("Вход")
    for _ in range(3):
        if ui.focus_name() == label:
            return
        ui.keys(Keys.ARROW_RIGHT)
    raise AssertionError(f"no sign-in mode {label!r}")


def retype(ui, text):
    """Replaces what the focused field holds and submits its form."""
    ui.ctrl("a")
    ui.keys(Keys.BACKSPACE, text, Keys.ENTER)


class AccountJourneys:
    @pytest.fixture(scope="class")
    def ui(self, launch, web_folder, hub, tmp_path_factory):
        config = tmp_path_factory.mktemp("config")
        hub.configure(config)
        app = launch(web=web_folder, config=config, env=hub.env)
        app.wait_ready()
        ui = PageUI(app)
        ui.create_vault()
        return ui

    def test_register_with_an_invite(self, ui, hub):
        choose_mode(ui, "Регистрация")
        ui.tab_to("Логин")
        ui.keys(LOGIN)
        ui.tab_to("Пароль аккаунта")
        ui.keys(HUB_PASSWORD)
        ui.tab_to("Ключ приглашения")
        ui.keys("WRONG", Keys.ENTER)
        assert form_error(ui) == "Неверный ключ регистрации"
        retype(ui, hub.invite())
        signed_in_and_synced(ui)
        ui.check_screen("account")

    def test_sync_now_and_sign_out(self, ui):
        before = state(ui)["sync"]["last"]
        ui.ctrl(",")
        ui.tab_to("Синхронизировать сейчас")
        ui.keys(Keys.ENTER)
        ui.app.wait_for(lambda: state(ui)["sync"]["last"] > before, timeout=30, what="a sync")
        ui.tab_to("Выйти из аккаунта")
        ui.keys(Keys.ENTER)
        ui.app.wait_for(lambda: not state(ui)["signedIn"], what="the sign-out")
        ui.app.wait_for(lambda: ui.all(".account-body form"), what="the sign-in form again")
        assert state(ui)["email"] is None

    def test_wrong_password_is_shown_and_the_right_one_signs_in(self, ui):
        ui.field("Логин").send_keys(LOGIN)
        ui.field("Пароль аккаунта").send_keys("wrong", Keys.ENTER)
        assert form_error(ui) == "Неверный логин или пароль"
        ui.check_screen("account-signin")
        retype(ui, HUB_PASSWORD)
        signed_in_and_synced(ui)
        ui.button("Выйти из аккаунта").click()
        ui.app.wait_for(lambda: ui.all(".account-body form"), what="the sign-in form again")

    def test_one_time_code(self, ui, hub):
        choose_mode(ui, "По коду")
        assert not [l for l in ui.all(".account-body label") if l.is_displayed() and l.text == "Логин"]
        ui.tab_to("Одноразовый код входа")
        ui.keys("WRONG-CODE", Keys.ENTER)
        assert form_error(ui) == "Код не подошёл или устарел"
        ui.check_screen("account-code")
        retype(ui, f"  {hub.code(LOGIN)} ")
        signed_in_and_synced(ui)

    def test_relock_and_the_changes_held_here(self, ui, hub, tmp_path):
        # Another computer on the account changes the master password ...
        other = BridgeDevice(tmp_path / "other", hub)
        try:
            other.value("account.login", {"login": LOGIN, "password": HUB_PASSWORD})
            other.state_where(lambda s: s["hasVault"] and s["sync"]["last"] > 0)
            other.value("vault.unlock", {"password": PASSWORD})
            other.value("vault.change", {"old": PASSWORD, "new": NEW_MASTER})
            assert other.sync_now()["sync"]["state"] == "idle"

            # ... while a note is written here: the next sync relocks this
            # vault and holds the note aside, sealed under the old password.
            ui.app.value("item.save", {"item": {"t": "note", "title": "Записано до смены"}})
            ui.wait_screen("unlock", timeout=30)
            notice = ui.app.wait_for(lambda: next((e for e in ui.all(".notice") if e.is_displayed()), None),
                                     what="the relock notice")
            assert notice.text == RELOCKED
            assert "warn" in notice.get_attribute("class") and notice.find_elements("css selector", "svg.icon")
            ui.check_screen("relocked")

            ui.unlock(NEW_MASTER)
            offer = ui.app.wait_for(lambda: next((e for e in ui.all(".banner") if e.is_displayed()), None),
                                    what="the offer")
            assert "1 изменение ждёт возврата" in offer.text
            assert "(1 новая запись)" in offer.text  # made here, so only counted
            ui.check_screen("held-changes")

            ui.tab_to("Прежний мастер-пароль")
            ui.keys(NEW_MASTER, Keys.ENTER)
            ui.app.wait_for(lambda: ui.all(".banner .field-error:not([hidden])"), timeout=30, what="the error")
            assert ui.find(".banner .field-error").text == "Неверный мастер-пароль"
            before = state(ui)["sync"]["last"]
            retype(ui, PASSWORD)
            ui.expect_toast("Возвращено: 1 изменение")
            assert not ui.all(".banner")
            ui.row("Записано до смены")

            # The note, sealed again under the new password, reaches the other computer.
            ui.app.wait_for(lambda: state(ui)["sync"]["last"] > before, timeout=30, what="the sync")
            assert "Записано до смены" in [i.get("title") for i in other.sync_now()["items"]]

            # Signed in, a delete is said to reach the other devices too.
            ui.row("Записано до смены").click()
            ui.button("Удалить").click()
            assert "с других ваших устройств" in ui.dialog_description()
            ui.keys(Keys.ESCAPE)
        finally:
            other.stop()
