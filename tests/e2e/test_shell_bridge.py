"""The page talks to the engine: commands answer, pushes arrive."""

import pytest

from vault_app import SHELL_PAGES


@pytest.fixture(scope="module")
def web_folder():
    return SHELL_PAGES


def test_state_command_answers_with_the_snapshot(app):
    state = app.value("state")
    assert state["platform"] == "linux"
    assert state["locked"] is True


def test_failures_reject_the_promise_with_the_code_and_the_text(app):
    assert app.call("no.such.method") == {
        "ok": False, "code": "unknownMethod", "error": "unknown method"}
    assert app.call("totp.parse", {"uri": "nope"}) == {
        "ok": False, "code": "notTotpLink", "error": "Это не ссылка otpauth://totp"}


def test_a_change_pushes_the_new_state_to_the_page(app):
    app.js("window.__pushes.length = 0")
    assert app.value("vault.create", {"password": "correct horse battery"}) is None
    pushed = app.wait_for(lambda: app.js(
        "return window.__pushes.find(p => p[0] === 'state' && p[1].items !== undefined)"),
        what="a state push")
    assert pushed[1]["locked"] is False
