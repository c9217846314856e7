"""The app as a person meets it: keys and clicks through the X server (XTEST),
so GTK's accelerators and the native strip take part as they do for a
person, and grabs of the screen that include the native strip.

`Desktop(app)` gives input and grabs on the app's display; `strip_layout(app)`
reads where the native strip and its buttons lie (the app's "strip-layout"
action, present in automation mode), in page coordinates plus the page's
corner on the screen.
"""

import json
import re
import struct
import subprocess
import time
import zlib

from Xlib import X, XK, display
from Xlib.ext import xtest

MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}


def strip_layout(app):
    answer = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.vaultapp.Vault", "--object-path",
         "/org/vaultapp/Vault", "--method", "org.gtk.Actions.Describe", "strip-layout"],
        env=app.env, check=True, capture_output=True, text=True, timeout=30).stdout
    return json.loads(re.search(r"<'(.*)'>", answer).group(1))


def centre(rect):
    x, y, width, height = rect
    return x + width // 2, y + height // 2


def intersects(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


class Desktop:
    def __init__(self, app):
        self.app = app
        self.x = display.Display(app.env["DISPLAY"])
        self.root = self.x.screen().root

    def close(self):
        self.x.close()

    def page_origin(self):
        return strip_layout(self.app)["page"]

    # Input ----------------------------------------------------------------
    def move(self, x, y):
        xtest.fake_input(self.x, X.MotionNotify, x=int(x), y=int(y))
        self.x.sync()

    def click_at(self, x, y, settle=0.15):
        """A left click at a point on the screen."""
        self.move(x, y)
        time.sleep(settle)  # the pointer's arrival is its own event
        xtest.fake_input(self.x, X.ButtonPress, 1)
        self.x.sync()
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()

    def click_page(self, x, y):
        """A click at a point of the page (its CSS pixels)."""
        left, top = self.page_origin()
        self.click_at(left + x, top + y)

    def hover_page(self):
        """With no window manager, keys go where the pointer is."""
        left, top = self.page_origin()
        self.move(left + 200, top + 300)
        time.sleep(0.1)

    def keys(self, combo):
        """Presses and releases a combination such as "ctrl+c" or "Escape"."""
        names = [MODIFIERS.get(name, name) for name in combo.split("+")]
        codes = []
        for name in names:
            code = self.x.keysym_to_keycode(XK.string_to_keysym(name))
            assert code, f"no key for {name!r}"
            codes.append(code)
        for code in codes:
            xtest.fake_input(self.x, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def window_titles(self):
        """The titles of the windows on the screen (each of the app's windows
        is a child of the root window when no window manager runs)."""
        name = self.x.intern_atom("_NET_WM_NAME")
        utf8 = self.x.intern_atom("UTF8_STRING")
        titles = []
        for window in self.root.query_tree().children:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            title = window.get_full_property(name, utf8)
            if title:
                titles.append(title.value.decode())
        return titles

    def window_rect(self, title):
        """Where the window with that title lies on the screen: x, y, width, height."""
        name = self.x.intern_atom("_NET_WM_NAME")
        utf8 = self.x.intern_atom("UTF8_STRING")
        for window in self.root.query_tree().children:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            found = window.get_full_property(name, utf8)
            if found and found.value.decode() == title:
                box = window.get_geometry()
                return box.x, box.y, box.width, box.height
        return None

    def save_window_titled(self, path, title):
        """A PNG of another of the app's windows (a dialog), found by its title."""
        write_png(path, self.settled_grab(*self.window_rect(title)))
        return path

    def menu_shown(self):
        """Whether a menu is open: a popup window (tooltips are popups too,
        but small)."""
        for window in self.root.query_tree().children:
            attributes = window.get_attributes()
            if attributes.map_state == X.IsViewable and attributes.override_redirect:
                if window.get_geometry().height > 100:
                    return True
        return False

    # Grabs ----------------------------------------------------------------
    def grab(self, x, y, width, height):
        """The screen's pixels in that rectangle, as rows of RGB bytes."""
        image = self.root.get_image(int(x), int(y), int(width), int(height), X.ZPixmap,
                                    0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
        rows = []
        for top in range(0, len(data), width * 4):
            bgrx = data[top:top + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
            rows.append(bytes(rgb))
        return rows

    def settled_grab(self, x, y, width, height, timeout=10):
        """A grab once the screen stops changing there (a busy machine paints late)."""
        deadline = time.monotonic() + timeout
        last, same = self.grab(x, y, width, height), 0
        while same < 2 and time.monotonic() < deadline:
            time.sleep(0.5)
            now = self.grab(x, y, width, height)
            same = same + 1 if now == last else 0
            last = now
        return last

    def pixel_of_page(self, x, y):
        left, top = self.page_origin()
        return tuple(self.grab(left + x, top + y, 1, 1)[0])

    def save_window(self, path, width, height):
        """A PNG of the window's area (the page's corner and size), native strip included."""
        left, top = self.page_origin()
        write_png(path, self.settled_grab(left, top, width, height))
        return path


def write_png(path, rows):
    height, width = len(rows), len(rows[0]) // 3
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))
