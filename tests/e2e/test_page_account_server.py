"""The hub account journeys against the real hub server: `vault-hub serve`
over TLS with an SQLite store, pinned by the fingerprint it prints."""

import pytest

from account_journeys import AccountJourneys
from hubs import ServerHub


@pytest.fixture(scope="module")
def hub(tmp_path_factory):
    running = ServerHub(tmp_path_factory.mktemp("hub") / "data")
    yield running
    running.stop()


class TestWithTheHubServer(AccountJourneys):
    pass
