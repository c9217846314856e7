"""Settings as a preferences view: appearance, locking, import and export, the
master password and wiping this device."""

import os
import stat

import pytest
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from page_ui import PageUI, PASSWORD

CSV = ("name,url,username,password,note\nПочта,https://mail.example.org,ann,p1,\nБанк,bank.ru,ann,p2,заметка\n"
       ",https://shop.example.com/account/login,ann,p3,\n")


@pytest.fixture(scope="module")
def dialogs(tmp_path_factory):
    return tmp_path_factory.mktemp("dialogs")


@pytest.fixture(scope="module")
def ui(launch, web_folder, dialogs):
    app = launch(web=web_folder, env={"VAULT_TEST_DIALOGS": str(dialogs)})
    app.wait_ready()
    ui = PageUI(app)
    ui.create_vault()
    ui.button("Настройки").click()
    return ui


def settings(ui):
    return ui.app.value("state")["settings"]


def drawn_again(ui, change):
    """Makes a change and waits until the page has drawn the settings anew from
    the state it brings, so that the next control found is not about to be replaced."""
    ui.app.js("document.querySelector('.pref-row').dataset.stale = '1'")
    change()
    ui.app.wait_for(lambda: ui.app.js("return !document.querySelector('.pref-row').dataset.stale"),
                    what="the settings drawn again")


def test_settings_are_a_view_of_their_own_in_groups(ui):
    assert not ui.find(".list-pane").is_displayed() and not ui.find(".filters").is_displayed()
    assert ui.find(".settings").size["width"] > 600
    titles = [t.text for t in ui.all(".pref-title")]
    assert titles == ["Внешний вид", "Безопасность", "Аккаунт и синхронизация", "Браузеры", "Данные", "Опасная зона"]
    # On and off as switches, short choices as drop-downs drawn like the inputs.
    assert ui.field("Значки сайтов").get_attribute("role") == "switch"
    assert ui.field("Блокировать при закрытии окна").get_attribute("role") == "switch"
    drop = ui.field("Закрывать хранилище без дела")
    assert drop.size["height"] == ui.field("Чтобы подтвердить, введите «стереть»").size["height"]
    assert drop.value_of_css_property("background-image") == "none"
    # The way back to the list, by the button and by Escape.
    ui.button("К списку").click()
    ui.app.wait_for(lambda: ui.find(".list-pane").is_displayed(), what="the list")
    ui.ctrl(",")
    ui.app.wait_for(lambda: ui.all(".settings"), what="the settings")
    ui.keys(Keys.ESCAPE)
    ui.app.wait_for(lambda: not ui.all(".settings"), what="the settings to close")
    ui.ctrl(",")
    ui.app.wait_for(lambda: ui.all(".settings"), what="the settings")


def test_appearance_and_locking_apply_at_once(ui):
    ui.label("Тёмная").click()
    ui.app.wait_for(lambda: settings(ui)["theme"] == "dark", what="the theme")
    ui.app.wait_for(lambda: ui.app.js("return document.documentElement.dataset.theme") == "dark", what="dark")
    ui.label("Светлая").click()
    ui.app.wait_for(lambda: ui.app.js("return document.documentElement.dataset.theme") == "light", what="light")

    ui.find(".swatch[title='Зелёный']").click()
    ui.app.wait_for(lambda: settings(ui)["accent"] == "#2e9e6b", what="the accent")
    fill = lambda: ui.app.js("return getComputedStyle(document.documentElement).getPropertyValue('--accent-fill').trim()")
    ui.app.wait_for(lambda: fill() not in ("", "#4f6bed"), what="the new accent")

    drawn_again(ui, lambda: Select(ui.field("Закрывать хранилище без дела")).select_by_visible_text("Через 15 минут"))
    assert settings(ui)["autolock"] == 15
    drawn_again(ui, lambda: Select(ui.field("Очищать скопированные пароли и коды")).select_by_visible_text("Никогда"))
    assert settings(ui)["clear"] == 0
    ui.field("Значки сайтов").click()
    ui.app.wait_for(lambda: settings(ui)["icons"] is False, what="icons off")
    ui.check_screen("settings")


def test_a_value_set_elsewhere_is_shown(ui):
    ui.app.value("set", {"key": "autolock", "value": 7})
    ui.app.wait_for(lambda: Select(ui.field("Закрывать хранилище без дела")).first_selected_option.text == "7 мин",
                    what="the stored value")


def test_import_counts_and_errors_at_the_field(ui):
    ui.choose_file("input[type=file]", "logins.csv", CSV)
    ui.app.wait_for(lambda: "3 логина" in ui.find("dialog[open]").text, what="what the file holds")
    ui.button("Импортировать 3 записи").click()
    ui.expect_toast("Импортировано: 3 записи")
    ui.button("К списку").click()
    ui.wait_rows(3)
    # A row without a name is titled by its host, its tile lettered by it, not by "https".
    row = ui.row("shop.example.com")
    assert row.find_element("css selector", ".tile").text == "S"
    ui.ctrl(",")
    ui.choose_file("input[type=file]", "bad.csv", "name,url\nx,y\n")
    ui.app.wait_for(lambda: ui.all(".settings .field-error:not([hidden])"), what="the import error")
    assert ui.find(".settings .field-error:not([hidden])").text


def test_export_warns_then_saves_a_private_file(ui, dialogs, tmp_path):
    target = tmp_path / "export.csv"
    (dialogs / "save").write_text(str(target))
    ui.button("Логины в CSV").click()
    assert "открытым текстом" in ui.find("dialog[open]").text
    ui.find("dialog[open] .danger").click()
    ui.expect_toast(f"Логины сохранены: «export.csv» в папке {tmp_path}")
    assert "Банк" in target.read_text()
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600


def test_export_from_the_keyboard(ui, dialogs, tmp_path):
    target = tmp_path / "keys.csv"
    (dialogs / "save").write_text(str(target))
    ui.ctrl(",")  # settings anew, the focus on their first control
    ui.tab_to("Логины в CSV")
    ui.keys(Keys.ENTER)
    ui.app.wait_for(lambda: ui.all("dialog[open]"), what="the warning")
    assert ui.focus_name() == "Отмена"  # the safe answer is the one Enter gives
    ui.check_screen("export-warning")
    ui.keys(Keys.ESCAPE)
    ui.app.wait_for(lambda: not ui.all("dialog[open]"), what="the warning to close")
    assert ui.focus_name().rstrip("…") == "Логины в CSV"
    ui.keys(Keys.ENTER)
    ui.app.wait_for(lambda: ui.all("dialog[open]"), what="the warning")
    ui.tab_to("Сохранить файл")
    ui.keys(Keys.ENTER)
    ui.app.wait_for(lambda: target.exists() and "Банк" in target.read_text(), what="the saved file")
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600


def test_appearance_and_locking_from_the_keyboard(ui):
    theme = {"system": "Как в системе", "light": "Светлая", "dark": "Тёмная"}[settings(ui)["theme"]]
    ui.ctrl(",")
    ui.tab_to(theme)
    for _ in range(2):  # the arrows walk the group, and each choice applies at once
        before = settings(ui)["theme"]
        drawn_again(ui, lambda: ui.keys(Keys.ARROW_RIGHT))
        assert settings(ui)["theme"] != before
    accent = settings(ui)["accent"]
    ui.keys(Keys.TAB)
    drawn_again(ui, lambda: ui.keys(Keys.ARROW_RIGHT))
    assert settings(ui)["accent"] != accent

    ui.tab_to("Свой цвет")  # the custom colour is a Tab stop like the others
    icons = settings(ui)["icons"]
    ui.tab_to("Значки сайтов")
    ui.keys(Keys.SPACE)
    ui.app.wait_for(lambda: settings(ui)["icons"] is not icons, what="icons switched")

    # A closed list picks an option by its first letter (the open one is a
    # native menu, out of WebDriver's reach).
    ui.tab_to("Закрывать хранилище без дела")
    drawn_again(ui, lambda: ui.keys("н"))
    assert settings(ui)["autolock"] == 0


def test_master_password_change(ui):
    ui.field("Текущий мастер-пароль").send_keys("not the password")
    fresh = ui.field("Новый мастер-пароль")
    fresh.send_keys("new")  # the first run's meter, which counts to the minimum
    ui.app.wait_for(lambda: "до минимума" in ui.find(".subform .meter-text").text, what="the meter's note")
    fresh.send_keys(" master pass")
    ui.field("Повторите новый").send_keys("new master pass", Keys.ENTER)
    ui.app.wait_for(lambda: ui.all(".subform .field-error:not([hidden])"), timeout=30, what="the error")
    assert ui.find(".subform .field-error:not([hidden])").text == "Неверный мастер-пароль"
    current = ui.field("Текущий мастер-пароль")
    assert current.get_attribute("aria-invalid") == "true"  # shown at the field it concerns
    current.clear()
    current.send_keys(PASSWORD, Keys.ENTER)
    ui.expect_toast("Мастер-пароль изменён")
    ui.ctrl("l")
    ui.unlock("new master pass")
    ui.button("Настройки").click()


def test_account_without_a_hub_offers_to_choose_one(ui):
    text = ui.find(".account-body").text
    assert "Сервер синхронизации не выбран" in text
    assert "Проверить сервер" in text


def test_wipe_needs_the_typed_word(ui):
    wipe = ui.button("Стереть хранилище на этом устройстве")
    assert not wipe.is_enabled()
    assert wipe.value_of_css_property("cursor") == "default"  # unavailable, not busy
    confirm = ui.field("Чтобы подтвердить, введите «стереть»")
    confirm.send_keys("стер")
    assert not wipe.is_enabled()
    confirm.send_keys("еть")
    assert wipe.is_enabled()
    wipe.click()
    ui.wait_screen("setup")
    assert ui.app.value("state")["hasVault"] is False


def test_wipe_from_the_keyboard(ui):
    ui.create_vault()
    ui.ctrl(",")
    ui.tab_to("Чтобы подтвердить, введите «стереть»")
    ui.keys("стереть", Keys.TAB)
    assert ui.focus_name() == "Стереть хранилище на этом устройстве"
    ui.keys(Keys.ENTER)
    ui.wait_screen("setup")
