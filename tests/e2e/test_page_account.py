"""The hub account journeys against the scripted test hub."""

import pytest

from account_journeys import LOGIN, AccountJourneys
from hubs import ScriptedHub


@pytest.fixture(scope="module")
def hub():
    running = ScriptedHub(LOGIN)
    yield running
    running.stop()


class TestWithTheScriptedHub(AccountJourneys):
    pass
