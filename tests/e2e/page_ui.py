"""Driving the real page the way a person does: typing, clicking, keys.

`PageUI` wraps the suite's `App` with what the page journeys share: the
screens, the vault set-up, the accessibility audit (axe-core, pinned in
package-lock.json) and screenshots in both themes at both widths.
"""

import os
import subprocess
import time
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains

REPO = Path(__file__).resolve().parent.parent.parent
AXE = REPO / "node_modules" / "axe-core" / "axe.min.js"
PASSWORD = "correct horse battery"
WIDE, NARROW, HEIGHT = 1060, 420, 740

AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
  r => done(r.violations.map(v => ({id: v.id, impact: v.impact, help: v.help,
                                     nodes: v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary).slice(0, 5)}))),
  e => done([{id: 'axe-error', impact: 'critical', help: String(e), nodes: []}]));
"""


class PageUI:
    def __init__(self, app):
        self.app = app
        self.d = app.driver

    # Finding things -------------------------------------------------------
    def find(self, css):
        return self.d.find_element(By.CSS_SELECTOR, css)

    def all(self, css):
        return self.d.find_elements(By.CSS_SELECTOR, css)

    def button(self, label):
        """A visible button whose accessible label or text is `label` (a
        trailing "…" aside)."""
        def pick():
            for b in self.all("button"):
                name = (b.get_attribute("aria-label") or b.text).strip().rstrip("…")
                if name == label and b.is_displayed():
                    return b
            return None
        return self.app.wait_for(pick, what=f"button {label!r}")

    def filter(self, label):
        return self.app.wait_for(lambda: self.app.js(
            "return [...document.querySelectorAll('.filter')].find("
            "(b) => b.querySelector('.filter-label').textContent === arguments[0])", label),
            what=f"the filter {label!r}")

    def field(self, label):
        """The control of a visible <label> with that text."""
        def pick():
            for lab in self.all("label"):
                if lab.is_displayed() and lab.text.strip() == label:
                    return self.d.find_element(By.ID, lab.get_attribute("for"))
            return None
        return self.app.wait_for(pick, what=f"field {label!r}")

    def label(self, text):
        """A visible <label> by its text (for controls drawn by their label)."""
        return self.app.wait_for(
            lambda: next((l for l in self.all("label") if l.is_displayed() and l.text.strip() == text), None),
            what=f"label {text!r}")

    def choose_file(self, css, name, content):
        """Puts a file into a file input as a person picking it would (WebKit's
        driver cannot upload files)."""
        self.app.js("""
          const [input, name, content] = arguments;
          const files = new DataTransfer();
          files.items.add(new File([content], name, {type: 'text/csv'}));
          input.files = files.files;
          input.dispatchEvent(new Event('change', {bubbles: true}));""", self.find(css), name, content)

    def screen(self):
        return self.app.js("return document.body.dataset.screen || ''")

    def wait_screen(self, name, timeout=20):
        self.app.wait_for(lambda: self.screen() == name, timeout, f"the {name} screen")

    def focused(self):
        return self.d.switch_to.active_element

    def keys(self, *keys):
        ActionChains(self.d).send_keys(*keys).perform()

    def ctrl(self, key):
        ActionChains(self.d).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()

    def focus_name(self):
        """The accessible name of the focused control: its aria-label, its
        <label>, or its text."""
        return self.app.js("""
          const el = document.activeElement;
          if (!el || el === document.body) return '';
          const name = el.getAttribute('aria-label') || (el.labels && el.labels[0] && el.labels[0].textContent)
            || el.textContent || '';
          return name.trim();""")

    def focus_is_shown(self):
        """Whether the focused control is on screen (not hidden, not zero-sized:
        a Tab stop nobody can see is a trap). WebKit does not count WebDriver's
        keys as keyboard use, so `:focus-visible` cannot be checked this way."""
        return self.app.js("""
          const el = document.activeElement;
          const box = el && el !== document.body ? el.getBoundingClientRect() : null;
          return Boolean(box && (box.width > 1 && box.height > 1
                                 || el.nextElementSibling && el.nextElementSibling.getClientRects().length));""")

    def tab_to(self, name, limit=60):
        """Moves the focus with Tab until the control named `name` has it (if
        it has not already), checking that every stop on the way is on screen
        and has a name."""
        for _ in range(limit):
            if self.focus_name().rstrip("…") == name:
                return self.focused()
            self.keys(Keys.TAB)
            stop = self.focus_name()
            assert stop and self.focus_is_shown(), f"Tab stopped at an unnamed or unseen control {stop!r}"
        raise AssertionError(f"Tab never reached {name!r}")

    def expect_toast(self, text, prefix=False):
        """Waits for a confirmation with this text (or starting with it)."""
        def shown():
            now = self.app.js("const t = document.getElementById('toast'); return t.hidden ? '' : t.textContent")
            return now.startswith(text) if prefix else now == text
        self.app.wait_for(shown, what=f"the message {text!r}")

    def dialog_description(self):
        """The text the page's dialog is described by (None without a description)."""
        return self.app.js("""
          const id = document.getElementById('dialog').getAttribute('aria-describedby');
          return id === null ? null : document.getElementById(id)?.textContent ?? `missing #${id}`;""")

    def visible_text(self):
        return self.app.js("return document.body.innerText")

    def rows(self):
        """Titles of the rendered rows in list order (rows are reused, so the
        document order is not the list's)."""
        return self.app.js("""
          const list = document.querySelector('.list');
          if (!list || list.hidden) return [];
          return [...list.querySelectorAll('.row')]
            .sort((a, b) => a.getAttribute('aria-posinset') - b.getAttribute('aria-posinset'))
            .map((r) => r.querySelector('.row-title').textContent);""")

    def row(self, title):
        return self.app.wait_for(lambda: self.app.js(
            "return [...document.querySelectorAll('.row')].find("
            "(r) => r.querySelector('.row-title').textContent === arguments[0])", title),
            what=f"the row {title!r}")

    def clear_search(self):
        self.ctrl("f")
        self.keys(Keys.ESCAPE)

    def clipboard(self):
        env = dict(os.environ, DISPLAY=self.app.env["DISPLAY"])
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                              capture_output=True, text=True, timeout=10).stdout

    # The vault ------------------------------------------------------------
    def create_vault(self, password=PASSWORD):
        self.wait_screen("setup")
        self.field("Мастер-пароль").send_keys(password)
        repeat = self.field("Повторите мастер-пароль")
        repeat.send_keys(password)
        repeat.send_keys(Keys.ENTER)
        self.wait_screen("main")

    def unlock(self, password=PASSWORD):
        self.wait_screen("unlock")
        box = self.field("Мастер-пароль")
        box.clear()
        box.send_keys(password, Keys.ENTER)
        self.wait_screen("main")

    def save(self, item):
        return self.app.value("item.save", {"item": item})

    def wait_rows(self, count):
        self.app.wait_for(lambda: len(self.rows()) == count, what=f"{count} rows")

    # Checks -----------------------------------------------------------------
    def audit(self):
        """Serious and critical accessibility violations on the current screen."""
        if not self.app.js("return typeof window.axe === 'object'"):
            self.app.js(AXE.read_text())
        found = self.d.execute_async_script(AXE_RUN)
        return [v for v in found if v["impact"] in ("serious", "critical")]

    def shots(self, name):
        """Screenshots in the light and the dark theme, wide and narrow; the
        window and the theme are put back afterwards."""
        paths = []
        before = self.app.value("state")["settings"]["theme"]
        for theme in ("light", "dark"):
            self.app.value("set", {"key": "theme", "value": theme})
            self.app.wait_for(lambda: self.app.js(
                "return document.documentElement.dataset.theme") == theme, what=theme)
            for width in (WIDE, NARROW):
                self.d.set_window_rect(width=width, height=HEIGHT)
                time.sleep(0.3)
                paths.append(self.app.screenshot(f"page-{name}-{theme}-{width}"))
        self.d.set_window_rect(width=WIDE, height=HEIGHT)
        self.app.value("set", {"key": "theme", "value": before})
        return paths

    def check_screen(self, name):
        """The audit in both themes, and the screenshots."""
        problems = []
        for theme in ("light", "dark"):
            self.app.value("set", {"key": "theme", "value": theme})
            self.app.wait_for(lambda: self.app.js(
                "return document.documentElement.dataset.theme") == theme, what=theme)
            time.sleep(0.3)  # let colour transitions finish
            problems += [dict(v, theme=theme) for v in self.audit()]
        self.app.value("set", {"key": "theme", "value": "system"})
        self.shots(name)
        assert not problems, f"{name}: {problems}"
