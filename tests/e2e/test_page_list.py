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
            for b in ui.all(".filter:not(.health-filter)")}


def panel_name(ui):
    return ui.find(".panel").get_attribute("aria-label")


def selected(ui):
    return ui.app.js("return document.querySelector('.row[aria-selected=true] .row-title')?.textContent ?? null")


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
    assert "других ваших устройств" not in ui.find("dialog[open]").text  # no account, no other devices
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
    ui.check_screen("passkey")


def test_a_note_is_written_in_the_editor(ui):
    ui.ctrl("n")
    ui.app.wait_for(lambda: ui.focus_name() == "Логин", what="the chooser focused")
    assert ui.find(".panel").get_attribute("aria-label") == "Новая запись"
    assert ui.app.js("return getComputedStyle(document.activeElement).outlineStyle") != "none", \
        "a shortcut's focus shows its ring"
    ui.button("Заметка").click()
    assert panel_name(ui) == "Редактор записи"
    ui.field("Название").send_keys("Рецепт")
    ui.field("Текст").send_keys("мука", Keys.ENTER, "соль")
    ui.check_screen("note-editor")
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: "Рецепт" in ui.rows(), what="the note")
    # Selected in the list too, whether the save's answer or the state came first.
    ui.app.wait_for(lambda: selected(ui) == "Рецепт", what="the saved note selected")
    assert ui.find(".detail .notes").text == "мука\nсоль"
    assert panel_name(ui) == "Запись"
    ui.check_screen("note")


def test_the_panel_is_named_after_what_it_holds(ui):
    for open_it, name in [(lambda: ui.button("Генератор паролей").click(), "Генератор паролей"),
                          (lambda: ui.filter("Проверка паролей").click(), "Проверка паролей"),
                          (lambda: ui.ctrl(","), "Настройки")]:
        open_it()
        ui.app.wait_for(lambda: panel_name(ui) == name, what=f"the panel named {name!r}")
    # Opened by its shortcut, the settings' first control shows its ring.
    assert ui.app.js("return document.querySelector('.settings').contains(document.activeElement)")
    assert ui.app.js("return getComputedStyle(document.activeElement).outlineStyle") != "none"
    ui.keys(Keys.ESCAPE)
    ui.app.wait_for(lambda: not ui.all(".settings"), what="the settings closed")


def test_delete_on_a_row_asks_then_selects_the_next_row(ui):
    ui.clear_search()
    ui.row("Сервер 9").click()
    ui.app.js("document.querySelector('.list').focus()")
    ui.keys(Keys.DELETE)
    assert ui.find("dialog[open] h2").text == "Удалить «Сервер 9»?"
    ui.find("dialog[open] .danger").click()
    ui.app.wait_for(lambda: "Сервер 9" not in ui.rows(), what="the deletion")
    ui.app.wait_for(lambda: selected(ui) == "Сервер 10", what="the next row selected")
    assert ui.find(".detail h2").text == "Сервер 10"
    assert ui.focused().get_attribute("role") == "listbox"


def test_escape_in_a_changed_editor_asks_first(ui):
    ui.ctrl("n")
    ui.button("Логин").click()
    ui.field("Название").send_keys("Черновик")
    ui.keys(Keys.ESCAPE)
    assert ui.find("dialog[open] h2").text == "Закрыть без сохранения?"
    assert ui.dialog_description() == "Изменения в этой записи пропадут."
    assert ui.find("dialog[open] .button:not(.danger)").text == "Продолжить правку"
    ui.check_screen("discard")
    ui.find("dialog[open] .danger").click()
    assert "Черновик" not in ui.rows()


def rendered(ui):
    """The list positions (from 1) that exist as rows, and how many rows fit."""
    return ui.app.js("""
      const list = document.querySelector('.list');
      const at = [...list.querySelectorAll('.row')].map((r) => +r.getAttribute('aria-posinset'));
      return { at: at.sort((a, b) => a - b), fit: Math.ceil(list.clientHeight / 52) };""")


def shows_from(ui, first):
    """Whether the rows cover the screen from position `first`, one each, and
    stay few: those on screen and a few around them."""
    state = rendered(ui)
    at = state["at"]
    return (at == list(range(at[0], at[-1] + 1)) and at[0] <= first
            and at[-1] >= first + state["fit"] - 1 and len(at) <= state["fit"] + 14)


def test_a_long_list_has_rows_only_around_the_view(ui):
    ui.clear_search()
    before = counts(ui)["Все"]
    lines = ["name,url,username,password"] + [f"Строка {i:03},,u{i},p" for i in range(500)]
    assert ui.app.value("csv.import", {"text": "\n".join(lines) + "\n"}) == 500
    ui.app.wait_for(lambda: counts(ui)["Все"] == before + 500, what="the imported rows")
    ui.app.wait_for(lambda: shows_from(ui, 1), what="the first screen")

    ui.app.js("document.querySelector('.list').scrollTop = 52 * 300")
    ui.app.wait_for(lambda: shows_from(ui, 301), what="the rows scrolled to")
    titles = ui.rows()
    assert f"Строка {300 - before}" in titles and f"Строка {310 - before}" in titles  # the others sort first

    # A search starts at the top; the rows around the screen follow a frame later.
    ui.ctrl("f")
    ui.focused().send_keys("u2")  # u2, u20-u29, u200-u299
    ui.app.wait_for(lambda: counts(ui)["Все"] == 111, what="the search")
    ui.app.wait_for(lambda: shows_from(ui, 1) and len(rendered(ui)["at"]) > rendered(ui)["fit"],
                    what="the searched rows")
    assert ui.rows()[:2] == ["Строка 002", "Строка 020"]
    ui.keys(Keys.ARROW_DOWN, Keys.PAGE_DOWN, Keys.PAGE_DOWN)
    page = ui.app.js("return Math.floor(document.querySelector('.list').clientHeight / 52) - 1")
    row = ui.find(".row[aria-selected=true]")  # moved by two pages, and shown
    assert row.get_attribute("aria-posinset") == str(1 + 2 * page)
    ui.keys(Keys.ESCAPE)
