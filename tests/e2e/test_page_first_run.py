"""First run and unlock, driven through the real app against a real vault."""

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI, PASSWORD


@pytest.fixture(scope="module")
def ui(app):
    return PageUI(app)


def test_create_checks_the_password_before_the_native_side_does(ui):
    ui.wait_screen("setup")
    ui.check_screen("setup")
    first = ui.field("Мастер-пароль")
    assert ui.focused() == first
    assert "Не короче 8 символов" in ui.visible_text()
    first.send_keys("short")
    ui.app.wait_for(lambda: ui.find(".meter-text").text == "Ещё 3 символа до минимума", 5,
                    "the length the master password still lacks")
    first.send_keys(Keys.ENTER)
    assert "не короче 8 символов" in ui.find(".field-error:not([hidden])").text
    assert ui.app.value("state")["hasVault"] is False

    first.send_keys(" but long now")
    repeat = ui.field("Повторите мастер-пароль")
    repeat.send_keys("something else", Keys.ENTER)
    assert ui.find(".field-error:not([hidden])").text == "Пароли не совпадают"
    assert ui.focused() == repeat
    assert ui.app.value("state")["hasVault"] is False


def test_create_from_the_keyboard_opens_the_empty_vault(ui):
    ui.app.driver.refresh()
    ui.app.wait_ready()
    ui.wait_screen("setup")
    ui.keys(PASSWORD, Keys.TAB, Keys.TAB, PASSWORD, Keys.ENTER)
    ui.wait_screen("main")
    state = ui.app.value("state")
    assert state["hasVault"] and not state["locked"]
    assert "В хранилище пока пусто" in ui.visible_text()
    assert "Выберите запись в списке" not in ui.visible_text()  # there is nothing to pick
    assert not ui.filter("Ключи доступа").is_displayed()  # none can be made here
    assert ui.focused().get_attribute("type") == "search"
    ui.check_screen("empty")


def test_wrong_password_is_told_in_place_and_the_right_one_opens(ui):
    ui.save({"t": "login", "title": "Почта", "user": "ann", "pass": "s3cret-Mail"})
    ui.wait_rows(1)
    ui.ctrl("l")
    ui.wait_screen("unlock")
    assert "s3cret-Mail" not in ui.app.driver.page_source
    assert "Почта" not in ui.app.driver.page_source
    box = ui.field("Мастер-пароль")
    assert ui.focused() == box
    box.send_keys("wrong password", Keys.ENTER)
    ui.app.wait_for(lambda: ui.find(".field-error:not([hidden])").text, what="the error")
    assert ui.find(".field-error:not([hidden])").text == "Неверный мастер-пароль"
    assert ui.focused() == box
    assert box.get_attribute("aria-invalid") == "true"
    ui.check_screen("unlock-error")
    ui.unlock()
    ui.wait_rows(1)


def test_the_lock_button_and_a_native_lock_return_to_the_unlock_screen(ui):
    ui.button("Заблокировать").click()
    ui.wait_screen("unlock")
    ui.unlock()
    ui.app.value("vault.lock")  # as auto-lock or the screen lock would
    ui.wait_screen("unlock")
    assert ui.all(".row") == []
    ui.check_screen("unlock")


def test_caps_lock_is_pointed_out(ui):
    ui.wait_screen("unlock")
    ui.app.js("""
      const box = document.querySelector('input[type=password]');
      const e = new KeyboardEvent('keydown', {key: 'A', bubbles: true, modifierCapsLock: true});
      box.dispatchEvent(e);""")
    hint = ui.find(".caps-hint")
    assert hint.is_displayed() and hint.text == "Включён Caps Lock"
