"""Password health: the count beside the filters, the view with its chips,
fixing a login from it with the generator, the reasons in an item's detail,
and the one strength meter in both themes."""

import time

import pytest
from selenium.webdriver.common.keys import Keys

from page_ui import PageUI, PASSWORD


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    for title, password in (("Mail", "password1"), ("Bank", "password1"),
                            ("Home", PASSWORD + "!"), ("Safe", "q7#Vx9!mZ2$kLp4@Tw8&")):
        ui.save({"t": "login", "title": title, "user": "ann", "pass": password})
    ui.wait_rows(4)
    return ui


def badge(ui):
    return ui.app.js("const b = document.querySelector('.health-filter .badge');"
                     "return b && !b.hidden ? b.textContent : ''")


def rows(ui):
    return ui.app.js("return [...document.querySelectorAll('.health-row')].map((r) => ["
                     "r.querySelector('.health-title').textContent,"
                     "[...r.querySelectorAll('.chip > span:first-child')].map((c) => c.textContent)])")


# WCAG's contrast ratio of an element's text on its own background.
CONTRAST = """
const style = getComputedStyle(arguments[0]);
const luminance = (colour) => {
  const [r, g, b] = colour.match(/[\\d.]+/g).slice(0, 3).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const [a, b] = [luminance(style.color), luminance(style.backgroundColor)].sort((x, y) => y - x);
return (a + 0.05) / (b + 0.05);
"""


def test_the_view_lists_each_login_at_risk_with_its_reasons(ui):
    ui.app.wait_for(lambda: badge(ui) == "3", what="three logins at risk")
    for theme in ("light", "dark"):  # the count reads in both themes
        ui.app.value("set", {"key": "theme", "value": theme})
        ui.app.wait_for(lambda: ui.app.js("return document.documentElement.dataset.theme") == theme,
                        what=theme)
        time.sleep(0.3)  # colour transitions
        assert ui.app.js(CONTRAST, ui.find(".health-filter .badge")) >= 4.5, theme
    ui.app.value("set", {"key": "theme", "value": "system"})
    ui.filter("Проверка паролей").click()
    ui.app.wait_for(lambda: len(rows(ui)) == 3, what="three rows")
    assert ui.find(".health-summary").text.startswith("Под угрозой 3 из 4 логинов")
    found = rows(ui)
    assert found[0] == ["Home", ["Как мастер-пароль"]]
    assert sorted(found[1:]) == [["Bank", ["Повторяется", "Слабый"]], ["Mail", ["Повторяется", "Слабый"]]]
    ui.check_screen("health")


def test_a_row_opens_the_editor_with_the_generator_and_the_report_follows(ui):
    ui.app.js("[...document.querySelectorAll('.health-row')]"
              ".find((r) => r.textContent.startsWith('Mail')).click()")
    ui.button("Подставить").click()
    ui.app.wait_for(lambda: ui.find(".editor .strength").get_attribute("data-score") == "4",
                    what="the generated password graded strong")
    ui.button("Сохранить").click()
    ui.app.wait_for(lambda: badge(ui) == "2", what="two logins left at risk")
    ui.row("Bank").click()
    ui.app.wait_for(lambda: [c.text for c in ui.all(".detail-health .chip > span:first-child")] == ["Слабый"],
                    what="the detail's reasons")


def segment_colours(ui):
    return ui.app.js("return [...document.querySelectorAll('.editor .meter-segment')]"
                     ".map((s) => getComputedStyle(s).backgroundColor)")


def test_the_meter_grades_with_the_native_estimator_and_the_worst_looks_worst(ui):
    ui.button("Добавить запись").click()
    ui.find(".choice").click()
    password = ui.field("Пароль")
    meter = ui.find(".editor .strength")
    assert meter.get_attribute("data-score") == "none"
    for theme in ("light", "dark"):
        ui.app.value("set", {"key": "theme", "value": theme})
        ui.app.wait_for(lambda: ui.app.js("return document.documentElement.dataset.theme") == theme,
                        what=theme)
        password.clear()
        password.send_keys("aaaa")
        ui.app.wait_for(lambda: meter.get_attribute("data-score") == "0", what="the worst grade")
        # One filled segment, the others the empty track: never an empty bar
        # (colours are read once their short transition has ended).
        worst = ui.app.wait_for(lambda: (lambda c: c[0] != c[1] and len(set(c[1:])) == 1 and c)(
            segment_colours(ui)), 5, "one filled segment")
        assert "Очень слабый" in ui.find(".editor .meter-text").text
        password.send_keys(Keys.BACKSPACE * 4, "q7#Vx9!mZ2$kLp4@Tw8&")
        ui.app.wait_for(lambda: meter.get_attribute("data-score") == "4", what="the best grade")
        best = ui.app.wait_for(lambda: (lambda c: len(set(c)) == 1 and c[0] not in worst and c)(
            segment_colours(ui)), 5, "every segment filled in another colour")
        assert best
    ui.app.value("set", {"key": "theme", "value": "system"})
    password.clear()
    password.send_keys("Tr0ub4dor")
    ui.shots("meter")


def enter_path(ui, path):
    # Typed keys that name an existing file would be taken for an upload by
    # the WebDriver client: the field gets its text the way a paste gives it.
    ui.app.js("const i = document.querySelector('.breach-row input');"
              "i.value = arguments[0]; i.dispatchEvent(new Event('input'));", str(path))
    ui.button("Проверить").click()


def test_a_downloaded_breach_list_is_checked_on_this_machine(ui, tmp_path):
    listed = tmp_path / "breaches.txt"
    listed.write_text("E38AD214943DAAD1D64C102FAEC29DE4AFE9DA3D:2413945\n")  # "password1"
    ui.filter("Проверка паролей").click()
    ui.button("Закрыть").click()  # the new login typed above is dropped
    ui.find(".health details summary").click()
    enter_path(ui, listed)
    ui.app.wait_for(lambda: ["Bank", ["В утечках", "Слабый"]] in rows(ui), what="Bank seen in breaches")
    chip = ui.find(".chip-breached")
    assert "2\u00a0413\u00a0945" in chip.get_attribute("title")

    enter_path(ui, tmp_path / "missing.txt")
    ui.app.wait_for(lambda: "Не удалось открыть список утечек" in ui.find(".breach-source").text,
                    what="the list that does not open")
