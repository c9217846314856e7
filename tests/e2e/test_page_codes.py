"""One-time codes: live codes with their countdown, and the three ways to add one."""

import re
import subprocess
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI

LINK = "otpauth://totp/Example:ann@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8&period=60&algorithm=SHA256"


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


def native_code(ui, item_id):
    return {c["id"]: c for c in ui.app.value("totp.codes")}[item_id]


def open_totp_editor(ui):
    ui.ctrl("n")
    ui.button("Одноразовый код").click()
    return ui.field("Ссылка otpauth://")


def test_a_pasted_link_fills_the_form(ui):
    link = open_totp_editor(ui)
    link.send_keys("https://example.org", Keys.ENTER)
    ui.app.wait_for(lambda: ui.all(".field-error:not([hidden])"), what="the error")
    assert ui.find(".field-error:not([hidden])").text == "Это не ссылка otpauth://totp"
    ui.field("Сервис").send_keys("x")  # typing by hand: the link's error no longer applies
    assert not ui.all(".link-box .field-error:not([hidden])")
    link.clear()
    link.send_keys(LINK, Keys.ENTER)
    ui.app.wait_for(lambda: ui.field("Сервис").get_attribute("value") == "Example", what="the form")
    assert ui.field("Учётная запись").get_attribute("value") == "ann@example.org"
    assert ui.field("Секретный ключ").get_attribute("value") == "JBSWY3DPEHPK3PXP"
    assert ui.field("Секретный ключ").get_attribute("type") == "password"  # masked until shown
    ui.button("Показать ключ").click()
    assert ui.field("Секретный ключ").get_attribute("type") == "text"
    assert ui.field("Цифр в коде").get_attribute("value") == "8"
    assert ui.field("Период, секунд").get_attribute("value") == "60"
    assert ui.field("Алгоритм").get_attribute("value") == "SHA256"
    ui.check_screen("totp-editor")
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: ui.all(".code-button:not([hidden])"), what="the code")


def test_codes_are_live_with_a_countdown_and_copy_on_click(ui):
    item = [i for i in ui.app.value("state")["items"] if i["t"] == "totp"][0]
    assert "url" not in item  # an empty site leaves no key
    shown = lambda: ui.find(".code-button .code-digits").text.replace(" ", "")
    ui.app.wait_for(lambda: shown() == native_code(ui, item["id"])["code"], what="the native code")
    assert len(shown()) == 8
    row_code = ui.find(".row .row-code").text.replace(" ", "")
    assert row_code == shown()
    left = ui.find(".code-left").text
    time.sleep(2.1)
    assert ui.find(".code-left").text != left  # counted down on the second boundary
    # The ring shows the time gone (a code fresh this second has none gone yet).
    ui.app.wait_for(lambda: float(ui.app.js(
        "return document.querySelector('.code-button .ring-left').getAttribute('stroke-dashoffset')")) > 0,
        3, "the ring counting down")
    ui.find(".code-button").click()
    ui.expect_toast("Код скопирован. Буфер обмена очистится через", prefix=True)
    assert re.fullmatch(r"\d{8}", ui.clipboard())
    ui.check_screen("totp")

    # In a period's last seconds the next code shows under the code; the
    # block keeps its height meanwhile (a six-second period ends often).
    ui.save({"t": "totp", "issuer": "Short", "account": "x", "secret": "JBSWY3DPEHPK3PXP", "period": 6})
    ui.row("Short").click()
    ui.app.wait_for(lambda: ui.all(".detail .code-button:not([hidden])"), what="the short code")
    heights, nexts = set(), set()
    deadline = time.monotonic() + 7
    while time.monotonic() < deadline:
        height, words = ui.app.js("const b = document.querySelector('.detail .code-block');"
                                  "return [b.getBoundingClientRect().height, b.querySelector('.code-next').textContent]")
        heights.add(height)
        nexts.add(words.startswith("Следующий:"))
        time.sleep(0.1)
    assert nexts == {True, False}
    assert len(heights) == 1, heights


def test_a_qr_image_fills_the_form(ui, dialogs, tmp_path):
    image = tmp_path / "code.png"
    subprocess.run(["qrencode", "-s", "6", "-o", str(image),
                    "otpauth://totp/QR%20Shop:bob?secret=GEZDGNBVGY3TQOJQ"], check=True)
    web_link = tmp_path / "web.png"
    subprocess.run(["qrencode", "-s", "6", "-o", str(web_link), "https://example.org/login"], check=True)
    (dialogs / "open").write_text(str(web_link))
    open_totp_editor(ui)
    ui.button("Из картинки с QR-кодом").click()
    ui.app.wait_for(lambda: ui.all(".link-box .field-error:not([hidden])"), what="the error")
    assert ui.field("Ссылка otpauth://").get_attribute("value") == ""  # not left as if typed
    (dialogs / "open").write_text(str(image))
    ui.button("Из картинки с QR-кодом").click()
    ui.app.wait_for(lambda: ui.field("Сервис").get_attribute("value") == "QR Shop", what="the form")
    assert ui.field("Учётная запись").get_attribute("value") == "bob"
    (dialogs / "open").write_text("")  # cancelled: nothing changes, no error
    ui.button("Из картинки с QR-кодом").click()
    time.sleep(0.5)
    assert not ui.all(".link-box .field-error:not([hidden])")
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: "QR Shop" in ui.rows(), what="the new code")


def test_by_hand_with_checks_at_the_fields(ui):
    open_totp_editor(ui)
    ui.field("Сервис").send_keys("Ручной")
    secret = ui.field("Секретный ключ")
    secret.send_keys("not base32!")
    ui.button("Сохранить").click()
    assert secret.get_attribute("aria-invalid") == "true"
    assert "A–Z" in ui.find(".field-error:not([hidden])").text
    secret.clear()
    secret.send_keys("jbsw y3dp ehpk 3pxp")
    ui.field("Сайт").send_keys(" https://accounts.example.com/login ")
    ui.find("details.advanced summary").click()
    period = ui.field("Период, секунд")
    period.clear()
    period.send_keys("0")
    ui.button("Сохранить").click()
    assert period.get_attribute("aria-invalid") == "true"
    # The drop-downs beside the error keep the inputs' height and look, not a stretched grey button.
    for label in ("Цифр в коде", "Алгоритм"):
        box = ui.field(label)
        assert box.size["height"] == period.size["height"], label
        assert box.value_of_css_property("appearance") == "none" or box.value_of_css_property("-webkit-appearance") == "none"
    ui.check_screen("totp-editor-error")
    period.clear()
    period.send_keys("30")
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: "Ручной" in ui.rows(), what="the code")
    saved = [i for i in ui.app.value("state")["items"] if i.get("issuer") == "Ручной"][0]
    assert saved["secret"] == "JBSWY3DPEHPK3PXP" and saved["period"] == 30 and saved["digits"] == 6
    assert saved["url"] == "https://accounts.example.com/login"
    # The detail shows the site as a login's, with its host beside the type.
    site = [p for p in ui.all(".detail .prop") if p.find_element(By.CSS_SELECTOR, ".prop-label").text == "Сайт"]
    assert site and site[0].find_element(By.CSS_SELECTOR, ".value").text == "https://accounts.example.com/login"
    assert ui.find(".detail-head .meta").text == "Одноразовый код · accounts.example.com"
    ui.check_screen("totp-site")


def test_the_same_code_twice_is_saved_only_after_a_warning(ui):
    def add():
        open_totp_editor(ui)
        ui.field("Сервис").send_keys("ручной ")  # case and spaces aside, the same issuer
        ui.field("Секретный ключ").send_keys("JBSWY3DPEHPK3PXP")
        ui.button("Сохранить").click()

    count = lambda: sum(1 for i in ui.app.value("state")["items"] if i.get("issuer", "").strip().lower() == "ручной")
    add()
    warning = ui.app.wait_for(lambda: ui.all("dialog[open]"), what="the warning")[0]
    assert "Такой код уже есть" in warning.text and "«Ручной»" in warning.text
    ui.check_screen("totp-duplicate")
    ui.button("Не сохранять").click()
    assert count() == 1 and ui.all("form.editor")  # still editing
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: ui.all("dialog[open]"), what="the warning again")
    ui.button("Сохранить вторую").click()
    ui.app.wait_for(lambda: count() == 2, what="the second code")
