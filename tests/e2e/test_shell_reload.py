"""A web process that dies takes the page with it, never the engine: the app
loads the page again and the vault is as it was. WebDriver ends its session
when the page crashes, so the reloaded test page reports through the
clipboard, which the app owns."""

import os
import signal
import subprocess

from vault_app import E2E


def clipboard(app):
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=app.env,
                            capture_output=True, timeout=10)
    return result.stdout.decode()


def test_a_killed_web_process_reloads_the_page_with_the_vault_still_unlocked(launch):
    app = launch(web=E2E / "pages" / "reload")
    app.wait_ready()
    app.value("vault.create", {"password": "correct horse battery"})
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"before", env=app.env,
                   check=True)
    pid = app.pid()
    old = app.web_process()
    os.kill(old, signal.SIGKILL)
    app.wait_for(lambda: clipboard(app) == "loaded, locked=false", what="the reloaded page")
    assert os.path.exists(f"/proc/{pid}")
    assert app.web_process() != old
    app.quit()
