"""Everything leaves and comes back: a backup saved, the vault wiped, the
backup restored into the new one; and codes brought in from pasted links."""

import os
import stat

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import HEIGHT, NARROW, WIDE, PageUI

BACKUP_PASSWORD = "backup password 1"
ITEMS = [
    {"t": "login", "title": "Почта", "user": "ann", "pass": "p\"1", "url": "https://mail.example.org"},
    {"t": "note", "title": "Сейф", "notes": "12-34"},
    {"t": "totp", "issuer": "Example", "account": "ann", "secret": "JBSWY3DPEHPK3PXP"},
]


@pytest.fixture(scope="module")
def dialogs(tmp_path_factory):
    return tmp_path_factory.mktemp("dialogs")


@pytest.fixture(scope="module")
def ui(launch, web_folder, dialogs):
    app = launch(web=web_folder, env={"VAULT_TEST_DIALOGS": str(dialogs)})
    app.wait_ready()
    ui = PageUI(app)
    ui.create_vault()
    return ui


def status(ui):
    return ui.find(".transfer-status").text


def items(ui):
    return sorted((i["t"], i.get("title") or i.get("issuer")) for i in ui.app.value("state")["items"])


def test_back_up_wipe_and_restore(ui, dialogs, tmp_path):
    for item in ITEMS:
        ui.save(item)
    ui.wait_rows(3)
    before = items(ui)
    target = tmp_path / "copy.json"
    (dialogs / "save").write_text(str(target))
    ui.button("Настройки").click()

    ui.button("Резервная копия").click()
    assert ui.dialog_description().startswith("Все записи — логины, заметки, коды")
    ui.field("Пароль копии").send_keys(BACKUP_PASSWORD)
    ui.field("Повторите пароль").send_keys("something else", Keys.ENTER)
    ui.app.wait_for(lambda: "Пароли не совпадают" in ui.find("dialog[open]").text, what="the mismatch")
    repeat = ui.field("Повторите пароль")
    repeat.clear()
    repeat.send_keys(BACKUP_PASSWORD)
    ui.check_screen("backup")
    # Narrowed with the dialog open, the meter's words wrap inside the meter,
    # not over the next field.
    ui.d.set_window_rect(width=NARROW, height=HEIGHT)
    ui.app.wait_for(lambda: ui.app.js("return innerWidth") == NARROW, what="the narrow window")
    assert ui.app.js("""
      const text = document.querySelector('dialog[open] .meter-text');
      const words = document.createRange();
      words.selectNodeContents(text);
      return words.getBoundingClientRect().bottom <= text.getBoundingClientRect().bottom + 1
        && text.getBoundingClientRect().bottom <= document.getElementById(arguments[0]).getBoundingClientRect().top""",
        repeat.get_attribute("id"))
    ui.d.set_window_rect(width=WIDE, height=HEIGHT)
    repeat.send_keys(Keys.ENTER)
    ui.app.wait_for(lambda: "Копия сохранена" in status(ui), timeout=30, what="the saved backup")
    assert status(ui) == f"Копия сохранена: «copy.json» в папке {tmp_path}"
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600
    assert "Почта" not in target.read_text()  # sealed
    assert ui.dialog_description() is None  # none left for the next dialog

    ui.field("Чтобы подтвердить, введите «стереть»").send_keys("стереть", Keys.TAB)
    assert ui.focus_name() == "Стереть хранилище на этом устройстве"
    ui.keys(Keys.ENTER)
    ui.wait_screen("setup")
    ui.create_vault("another master 2")
    assert items(ui) == []

    (dialogs / "open").write_text(str(target))
    ui.button("Настройки").click()
    ui.button("Восстановить из копии").click()
    assert ui.dialog_description().startswith("Записи из «copy.json» добавятся к хранилищу")
    secret = ui.field("Пароль копии")
    secret.send_keys("wrong password", Keys.ENTER)
    ui.app.wait_for(lambda: "Неверный пароль резервной копии" in ui.find("dialog[open]").text,
                    timeout=30, what="the wrong password")
    ui.check_screen("restore")
    secret.clear()
    secret.send_keys(BACKUP_PASSWORD, Keys.ENTER)
    ui.app.wait_for(lambda: "Восстановлено" in status(ui), timeout=30, what="the restore")
    assert status(ui) == "Восстановлено из «copy.json»: добавлено 3, обновлено 0, пропущено 0"
    ui.app.wait_for(lambda: items(ui) == before, what="the items back")


def test_pasted_links_say_what_they_hold_then_import(ui):
    pasted = ui.field("Или вставьте ссылки")
    pasted.send_keys("otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ", Keys.ENTER,
                     "otpauth://hotp/Old:x?secret=GEZDGNBVGY3TQOJQ&counter=1")
    ui.button("Импортировать ссылки").click()
    dialog = ui.app.wait_for(lambda: ui.all("dialog[open]"), what="the summary")[0]
    assert "1 код; 1 пропущена: строка 2 — код по счётчику (HOTP)" in dialog.text
    ui.check_screen("import-summary")
    ui.button("Импортировать 1 запись").click()
    ui.expect_toast("Импортировано: 1 запись")
    assert ("totp", "Bank") in items(ui)

    pasted = ui.field("Или вставьте ссылки")
    pasted.send_keys("otpauth-migration://offline?data=AAAA")
    ui.button("Импортировать ссылки").click()
    ui.app.wait_for(lambda: ui.all(".settings .field-error:not([hidden])"), what="the error")
    assert "Ссылка переноса кодов повреждена" in ui.find(".settings .field-error:not([hidden])").text


def test_codes_shown_as_qr_images_one_at_a_time_and_saved(ui, dialogs, tmp_path):
    ui.button("Коды QR-картинками").click()
    ui.button("Показать").click()
    dialog = ui.app.wait_for(lambda: ui.all("dialog[open] .code-image"), what="the codes")[0]
    assert "1 из 2" in ui.find("dialog[open]").text
    assert ui.find("dialog[open] .code-image-label").text == "Example (ann)"
    assert ui.focus_name() == "Следующий"
    ui.keys(Keys.ENTER)
    ui.app.wait_for(lambda: ui.find("dialog[open] .code-image-label").text == "Bank (bob)",
                    what="the next code")
    assert dialog.get_attribute("alt") == "QR-код: Bank (bob)"
    ui.check_screen("code-images")

    target = tmp_path / "bank.png"
    (dialogs / "save").write_text(str(target))
    ui.button("Сохранить картинку").click()
    ui.app.wait_for(target.exists, what="the saved image")
    assert target.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600
    ui.button("Готово").click()
    ui.app.wait_for(lambda: not ui.all("dialog[open]"), what="the closed dialog")
