"""The hub account journeys against the real hub server: `vault-hub serve`
over TLS with an SQLite store, pinned by the fingerprint it prints; and a
second computer joining the account from a fresh app, with the server chosen
in the app itself."""

import json

import pytest
from selenium.webdriver.common.keys import Keys

from account_journeys import AccountJourneys
from hubs import BridgeDevice, ServerHub
from page_ui import PASSWORD, PageUI


@pytest.fixture(scope="module")
def hub(tmp_path_factory):
    running = ServerHub(tmp_path_factory.mktemp("hub") / "data")
    yield running
    running.stop()


class TestWithTheHubServer(AccountJourneys):
    pass


JOINER = "bob@example.org"
JOINER_PASSWORD = "bob-hub-pass"


def grouped(fingerprint):
    groups = [fingerprint[i:i + 4] for i in range(0, 64, 4)]
    return " ".join(groups[:8]) + "\n" + " ".join(groups[8:])


class TestASecondComputerJoins:
    """Fresh app, no hub file: choose the server, sign in, the vault arrives, unlock."""

    @pytest.fixture(scope="class")
    def first(self, hub, tmp_path_factory):
        device = BridgeDevice(tmp_path_factory.mktemp("first"), hub)
        device.value("account.register", {"login": JOINER, "password": JOINER_PASSWORD, "invite": hub.invite()})
        device.state_where(lambda s: s["accountEmpty"])
        device.value("vault.create", {"password": PASSWORD})
        device.value("item.save", {"item": {"t": "login", "title": "Банк", "user": "bob", "pass": "b4nk"}})
        assert device.sync_now()["sync"]["state"] == "idle"
        yield device
        device.stop()

    @pytest.fixture(scope="class")
    def ui(self, launch, web_folder, first, tmp_path_factory):
        config = tmp_path_factory.mktemp("config")
        app = launch(web=web_folder, config=config)
        app.wait_ready()
        return PageUI(app)

    def test_the_server_is_chosen_by_its_fingerprint(self, ui, hub):
        ui.wait_screen("setup")
        ui.check_screen("setup-choice")
        ui.button("Войти в аккаунт").click()
        address = ui.field("Адрес сервера")
        assert ui.focused() == address
        address.send_keys("127.0.0.1:1", Keys.ENTER)
        ui.app.wait_for(lambda: ui.find(".field-error:not([hidden])").text, timeout=30, what="the error")
        assert ui.find(".field-error:not([hidden])").text == "Нет связи с сервером"

        address.clear()
        address.send_keys(hub.url, Keys.ENTER)
        shown = ui.app.wait_for(lambda: next((e for e in ui.all(".fingerprint") if e.is_displayed()), None),
                                timeout=30, what="the fingerprint")
        assert shown.text == grouped(hub.fingerprint)
        assert "vault-hub serve" in ui.find(".hub-found").text
        ui.check_screen("join-server")
        assert not ui.app.value("state")["hubReady"]
        ui.keys(Keys.ENTER)  # the confirmation has the focus
        ui.app.wait_for(lambda: ui.app.value("state")["hubReady"], what="the chosen server")
        saved = json.loads((ui.app.config / "Vault" / "hub.json").read_text())
        assert saved == {"url": hub.url, "fingerprint": hub.fingerprint}

    def test_signing_in_brings_the_accounts_vault(self, ui):
        ui.app.wait_for(lambda: hub_line(ui), what="the server line")
        ui.field("Логин").send_keys(JOINER)
        ui.field("Пароль аккаунта").send_keys(JOINER_PASSWORD)
        ui.check_screen("join-signin")
        ui.keys(Keys.ENTER)
        ui.wait_screen("unlock", timeout=60)
        notice = ui.find(".notice")
        assert notice.is_displayed() and "Хранилище аккаунта загружено" in notice.text
        ui.check_screen("join-unlock")
        ui.unlock(PASSWORD)
        ui.row("Банк")

    def test_after_a_wipe_the_accounts_vault_comes_back(self, ui, first):
        ui.app.value("vault.wipe")
        ui.wait_screen("setup")
        fetch = ui.button("Загрузить хранилище аккаунта")
        assert "bob@example.org" in ui.visible_text()
        assert ui.app.call("vault.create", {"password": "a new password"})["error"] == \
            "Сначала получите хранилище аккаунта с сервера"
        ui.check_screen("join-signed-in")
        ui.button("Создать новое хранилище вместо него").click()
        warning = ui.app.wait_for(lambda: ui.find("#dialog[open]"), what="the warning")
        assert "потеряют доступ" in warning.text
        ui.check_screen("join-replace-warning")
        ui.keys(Keys.ENTER)  # the focus is on "Отмена"
        ui.app.wait_for(lambda: not ui.all("#dialog[open]"), what="the warning to close")
        fetch = ui.button("Загрузить хранилище аккаунта")
        fetch.click()
        ui.unlock(PASSWORD)
        ui.row("Банк")
        assert first.sync_now()["sync"]["state"] == "idle"
        assert "Банк" in [i.get("title") for i in first.state["items"]]

    def test_the_server_is_changed_or_forgotten_only_when_signed_out(self, ui, hub):
        ui.ctrl(",")
        ui.app.wait_for(lambda: hub_line(ui), what="the server line")
        assert hub.url in hub_line(ui).text
        assert not [b for b in ui.all(".account-body button") if b.text in ("Сменить сервер", "Забыть сервер")]
        ui.button("Выйти из аккаунта").click()
        ui.button("Сменить сервер")
        ui.app.js("document.querySelector('.account-body').scrollIntoView({block: 'center'})")
        ui.check_screen("account-server")
        ui.button("Забыть сервер").click()
        ui.app.wait_for(lambda: not ui.app.value("state")["hubReady"], what="the forgotten server")
        ui.field("Адрес сервера")
        assert json.loads((ui.app.config / "Vault" / "hub.json").read_text())["url"] == ""


def hub_line(ui):
    return next((e for e in ui.all(".server-url") if e.is_displayed()), None)
