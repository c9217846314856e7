"""The list: search, type filters with counts, order, keyboard, and items."""

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI

ITEMS = [
    {"t": "login", "title": "Почта", "user": "ann@example.org", "pass": "p@ss-Mail-1",
     "url": "https://mail.example.org/inbox", "notes": "рабочая"},
    {"t": "login", "title": "банк", "user": "ann", "pass": "p@ss-Bank-2", "url": "bank.example.ru"},
    {"t": "login", "title": "Сервер 10", "user": "root", "pass": "x"},
    {"t": "login", "title": "Сервер 9", "user": "root", "pass": "y"},
    {"t": "note", "title": "Wi-Fi", "notes": "сеть: home"},
    {"t": "totp", "issuer": "GitHub", "account": "ann-dev", "secret": "JBSWY3DPEHPK3PXP",
     "digits": 6, "period": 30, "algo": "SHA1"},
    {"t": "passkey", "rpId": "example.com", "userName": "ann", "credentialId": "abc"},
]


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    for item in ITEMS:
        ui.save(item)
    ui.wait_rows(len(ITEMS))
    return ui


def counts(ui):
    return {b.find_element("css selector", ".filter-label").text: int(b.find_element("css selector", ".count").text)
            for b in ui.all(".filter")}


def selected(ui):
    return ui.app.js("return document.querySelector('.row[aria-selected=true] .row-title').textContent")


def test_sorted_by_title_with_counts_per_type(ui):
    assert ui.rows() == ["example.com", "GitHub", "Wi-Fi", "банк", "Почта", "Сервер 9", "Сервер 10"]
    assert counts(ui) == {"Все": 7, "Логины": 4, "Заметки": 1, "Коды": 1, "Ключи доступа": 1}
    ui.check_screen("list")


def test_search_is_instant_and_covers_user_url_issuer_and_account(ui):
    ui.ctrl("f")
    search = ui.focused()
    assert search.get_attribute("type") == "search"
    for query, expected in [("mail.example", ["Почта"]), ("ANN", ["example.com", "GitHub", "банк", "Почта"]),
                            ("dev", ["GitHub"]), ("сервер 1", ["Сервер 10"]), ("nothing here", [])]:
        search.clear()
        search.send_keys(query)
        ui.app.wait_for(lambda: ui.rows() == expected, what=f"rows for {query!r}")
    assert "Ничего не нашлось" in ui.visible_text()
    search.send_keys(Keys.ESCAPE)
    ui.wait_rows(len(ITEMS))


def test_filters_narrow_the_list_and_counts_follow_the_search(ui):
    ui.filter("Коды").click()
    assert ui.rows() == ["GitHub"]
    ui.ctrl("f")
    ui.focused().send_keys("ann")
    ui.app.wait_for(lambda: counts(ui)["Все"] == 4, what="counts")
    assert counts(ui) == {"Все": 4, "Логины": 2, "Заметки": 0, "Коды": 1, "Ключи доступа": 1}
    ui.focused().send_keys(Keys.ESCAPE)
    ui.filter("Все").click()
    ui.wait_rows(len(ITEMS))


def test_arrows_enter_and_escape(ui):
    ui.ctrl("f")
    ui.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    assert selected(ui) == "GitHub"
    assert "Одноразовый код" in ui.find(".detail").text  # the panel follows the selection
    ui.keys(Keys.ENTER)
    assert ui.app.js("return document.querySelector('.panel').contains(document.activeElement)")
    ui.keys(Keys.ESCAPE)
    assert ui.focused().get_attribute("role") == "listbox"
    ui.keys(Keys.END)
    assert selected(ui) == "Сервер 10"
    ui.keys(Keys.HOME, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ENTER)
    assert ui.find(".detail h2").text == "банк"


def test_a_login_copies_reveals_edits_and_deletes(ui):
    ui.ctrl("f")
    ui.focused().send_keys("почта", Keys.ENTER)
    ui.app.wait_for(lambda: ui.all(".detail"), what="the item")
    ui.keys(Keys.ENTER)
    ui.app.wait_for(lambda: ui.all(".detail"), what="the item")
    detail = ui.find(".detail")
    assert "p@ss-Mail-1" not in detail.text
    ui.button("Скопировать имя пользователя").click()
    ui.expect_toast("Имя пользователя скопировано")
    assert ui.clipboard() == "ann@example.org"
    ui.button("Скопировать пароль").click()
    ui.expect_toast("Пароль скопирован. Буфер обмена очистится через 30 секунд")
    assert ui.clipboard() == "p@ss-Mail-1"
    ui.button("Показать пароль").click()
    assert "p@ss-Mail-1" in ui.find(".detail").text
    ui.check_screen("login")

    ui.button("Изменить").click()
    title = ui.field("Название")
    title.clear()
    title.send_keys("Почта рабочая")
    ui.button("Сгенерировать пароль").click()
    ui.app.wait_for(lambda: len(ui.find(".gen-output").text) == 20, what="a password")
    generated = ui.find(".gen-output").text
    ui.check_screen("editor")
    ui.button("Подставить").click()
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: ui.all(".detail h2") and ui.find(".detail h2").text == "Почта рабочая", what="the saved item")
    saved = [i for i in ui.app.value("state")["items"] if i.get("title") == "Почта рабочая"][0]
    assert saved["pass"] == generated and saved["notes"] == "рабочая" and saved["url"].startswith("https://mail.")

    ui.button("Удалить").click()
    assert ui.find("dialog[open] h2").text == "Удалить «Почта рабочая»?"
    ui.check_screen("delete")
    ui.keys(Keys.ESCAPE)  # cancel keeps it
    assert "Почта рабочая" in ui.rows()
    ui.button("Удалить").click()
    ui.find("dialog[open] .danger").click()
    ui.app.wait_for(lambda: "Почта рабочая" not in ui.rows(), what="the deletion")
    assert not any(i.get("title") == "Почта рабочая" for i in ui.app.value("state")["items"])


def test_passkeys_are_read_only(ui):
    ui.clear_search()
    ui.row("example.com").click()
    detail = ui.find(".detail")
    assert detail.find_element("css selector", "h2").text == "example.com"
    assert "Изменить" not in detail.text
    assert "abc" not in detail.text  # credential material is not shown


def test_a_note_is_written_in_the_editor(ui):
    ui.ctrl("n")
    ui.button("Заметка").click()
    ui.field("Название").send_keys("Рецепт")
    ui.field("Текст").send_keys("мука", Keys.ENTER, "соль")
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: "Рецепт" in ui.rows(), what="the note")
    assert ui.find(".detail .notes").text == "мука\nсоль"


def test_escape_in_a_changed_editor_asks_first(ui):
    ui.ctrl("n")
    ui.button("Логин").click()
    ui.field("Название").send_keys("Черновик")
    ui.keys(Keys.ESCAPE)
    assert ui.find("dialog[open] h2").text == "Закрыть без сохранения?"
    ui.find("dialog[open] .danger").click()
    assert "Черновик" not in ui.rows()
