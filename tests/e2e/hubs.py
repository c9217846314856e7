"""The hubs the account journeys run against, and a second device.

`ScriptedHub` is the scripted test hub (plain HTTP, its invites and sign-in
codes fixed when it starts); `ServerHub` is the real server, `vault-hub serve`
over TLS with its own certificate and an SQLite store, reached through a
hub.json that pins the fingerprint it prints; its invites and codes come from
its administration subcommands, as an operator makes them. Both give a device
what it needs to reach them (`env`, `configure`) and an invite and a code.

`BridgeDevice` is another computer on the same account: `vault-cli bridge`
speaking the page's commands as JSON lines.
"""

import json
import queue
import re
import subprocess
import threading
import time
from pathlib import Path

from vault_app import BUILD


class ScriptedHub:
    INVITE = "WELCOME-1"
    CODES = ("CODE-ONE", "CODE-TWO")

    def __init__(self, login):
        args = [str(BUILD / "vault-test-hub"), "--http", "--invite", self.INVITE]
        args += [arg for code in self.CODES for arg in ("--code", f"{code}:{login}")]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.url = json.loads(self.process.stdout.readline())["url"]
        self.env = {"VAULT_HUB_URL": self.url}
        self.codes = list(self.CODES)

    def configure(self, config):
        pass

    def invite(self):
        return self.INVITE

    def code(self, login):
        return self.codes.pop(0)

    def stop(self):
        self.process.terminate()
        self.process.wait()


class ServerHub:
    def __init__(self, data):
        self.data = Path(data)
        self.process = subprocess.Popen(
            [str(BUILD / "vault-hub"), "serve", "--listen", "127.0.0.1:0", "--data", str(self.data)],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.fullmatch(r"listening (https://\S+) fingerprint ([0-9a-f]{64})\n", line)
        assert found, f"vault-hub said {line!r}"
        self.url, self.fingerprint = found.groups()
        self.env = {}

    def configure(self, config):
        """Writes the hub file a person writes: address and certificate pin."""
        folder = Path(config) / "Vault"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "hub.json").write_text(json.dumps({"url": self.url, "fingerprint": self.fingerprint}))

    def admin(self, *args):
        return subprocess.run([str(BUILD / "vault-hub"), *args, "--data", str(self.data)],
                              capture_output=True, text=True, check=True, timeout=30).stdout.strip()

    def invite(self):
        return self.admin("invite")

    def code(self, login):
        return self.admin("code", login)

    def stop(self):
        self.process.terminate()
        self.process.wait()


class BridgeDevice:
    """`vault-cli bridge` in a folder of its own: commands in, replies and
    state pushes out, one JSON object a line."""

    def __init__(self, folder, hub):
        folder = Path(folder)
        config = folder / "config"
        hub.configure(config)
        env = {"HOME": str(folder), "VAULT_SUPPORT": str(folder / "support"),
               "XDG_CONFIG_HOME": str(config), "XDG_DATA_HOME": str(folder / "data"),
               "XDG_CACHE_HOME": str(folder / "cache"), "PATH": "/usr/bin:/bin",
               # No keychain: the sign-in lasts as long as this process.
               "DBUS_SESSION_BUS_ADDRESS": f"unix:path={folder / 'no-bus'}", **hub.env}
        self.process = subprocess.Popen([str(BUILD / "vault-cli"), "bridge"], env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0
        self.state = {}

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def _take(self, deadline):
        message = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
        assert message is not None, "vault-cli bridge ended"
        if message.get("event") == "state":
            self.state = message["value"]
        return message

    def value(self, method, args=None, timeout=60):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "method": method, "args": args or {}}) + "\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            message = self._take(deadline)
            if message.get("id") == self.next_id:
                assert "error" not in message, f"{method}: {message['error']}"
                return message.get("value")

    def state_where(self, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        self.state = self.value("state")
        while not predicate(self.state):
            self._take(deadline)
        return self.state

    def sync_now(self):
        """One whole sync that starts after everything sent so far."""
        before = self.state_where(lambda s: s["sync"]["state"] != "syncing")["sync"]["last"]
        self.value("sync.now")
        return self.state_where(lambda s: s["sync"]["state"] == "error" or s["sync"]["last"] > before)

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
