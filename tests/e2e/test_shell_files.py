"""Files through the native dialogs, answered by the test: the page's export
is written 0600 where the save dialog says; "qr.image" reads the chosen picture."""

import stat
import subprocess
import time

import pytest
from selenium.webdriver.common.by import By

from vault_app import SHELL_PAGES

EXPORT = "title,username,password\nmail,alice,s3cret\n"
LINK = "otpauth://totp/Example:ann?secret=JBSWY3DPEHPK3PXP&issuer=Example"


@pytest.fixture(scope="module")
def answers(tmp_path_factory):
    return tmp_path_factory.mktemp("answers")


@pytest.fixture(scope="module")
def app(launch, answers):
    running = launch(web=SHELL_PAGES, env={"VAULT_TEST_DIALOGS": str(answers)})
    running.wait_ready()
    yield running
    running.quit()


def test_the_export_is_written_privately_where_the_user_chose(app, answers, tmp_path):
    target = tmp_path / "chosen.csv"
    (answers / "save").write_text(str(target))
    app.driver.find_element(By.ID, "export").click()
    app.wait_for(lambda: target.exists() and target.read_text() == EXPORT, what="the file")
    assert stat.S_IMODE(target.stat().st_mode) == 0o600


def test_a_cancelled_save_writes_nothing(app, answers, tmp_path):
    (answers / "save").write_text("")
    app.driver.find_element(By.ID, "export").click()
    time.sleep(1.5)
    assert list(tmp_path.iterdir()) == []


def test_downloads_that_are_not_the_pages_own_data_are_refused(app, answers, tmp_path):
    target = tmp_path / "data.bin"
    (answers / "save").write_text(str(target))
    app.driver.find_element(By.ID, "file-download").click()
    time.sleep(1.5)
    assert not target.exists()


def test_qr_image_reads_the_chosen_picture(app, answers, tmp_path):
    picture = tmp_path / "code.png"
    subprocess.run(["qrencode", "-o", str(picture), LINK], check=True)
    (answers / "open").write_text(str(picture))
    assert app.value("qr.image") == LINK

    (answers / "open").write_text(str(tmp_path / "missing.png"))
    assert app.call("qr.image") == {
        "ok": False, "code": "noQrCode", "error": "На картинке не нашёл QR-код"}

    (answers / "open").write_text("")
    assert app.call("qr.image") == {"ok": True, "value": None}
