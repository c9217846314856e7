"""How the page is laid out where people met faults: the login editor's even
spacing, padded detail values, the new-item choices in one row, letter tiles
in calm tints that follow the site, and toasts that never cover a field."""

import pytest

from desktop import write_png
from page_ui import NARROW, WIDE, HEIGHT, PageUI

LONG_URL = "https://accounts.example.org/signin/v2/identifier?service=mail&continue=https%3A%2F%2Fmail.example.org%2Finbox"
ITEMS = [
    {"t": "login", "title": "Почта", "user": "ann", "pass": "p1", "url": LONG_URL},
    {"t": "login", "title": "Аккаунт", "user": "bob", "pass": "p2", "url": "accounts.example.org"},
    {"t": "login", "title": "Форум", "user": "ann", "pass": "p3", "url": "forum.example.net"},
]

GAPS = """
const kids = [...arguments[0].children].filter((el) => el.getClientRects().length);
return kids.slice(1).map((el, i) => Math.round(el.getBoundingClientRect().top - kids[i].getBoundingClientRect().bottom));
"""


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    for item in ITEMS:
        ui.save(item)
    ui.wait_rows(len(ITEMS))
    return ui


@pytest.fixture
def narrow(ui):
    ui.d.set_window_rect(width=NARROW, height=HEIGHT)
    yield
    ui.d.set_window_rect(width=WIDE, height=HEIGHT)


def tile(ui, title):
    return ui.row(title).find_element("css selector", ".tile")


def tile_colour(ui, title):
    """The tile's colour in the row titled `title`, or None, read in one
    script: rows are reused, so a row element found first may show another
    item by the time its style is read."""
    return ui.app.js("""
      const row = [...document.querySelectorAll('.row')].find((r) => r.querySelector('.row-title').textContent === arguments[0]);
      return row ? getComputedStyle(row.querySelector('.tile')).backgroundColor : null;""", title)


def test_tiles_take_a_calm_tint_from_the_site(ui):
    ui.app.value("set", {"key": "icons", "value": False})
    ui.app.wait_for(lambda: tile(ui, "Почта").text == "П", what="letter tiles")
    # One site, one tint: the login at the same host shares it; a rename keeps it.
    colour = lambda title: tile_colour(ui, title)
    before = ui.app.wait_for(lambda: colour("Аккаунт") == colour("Почта") and colour("Аккаунт"),
                             what="one tint for one site")
    item = next(i for i in ui.app.value("state")["items"] if i["title"] == "Аккаунт")
    ui.save({**item, "title": "Учётка"})
    ui.app.wait_for(lambda: "Учётка" in ui.rows(), what="the rename")
    ui.app.wait_for(lambda: colour("Учётка") == before, what="the tint kept")
    palette = ui.app.js("""const s = getComputedStyle(document.documentElement);
      return Array.from({length: 8}, (_, i) => s.getPropertyValue('--tint-' + i).trim())""")
    assert len(set(palette)) == 8
    ui.check_screen("tiles")
    ui.app.value("set", {"key": "icons", "value": True})

    # A site with an icon (here already in the icon cache) shows it in the
    # list and in the detail alike, in place of the letter.
    folder = ui.app.support / "favicons"
    folder.mkdir(mode=0o700, exist_ok=True)
    write_png(folder / "icons.example.com.icon", [bytes([200, 60, 30] * 16)] * 16)
    ui.save({"t": "login", "title": "Значок", "user": "ann", "pass": "p4", "url": "https://icons.example.com/"})
    ui.app.wait_for(lambda: "has-icon" in tile(ui, "Значок").get_attribute("class"), what="the icon in the list")
    ui.row("Значок").click()
    icon = ui.app.wait_for(lambda: ui.all(".detail .tile.has-icon img"), what="the icon in the detail")[0]
    assert icon.get_attribute("src").startswith("data:image/png")


def test_the_login_editor_is_evenly_spaced(ui):
    ui.ctrl("n")
    ui.button("Логин").click()
    form = ui.app.wait_for(lambda: ui.all("form.editor"), what="the editor")[0]
    gaps = ui.app.js(GAPS, form)
    assert set(gaps) == {16}, gaps
    ui.button("Сгенерировать пароль").click()
    assert set(ui.app.js(GAPS, form)) == {16}
    ui.check_screen("login-editor")


COVERED = """
const t = document.getElementById('toast').getBoundingClientRect();
return [...document.querySelectorAll('input, select, textarea')].filter((el) => {
  const b = el.getBoundingClientRect();
  return b.width > 1 && Math.min(t.right, b.right) > Math.max(t.left, b.left)
    && Math.min(t.bottom, b.bottom) > Math.max(t.top, b.top);
}).map((el) => el.outerHTML.slice(0, 80));"""


def test_a_toast_never_covers_a_field(ui, narrow):
    ui.app.wait_for(lambda: ui.find(".generator.inline .gen-output").text, what="a password")
    ui.button("Скопировать").click()
    ui.expect_toast("Пароль скопирован", prefix=True)
    assert ui.app.js(COVERED) == []
    ui.button("Отмена").click()
    if ui.all("dialog[open]"):
        ui.button("Закрыть").click()
    # A toast shown over the item moves once the editor and its generator
    # open under it.
    ui.row("Форум").click()
    ui.button("Скопировать пароль").click()
    ui.expect_toast("Пароль скопирован", prefix=True)
    ui.button("Изменить").click()
    ui.button("Сгенерировать пароль").click()
    ui.app.wait_for(lambda: ui.all(".generator.inline input"), what="the generator")
    ui.app.wait_for(lambda: ui.app.js(COVERED) == [], 2, "the toast clear of the fields")
    ui.button("Отмена").click()
    if ui.all("dialog[open]"):
        ui.button("Закрыть").click()


def test_new_item_choices_in_one_row(ui):
    for width in (WIDE, NARROW):
        ui.d.set_window_rect(width=width, height=HEIGHT)
        ui.ctrl("n")
        tops = {c.location["y"] for c in ui.app.wait_for(lambda: ui.all(".choice"), what="the choices")}
        assert len(tops) == 1, f"{width}: {tops}"
    ui.check_screen("new-item")
    ui.d.set_window_rect(width=WIDE, height=HEIGHT)


def test_detail_values_are_padded(ui):
    ui.row("Почта").click()
    ui.d.set_window_rect(width=NARROW, height=HEIGHT)
    ui.app.wait_for(lambda: [v for v in ui.all(".prop-value .value") if LONG_URL in v.text], what="the url")
    value, box = ui.app.js("""
      const value = [...document.querySelectorAll('.prop-value .value')].find((v) => v.textContent === arguments[0]);
      const text = document.createRange();
      text.selectNodeContents(value);
      return [text.getBoundingClientRect(), value.parentElement.getBoundingClientRect()]
        .map((r) => ({top: r.top, bottom: r.bottom, height: r.height}));""", LONG_URL)
    assert value["height"] > 40  # wrapped
    assert value["top"] - box["top"] >= 4 and box["bottom"] - value["bottom"] >= 4
    ui.d.set_window_rect(width=WIDE, height=HEIGHT)
    ui.check_screen("detail-long-url")
