"""Fixtures for driving the real desktop app through WebKitWebDriver.

The suite runs under Xvfb (started here, one server per pytest run); ctest
runs pytest through tests/support/session-run for a fresh home folder. Each
app gets a private session bus and fresh support and settings folders. vault_app.App is what tests hold:
call/value run bridge commands from the page, js runs script, wait_for polls,
screenshot saves one, processes/web_process find the app's processes.

Fixtures:
  app          one app session per test module; its page folder comes from the
               module's `web_folder` fixture (default: the build's page)
  launch       starts further apps: launch(web=, support=, config=, env=, args=)
  support      a fresh folder for a vault of its own
  shots        the folder screenshots go to (failing tests leave one there)
"""

import pytest

from vault_app import BUILD, SHOTS, app_environment, launch_app, start_display


@pytest.fixture(scope="session")
def display():
    server, name = start_display()
    yield name
    server.terminate()
    server.wait()


@pytest.fixture(scope="session")
def base_env(display):
    return app_environment(display)


@pytest.fixture
def support(tmp_path):
    folder = tmp_path / "support"
    folder.mkdir()
    return folder


@pytest.fixture(scope="session")
def shots():
    SHOTS.mkdir(parents=True, exist_ok=True)
    return SHOTS


@pytest.fixture(scope="module")
def web_folder():
    """The page the app serves; a module overrides this for a test page of its own."""
    return BUILD / "share" / "vault" / "web"


@pytest.fixture(scope="session")
def launch(base_env):
    """Starts an app; every app started this way is quit at the end of the run."""
    started = []

    def start(**kwargs):
        app = launch_app(base_env, **kwargs)
        started.append(app)
        return app

    yield start
    for app in started:
        try:
            app.quit()
        except Exception:
            pass


@pytest.fixture(scope="module")
def app(launch, web_folder):
    """One app for the whole module, its page loaded."""
    running = launch(web=web_folder)
    running.wait_ready()
    yield running
    running.quit()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" and report.failed and "app" in item.fixturenames:
        try:
            item.funcargs["app"].screenshot(item.nodeid.replace("/", "_").replace("::", "-"))
        except Exception:
            pass
