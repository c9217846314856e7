"""Copies reach the desktop clipboard with the markers clipboard managers
read, and sensitive ones are cleared after the "clear" delay."""

import subprocess
import time

import pytest

from vault_app import SHELL_PAGES, paste

CLEAR_SECONDS = 1


@pytest.fixture(scope="module")
def web_folder():
    return SHELL_PAGES


@pytest.fixture(scope="module", autouse=True)
def quick_clear(app):
    app.value("set", {"key": "clear", "value": CLEAR_SECONDS})


def copy_elsewhere(app, text):
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                   env=app.env, check=True, timeout=10)


def after_the_clear():
    time.sleep(CLEAR_SECONDS + 1.5)


def test_a_sensitive_copy_is_marked_and_cleared_after_the_delay(app):
    app.value("copy", {"text": "s3cret pass", "sensitive": True})
    assert paste(app) == "s3cret pass"
    assert paste(app, "text/plain;charset=utf-8") == "s3cret pass"
    assert paste(app, "x-kde-passwordManagerHint") == "secret"
    assert paste(app, "org.nspasteboard.ConcealedType") == ""
    app.wait_for(lambda: paste(app) in (None, ""), timeout=10, what="the clear")


def test_a_copy_without_sensitive_is_sensitive(app):
    app.value("copy", {"text": "default"})
    assert paste(app) == "default"
    app.wait_for(lambda: paste(app) in (None, ""), timeout=10, what="the clear")


def test_a_plain_copy_stays_and_still_carries_the_markers(app):
    app.value("copy", {"text": "user@example.org", "sensitive": False})
    after_the_clear()
    assert paste(app) == "user@example.org"
    assert paste(app, "x-kde-passwordManagerHint") == "secret"
    assert paste(app, "org.nspasteboard.ConcealedType") == ""


def test_a_later_copy_by_another_program_is_left_alone(app):
    app.value("copy", {"text": "s3cret pass", "sensitive": True})
    copy_elsewhere(app, "mine")
    after_the_clear()
    assert paste(app) == "mine"


def test_only_the_latest_sensitive_copy_is_cleared(app):
    app.value("copy", {"text": "first", "sensitive": True})
    time.sleep(CLEAR_SECONDS * 0.6)
    app.value("copy", {"text": "second", "sensitive": True})
    time.sleep(CLEAR_SECONDS * 0.6)
    assert paste(app) == "second"
    app.wait_for(lambda: paste(app) in (None, ""), timeout=10, what="the second clear")
