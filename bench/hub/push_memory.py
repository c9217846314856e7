#!/usr/bin/env python3
"""The peak memory of a running vault-hub (VmHWM) while a signed-in device
sends pushes of 16 MiB made of tiny JSON values, one at a time and then four
at once, and a legitimate push of large records for comparison.

  push_memory.py VAULT_HUB [--max-growth MIB]

With --max-growth, exits 1 when any push is not answered (the hostile ones
are refused, or stored empty when the tiny values lie beside the items) or
the peak grows by more than MIB over the hub's peak before the hostile ones.
"""
import argparse
import http.client
import json
import subprocess
import sys
import tempfile
import threading

LIMIT = 16 << 20


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM")


def request(port, method, path, body=None, token=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    connection.request(method, path, body, headers)
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, data


def filled(head, element, tail):
    """head + element,element,... + tail, as close to the push limit as fits."""
    count = (LIMIT - len(head) - len(tail)) // (len(element) + 1)
    return (head + ",".join([element] * count) + tail).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("hub")
    parser.add_argument("--max-growth", type=float)
    args = parser.parse_args()
    hostile = {
        "empty objects": filled('{"items":[', "{}", "]}"),
        "empty strings": filled('{"items":[', '""', "]}"),
        "zeros": filled('{"items":[', "0", "]}"),
        "zeros beside the items": filled('{"items":[],"x":[', "0", "]}"),
    }
    legitimate = json.dumps({"items": [
        {"id": f"big{i}", "blob": "b" * (4 << 20) if i < 3 else "b", "updated": 1}
        for i in range(4)]}).encode()
    failed = False
    with tempfile.TemporaryDirectory() as data:
        server = subprocess.Popen(
            [args.hub, "serve", "--http", "--listen", "127.0.0.1:0", "--data", data],
            stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
            invite = subprocess.run([args.hub, "invite", "--data", data], check=True,
                                    capture_output=True, text=True).stdout.strip()
            status, reply = request(port, "POST", "/v1/auth/register", json.dumps(
                {"login": "ann", "password": "key", "invite": invite}))
            token = json.loads(reply)["token"]
            request(port, "GET", "/v1/sync/vault?since=0", token=token)
            start = peak_mib(server.pid)
            print(f"push memory: peak before {start:.0f} MiB")

            def hostile_push(name, body, statuses):
                status, _ = request(port, "POST", "/v1/sync/vault", body, token)
                statuses.append(status)

            for name, body in hostile.items():
                statuses = []
                hostile_push(name, body, statuses)
                growth = peak_mib(server.pid) - start
                print(f"push memory: one push of 16 MiB of {name}: {statuses[0]}, "
                      f"peak +{growth:.0f} MiB")
                failed |= statuses[0] not in (200, 400, 413)
                failed |= args.max_growth is not None and growth > args.max_growth
            statuses = []
            threads = [threading.Thread(target=hostile_push, args=(name, body, statuses))
                       for name, body in hostile.items()]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            growth = peak_mib(server.pid) - start
            print(f"push memory: four such pushes at once: {sorted(statuses)}, "
                  f"peak +{growth:.0f} MiB")
            failed |= any(status not in (200, 400, 413) for status in statuses)
            failed |= args.max_growth is not None and growth > args.max_growth
            status, _ = request(port, "POST", "/v1/sync/vault", legitimate, token)
            print(f"push memory: a push of 3 records of 4 MiB: {status}, "
                  f"peak +{peak_mib(server.pid) - start:.0f} MiB")
            failed |= status != 200
        finally:
            server.terminate()
            server.wait()
    if failed and args.max_growth is not None:
        print("push memory: FAILED", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
