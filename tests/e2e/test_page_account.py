"""The hub account against the scripted test hub: sign-in, sync status, sign-out."""

import json
import subprocess

import pytest
from selenium.webdriver.common.keys import Keys

from vault_app import BUILD
from page_ui import PageUI


@pytest.fixture(scope="module")
def hub():
    server = subprocess.Popen([str(BUILD / "vault-test-hub"), "--http", "--invite", "WELCOME",
                               "--account", "ann@example.org:hub-pass-1"],
                              stdout=subprocess.PIPE, text=True)
    yield json.loads(server.stdout.readline())
    server.terminate()
    server.wait()


@pytest.fixture(scope="module")
def ui(launch, web_folder, hub):
    app = launch(web=web_folder, env={"VAULT_HUB_URL": hub["url"]})
    app.wait_ready()
    ui = PageUI(app)
    ui.create_vault()
    ui.button("Настройки").click()
    return ui


def test_wrong_password_is_shown_and_the_right_one_signs_in(ui):
    ui.field("Логин").send_keys("ann@example.org")
    ui.field("Пароль аккаунта").send_keys("wrong", Keys.ENTER)
    ui.app.wait_for(lambda: ui.all(".account-body .form-error:not([hidden])"), timeout=30, what="the error")
    assert ui.find(".account-body .form-error:not([hidden])").text == "Неверный логин или пароль"
    ui.check_screen("account-signin")
    box = ui.field("Пароль аккаунта")
    box.clear()
    box.send_keys("hub-pass-1", Keys.ENTER)
    ui.app.wait_for(lambda: ui.app.value("state")["signedIn"], timeout=30, what="the sign-in")
    ui.app.wait_for(lambda: ui.app.value("state")["sync"]["last"] > 0, timeout=30, what="the first sync")
    ui.app.wait_for(lambda: "только что" in ui.find(".account-body").text, what="the time of the sync")
    assert "ann@example.org" in ui.find(".account-body").text
    ui.check_screen("account")


def test_sync_now_and_sign_out(ui):
    before = ui.app.value("state")["sync"]["last"]
    ui.button("Синхронизировать сейчас").click()
    ui.app.wait_for(lambda: ui.app.value("state")["sync"]["last"] > before, timeout=30, what="a sync")
    ui.button("Выйти из аккаунта").click()
    ui.app.wait_for(lambda: not ui.app.value("state")["signedIn"], what="the sign-out")
    ui.app.wait_for(lambda: ui.all(".account-body form"), what="the sign-in form again")


def test_register_with_an_invite(ui):
    ui.label("Регистрация").click()
    ui.field("Логин").send_keys("bob@example.org")
    ui.field("Пароль аккаунта").send_keys("bob-pass-12")
    ui.field("Ключ приглашения").send_keys("WRONG", Keys.ENTER)
    ui.app.wait_for(lambda: ui.all(".account-body .form-error:not([hidden])"), timeout=30, what="the error")
    invite = ui.field("Ключ приглашения")
    invite.clear()
    invite.send_keys("WELCOME", Keys.ENTER)
    ui.app.wait_for(lambda: ui.app.value("state")["email"] == "bob@example.org", timeout=30, what="the account")
