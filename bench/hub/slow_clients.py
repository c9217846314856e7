#!/usr/bin/env python3
"""Normal requests to a running vault-hub while other clients hold connections:
slow ones sending a header line every few seconds, or idle kept-alive ones.
Times whole requests, so it measures any vault-hub binary alike. The normal
requests come from another loopback address (127.0.0.2), so that a cap on
connections per address, which the held ones fill, does not refuse them;
the idle connections stay open while they are timed (the script says how
many the hub held open before and after the timed requests).

  slow_clients.py VAULT_HUB [SLOW] [IDLE] [REQUESTS] [SECONDS_PER_REQUEST]
"""
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def main():
    hub = sys.argv[1]
    slow = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    idle = int(sys.argv[3]) if len(sys.argv) > 3 else 48
    requests = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    patience = float(sys.argv[5]) if len(sys.argv) > 5 else 10.0
    with tempfile.TemporaryDirectory() as data:
        server = subprocess.Popen(
            [hub, "serve", "--http", "--listen", "127.0.0.1:0", "--data", data],
            stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
            invite = subprocess.run([hub, "invite", "--data", data], check=True,
                                    capture_output=True, text=True).stdout.strip()
            token = post(port, "/v1/auth/register",
                         {"login": "ann", "password": "key", "invite": invite})["token"]
            stop, kept = hold_connections(port, slow, idle, token)
            open_before = sum(map(still_open, kept))
            times, answered = [], 0
            for _ in range(requests):
                start = time.monotonic()
                try:
                    connection = http.client.HTTPConnection(
                        "127.0.0.1", port, timeout=patience, source_address=("127.0.0.2", 0))
                    connection.request("GET", "/v1/sync/vault?since=0&limit=500",
                                       headers={"Authorization": "Bearer " + token})
                    if connection.getresponse().status == 200:
                        answered += 1
                    connection.close()
                except OSError:
                    pass
                times.append(time.monotonic() - start)
            print(f"{os.path.basename(hub)}: {slow} slow + {idle} idle connections: "
                  f"{answered} of {requests} requests answered within {patience:.0f} s, "
                  f"p50 {statistics.median(times) * 1000:.0f} ms, "
                  f"max {max(times) * 1000:.0f} ms; "
                  f"idle ones open {open_before} of {idle} before, "
                  f"{sum(map(still_open, kept))} after")
            stop.set()
        finally:
            server.terminate()
            server.wait()


def post(port, path, body):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
    return json.loads(connection.getresponse().read())


def still_open(connection):
    """Whether the hub has not closed this idle connection."""
    sock = connection.sock
    if sock is None:
        return False
    sock.setblocking(False)
    try:
        return sock.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        return True  # nothing to read: open
    except OSError:
        return False


def hold_connections(port, slow, idle, token):
    """Opens the connections and keeps the slow ones trickling until the event
    is set; gives the event and the idle connections, which the caller keeps
    (dropping them would close them)."""
    stop = threading.Event()
    kept = []
    for _ in range(idle):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.request("GET", "/v1/sync/vault?since=0&limit=500",
                           headers={"Authorization": "Bearer " + token})
        connection.getresponse().read()
        kept.append(connection)  # kept alive, idle
    trickling = []
    for _ in range(slow):
        connection = socket.create_connection(("127.0.0.1", port))
        connection.sendall(b"GET /v1/sync/vault HTTP/1.1\r\nHost: x\r\n")
        trickling.append(connection)

    def trickle():
        while not stop.wait(4):
            for connection in trickling:
                try:
                    connection.sendall(b"X-Slow: 1\r\n")
                except OSError:
                    pass

    threading.Thread(target=trickle, daemon=True).start()
    time.sleep(1)  # the slow ones reach the server's workers
    return stop, kept


if __name__ == "__main__":
    main()
