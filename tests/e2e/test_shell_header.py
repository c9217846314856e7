"""The window as a person meets it, with real keys and clicks through the X
server: the native strip and the page's header read and work as one header
at every width in both themes, the page gets its keys (GTK takes only its
own), the menu hands the page's items to the page, and closing the window
locks the vault."""

import subprocess
import time

import pytest

from desktop import Desktop, centre, intersects, strip_layout
from page_ui import PASSWORD, PageUI
from vault_app import APP, SHOTS

WIDTHS = (1060, 800, 420)
HEIGHT = 740
LOGIN = {"t": "login", "title": "Почта", "user": "ann@example.org", "pass": "p@ss-Mail-1"}

# Every control a person can click or focus, with its rectangle in the page.
PAGE_CONTROLS = """
const controls = 'button, input, select, textarea, a[href], summary, [tabindex], label[for]';
return [...document.querySelectorAll(controls)].filter((el) => el.getClientRects().length)
  .map((el) => {
    const box = el.getBoundingClientRect();
    return {name: el.getAttribute('aria-label') || el.textContent.trim() || el.tagName,
            rect: [box.left, box.top, box.width, box.height]};
  }).filter((c) => c.rect[2] > 0 && c.rect[3] > 0);
"""

# Clicks are recorded and stopped on their way down, so a click reaches a
# control without acting on it.
RECORD_CLICKS = """
window.__clicks = [];
window.__recordClick = (event) => {
  const target = event.target.closest('button, input') || event.target;
  window.__clicks.push(target.getAttribute('aria-label') || target.tagName);
  event.stopPropagation();
  event.preventDefault();
};
window.addEventListener('click', window.__recordClick, true);
"""
STOP_RECORDING = "window.removeEventListener('click', window.__recordClick, true)"

# Whether an element is on screen (not hidden by the layout).
SHOWN = "return document.querySelector(arguments[0]).getClientRects().length > 0"
# The widest window that shows the list or the item, one at a time.
NARROW_LAYOUT = 640

HEADER_CONTROLS = """
return [...document.querySelectorAll('.topbar input, .topbar button')].map((el) => {
  const box = el.getBoundingClientRect();
  return {name: el.getAttribute('aria-label'), rect: [box.left, box.top, box.width, box.height]};
});
"""


@pytest.fixture(scope="module")
def ui(app):
    ui = PageUI(app)
    ui.create_vault()
    ui.save(LOGIN)
    ui.wait_rows(1)
    return ui


@pytest.fixture(scope="module")
def desk(app):
    desk = Desktop(app)
    yield desk
    desk.close()


def wait_layout(app, width):
    """The strip's layout once the window has its new width."""
    return app.wait_for(lambda: (lambda layout: layout if layout.get("strip", [0, 0, 0])[2] == width
                                 else None)(strip_layout(app)), what=f"the strip at {width} px")


def set_width(ui, width):
    ui.d.set_window_rect(width=width, height=HEIGHT)
    ui.app.wait_for(lambda: ui.app.js("return innerWidth") == width, what=f"the page at {width} px")
    return wait_layout(ui.app, width)


def set_theme(ui, theme):
    ui.app.value("set", {"key": "theme", "value": theme})
    ui.app.wait_for(lambda: ui.app.js("return document.documentElement.dataset.theme") == theme,
                    what=theme)
    time.sleep(0.3)  # colour transitions


BAND_COLOUR = """
const colour = getComputedStyle(document.body, '::before').backgroundColor;
return colour.match(/\\d+/g).slice(0, 3).map(Number);
"""


def close_to(seen, wanted):
    return all(abs(a - b) <= 3 for a, b in zip(seen, wanted))


def shoot(ui, desk, name, layout):
    """A whole-window screenshot once the page on screen is the current one:
    a busy machine shows a resized or restyled page late."""
    band = (layout["strip"][2] // 4, layout["strip"][3] // 2)
    colour = ui.app.js(BAND_COLOUR)
    ui.app.wait_for(lambda: close_to(desk.pixel_of_page(*band), colour), what="the page painted")
    desk.save_window(SHOTS / f"{name}.png", layout["strip"][2], HEIGHT)


def unlock_again(ui):
    ui.unlock(PASSWORD)
    ui.wait_rows(1)


def locked(app):
    return app.value("state")["locked"]


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_no_page_control_lies_under_the_strip_at_any_width(ui, desk, theme):
    set_theme(ui, theme)
    # The list alone first: an item left open by an earlier pass would fill a
    # narrow window in its place.
    ui.app.js("document.querySelector('.back').click()")
    for panel in (False, True):
        for width in WIDTHS:
            layout = set_width(ui, width)
            if panel:  # a narrow window shows the item alone, with its own top
                ui.app.js("document.querySelector('.row').click()")
                ui.app.wait_for(lambda: ui.app.js("return !!document.querySelector('.detail')"),
                                what="the item")
            if not panel:
                assert not ui.app.js("return !!document.querySelector('.detail')"), "an item open"
            assert ui.app.js(SHOWN, ".list-pane") == (not panel or width > NARROW_LAYOUT), width
            assert layout["strip"][3] == 28
            assert set(layout["buttons"]) >= {"menu", "close"}
            for button, rect in layout["buttons"].items():
                assert intersects(rect, layout["strip"]), button
            under = [c["name"] for c in ui.app.js(PAGE_CONTROLS)
                     if intersects(c["rect"], layout["strip"])]
            assert not under, f"{width} px, {theme}: under the strip: {under}"
            shoot(ui, desk, f"window-{theme}-{width}" + ("-item" if panel else ""), layout)
    set_width(ui, WIDTHS[0])


def test_a_real_click_at_the_centre_of_each_header_control_reaches_it(ui, desk):
    set_theme(ui, "light")
    for width in WIDTHS:
        set_width(ui, width)
        ui.app.js(RECORD_CLICKS)
        try:
            controls = ui.app.js(HEADER_CONTROLS)
            assert len(controls) == 6  # the search, the sync status and four tools
            for control in controls:
                desk.click_page(*centre([round(v) for v in control["rect"]]))
                ui.app.wait_for(lambda: ui.app.js("return window.__clicks") == [control["name"]],
                                what=f"a click on {control['name']} at {width} px")
                ui.app.js("window.__clicks = []")
        finally:
            ui.app.js(STOP_RECORDING)
    set_width(ui, WIDTHS[0])


def test_real_ctrl_c_and_delete_on_a_row_reach_the_page(ui, desk):
    row = ui.app.js("const b = document.querySelector('.row').getBoundingClientRect();"
                    "return [b.left, b.top, b.width, b.height]")
    desk.click_page(*centre([round(v) for v in row]))
    ui.app.wait_for(lambda: ui.app.js("return document.activeElement.classList.contains('list')"),
                    what="the list focused")
    desk.keys("ctrl+c")
    ui.app.wait_for(lambda: ui.clipboard() == LOGIN["pass"], what="the password copied")
    desk.keys("Delete")
    ui.app.wait_for(lambda: ui.app.js("return document.querySelector('dialog[open] h2')?.textContent")
                    == f"Удалить «{LOGIN['title']}»?", what="the question before a delete")
    desk.keys("Escape")
    ui.app.wait_for(lambda: not ui.app.js("return document.getElementById('dialog').open"),
                    what="the question gone")
    assert ui.rows() == [LOGIN["title"]]


@pytest.mark.parametrize("combo, check", [
    ("ctrl+f", "return document.activeElement.type === 'search'"),
    ("ctrl+n", "return !!document.querySelector('.chooser')"),
    ("ctrl+comma", "return !!document.querySelector('.settings')"),
])
def test_the_page_gets_its_keys(ui, desk, combo, check):
    desk.hover_page()
    desk.keys(combo)
    ui.app.wait_for(lambda: ui.app.js(check), what=f"{combo} in the page")
    desk.keys("Escape")


def test_real_ctrl_l_locks(ui, desk):
    desk.hover_page()
    desk.keys("ctrl+l")
    ui.app.wait_for(lambda: locked(ui.app), what="the lock")
    ui.wait_screen("unlock")
    for width in (WIDTHS[-1], WIDTHS[0]):  # the unlock screen keeps clear of the strip too
        layout = set_width(ui, width)
        assert not [c["name"] for c in ui.app.js(PAGE_CONTROLS)
                    if intersects(c["rect"], layout["strip"])]
    unlock_again(ui)


def test_the_menu_hands_lock_to_the_page(ui, desk):
    layout = strip_layout(ui.app)
    menu = layout["buttons"]["menu"]
    desk.click_page(*centre(menu))
    ui.app.wait_for(desk.menu_shown, what="the menu")
    # The menu opens under the button; its first item is the lock.
    desk.keys("Down")
    desk.keys("Return")
    ui.app.wait_for(lambda: locked(ui.app), what="the lock from the menu")
    unlock_again(ui)


def test_a_real_click_on_close_hides_and_locks_and_starting_again_brings_it_back(ui, desk):
    layout = strip_layout(ui.app)
    desk.click_page(*centre(layout["buttons"]["close"]))
    ui.app.wait_for(lambda: ui.app.js("return document.visibilityState") == "hidden",
                    what="the window to hide")
    ui.app.wait_for(lambda: locked(ui.app), what="the lock on close")
    subprocess.run([str(APP)], env=ui.app.env, check=True, timeout=60)
    ui.app.wait_for(lambda: ui.app.js("return document.visibilityState") == "visible",
                    what="the window back")
    unlock_again(ui)


def lock_on_close(ui):
    return ui.app.value("state")["settings"]["lockonclose"]


def test_with_lock_on_close_off_a_real_ctrl_w_only_hides(ui, desk):
    ui.ctrl(",")
    switch = ui.field("Блокировать при закрытии окна")
    assert switch.is_selected() and lock_on_close(ui)
    switch.click()
    ui.app.wait_for(lambda: lock_on_close(ui) is False, what="the setting off")
    try:
        desk.hover_page()
        desk.keys("ctrl+w")
        ui.app.wait_for(lambda: ui.app.js("return document.visibilityState") == "hidden",
                        what="the window to hide")
        assert not locked(ui.app)
        subprocess.run([str(APP)], env=ui.app.env, check=True, timeout=60)
        ui.app.wait_for(lambda: ui.app.js("return document.visibilityState") == "visible",
                        what="the window back")
    finally:
        ui.field("Блокировать при закрытии окна").click()
        ui.app.wait_for(lambda: lock_on_close(ui), what="the setting on again")


# The colours the page paints behind the strip and inside the search field.
PAGE_COLOURS = """
const rgb = (el) => getComputedStyle(el).backgroundColor.match(/\\d+/g).slice(0, 3).map(Number);
const search = document.querySelector('.topbar input').getBoundingClientRect();
return {band: rgb(document.querySelector('.topbar')), search: rgb(document.querySelector('.topbar input')),
        searchPoint: [Math.round(search.left + search.width / 2), Math.round(search.top + 6)]};
"""


@pytest.mark.parametrize("compositor", [False, True], ids=["bare", "xcompmgr"])
def test_after_a_theme_change_the_header_band_shows_the_page(ui, desk, compositor):
    manager = subprocess.Popen(["xcompmgr"], env=ui.app.env) if compositor else None
    try:
        layout = set_width(ui, WIDTHS[0])
        # Left of the title, clear of every button; the pointer stays still
        # over the list, as a person's hand would while the theme changes.
        band = (layout["strip"][2] // 4, layout["strip"][3] // 2)
        desk.hover_page()
        for theme in ("dark", "light", "dark", "light"):
            set_theme(ui, theme)
            colours = ui.app.js(PAGE_COLOURS)
            ui.app.wait_for(lambda: close_to(desk.pixel_of_page(*band), colours["band"]),
                            what=f"the band in the {theme} page's colour")
            ui.app.wait_for(
                lambda: close_to(desk.pixel_of_page(*colours["searchPoint"]), colours["search"]),
                what=f"the search field seen in the {theme} theme")
        shoot(ui, desk, f"window-theme-{'xcompmgr' if compositor else 'bare'}", layout)
    finally:
        if manager:
            manager.terminate()
            manager.wait()


# Last: the windows these open stay over the app until the suite ends.
def test_real_ctrl_question_shows_the_shortcuts_and_the_menu_has_about(ui, desk):
    desk.hover_page()
    desk.keys("ctrl+shift+slash")
    ui.app.wait_for(lambda: "Комбинации клавиш" in desk.window_titles(),
                    what="the shortcuts window")
    desk.save_window_titled(SHOTS / "window-shortcuts.png", "Комбинации клавиш")
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.vaultapp.Vault", "--object-path",
                    "/org/vaultapp/Vault", "--method", "org.gtk.Actions.Activate", "about", "[]",
                    "{}"], env=ui.app.env, check=True, capture_output=True, timeout=30)
    ui.app.wait_for(lambda: "О приложении Vault" in desk.window_titles(), what="the about dialog")
    desk.save_window_titled(SHOTS / "window-about.png", "О приложении Vault")
