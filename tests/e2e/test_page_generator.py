"""The generator: length, every switch of "gen", regenerate and copy."""

import re

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    ui.button("Генератор паролей").click()
    return ui


def output(ui):
    return ui.find(".gen-output").text


def test_length_and_switches_reach_the_generator(ui):
    ui.app.wait_for(lambda: len(output(ui)) == 20, what="a password")
    assert re.search(r"[a-z]", output(ui)) and re.search(r"[A-Z]", output(ui))
    length = ui.find(".gen-length input[type=number]")
    length.clear()
    length.send_keys("32", Keys.TAB)
    ui.app.wait_for(lambda: len(output(ui)) == 32, what="32 characters")
    for label in ("Строчные буквы (a–z)", "Заглавные буквы (A–Z)", "Символы (!@#…)"):
        ui.field(label).click()
    ui.app.wait_for(lambda: re.fullmatch(r"[2-9]{32}", output(ui)), what="digits only, none ambiguous")
    assert not ui.field("Цифры (0–9)").is_enabled(), "the last class left on cannot be turned off"
    ui.field("Разрешить похожие символы (O и 0, l и 1)").click()
    ui.app.wait_for(lambda: re.fullmatch(r"[0-9]{32}", output(ui)), what="digits")
    ui.check_screen("generator")
    ui.field("Символы (!@#…)").click()
    ui.app.wait_for(lambda: ui.field("Цифры (0–9)").is_enabled(), what="digits free again")


def test_regenerate_and_copy(ui):
    before = output(ui)
    ui.button("Ещё вариант").click()
    ui.app.wait_for(lambda: output(ui) != before, what="a new password")
    ui.button("Скопировать").click()
    ui.expect_toast("Пароль скопирован", prefix=True)
    assert ui.clipboard() == output(ui)


def test_the_range_follows_the_keyboard(ui):
    slider = ui.find(".gen-length input[type=range]")
    slider.send_keys(Keys.HOME)
    ui.app.wait_for(lambda: len(output(ui)) == 4, what="the shortest password")
