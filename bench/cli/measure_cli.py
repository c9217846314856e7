#!/usr/bin/env python3
"""Every figure of the 10,000-item table in one run: whole vault-cli commands
timed from outside, and the in-process figures from the Google benchmarks.

    measure_cli.py VAULT_CLI [--items N] [--rounds R] [--state-bench B] [--items-bench B]

Builds two vaults with the same key derivation, one empty and one holding N
logins (imported from CSV through vault-cli itself), then measures with the
runs on both vaults interleaved, so that each ratio sees one machine load:
  - `vault-cli list`: median wall time on the full vault against the empty one;
  - the peak resident memory of that `list` process on the full vault;
  - one "state" answer through `vault-cli bridge`, unlocked, full vault:
    median round trip over the pipes, reading the whole reply line;
  - the peak resident memory of a `vault-cli bridge` process that unlocks the
    full vault and answers one "state".
Peak memory is the kernel's maximum resident set of that child (wait4).
With the benchmark programs given, it also prints their figures: a push after
a change that leaves the items alone (bench_state), and the codes of 1,000
one-time-code items with the HMACs alone beside them (bench_items).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

PASSWORD = "benchmark master password"


def spawn(cli, support, args, stdin, stdout):
    return subprocess.Popen([cli, "--support", support, *args], stdin=stdin, stdout=stdout,
                            stderr=subprocess.DEVNULL)


def reap(process, what):
    """Waits for the child; returns its peak resident memory in MB."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"vault-cli {what} exited with {process.returncode}")
    return usage.ru_maxrss / 1024.0


def run(cli, support, args, password_lines, work):
    """Runs one command with the passwords on stdin; returns (seconds, peak MB)."""
    with open(os.path.join(work, "passwords"), "w", encoding="utf-8") as f:
        f.write((PASSWORD + "\n") * password_lines)
    with open(os.path.join(work, "passwords"), "rb") as stdin, \
            open(os.path.join(work, "stdout"), "wb") as stdout:
        start = time.perf_counter()
        process = spawn(cli, support, ["--password-fd", "0", *args], stdin, stdout)
        peak = reap(process, args[0])
        return time.perf_counter() - start, peak


def make_vault(cli, folder, items, work):
    run(cli, folder, ["init"], 2, work)
    if items == 0:
        return
    csv = os.path.join(work, "logins.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("name,url,username,password,notes\n")
        for i in range(items):
            f.write(f"Example site {i},https://www.example{i}.com/login,user{i}@example.com,"
                    f"pw-{i:06d}-Xq7!vR2#kL9m,Account number {i * 7919} for the monthly bills\n")
    run(cli, folder, ["import", csv], 1, work)


class Bridge:
    """A `vault-cli bridge` process driven over JSON lines."""

    def __init__(self, cli, support):
        self.process = spawn(cli, support, ["bridge"], subprocess.PIPE, subprocess.PIPE)
        self.last_id = 0

    def call(self, method, args=None):
        """Sends one request; returns (seconds until its whole reply line was read, reply line)."""
        self.last_id += 1
        line = json.dumps({"id": self.last_id, "method": method, "args": args or {}})
        start = time.perf_counter()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        while True:
            reply = self.process.stdout.readline()
            if not reply:
                raise SystemExit(f"vault-cli bridge ended before answering {method}")
            if not reply.startswith(b'{"event"'):
                return time.perf_counter() - start, reply

    def close(self):
        self.process.stdin.close()
        self.process.stdout.read()
        return reap(self.process, "bridge")


def median_ms(values):
    return 1000.0 * statistics.median(values)


def benchmark_ms(program, pattern):
    """Real time in ms of each Google benchmark matching `pattern`, by name."""
    if not program:
        return {}
    output = subprocess.run([program, f"--benchmark_filter={pattern}", "--benchmark_format=json",
                             "--benchmark_repetitions=5",
                             "--benchmark_report_aggregates_only=true"],
                            check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return {b["run_name"]: b["real_time"] * scale[b["time_unit"]]
            for b in json.loads(output)["benchmarks"] if b.get("aggregate_name") == "median"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--items", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--state-bench", help="the bench_state program")
    parser.add_argument("--items-bench", help="the bench_items program")
    options, _ = parser.parse_known_args()  # the Google Benchmark flags of ./dev bench

    work = tempfile.mkdtemp(prefix="vault-cli-bench-")
    try:
        empty, full = os.path.join(work, "empty"), os.path.join(work, "full")
        make_vault(options.cli, empty, 0, work)
        make_vault(options.cli, full, options.items, work)
        size_mb = os.path.getsize(os.path.join(full, "vault.json")) / 1e6

        empty_times, full_times, list_peaks = [], [], []
        for _ in range(options.rounds):
            empty_times.append(run(options.cli, empty, ["list"], 1, work)[0])
            seconds, peak = run(options.cli, full, ["list"], 1, work)
            full_times.append(seconds)
            list_peaks.append(peak)

        bridge = Bridge(options.cli, full)
        _, unlocked = bridge.call("vault.unlock", {"password": PASSWORD})
        if b'"error"' in unlocked:
            raise SystemExit("unlock failed: " + unlocked.decode())
        state_times = []
        reply_bytes = 0
        for _ in range(options.rounds * 3):
            seconds, reply = bridge.call("state")
            state_times.append(seconds)
            reply_bytes = len(reply)
        bridge.close()

        state_peaks = []
        for _ in range(3):
            once = Bridge(options.cli, full)
            once.call("vault.unlock", {"password": PASSWORD})
            once.call("state")
            state_peaks.append(once.close())

        print(f"vault: {options.items} logins, {size_mb:.1f} MB file; "
              f"load average {os.getloadavg()[0]:.2f}")
        print(f"list empty vault     {median_ms(empty_times):8.1f} ms (median of {options.rounds})")
        print(f"list full vault      {median_ms(full_times):8.1f} ms")
        print(f"list ratio           {statistics.median(full_times) / statistics.median(empty_times):8.2f} x"
              "   (goal: at most 1.35)")
        print(f"list peak memory     {max(list_peaks):8.1f} MB   (goal: under 35)")
        print(f"state round trip     {median_ms(state_times):8.1f} ms   (reply {reply_bytes / 1e6:.1f} MB;"
              " goal: under 15)")
        print(f"unlock+state peak    {max(state_peaks):8.1f} MB")
        push = benchmark_ms(options.state_bench, "pushLineAfterSetting")
        for name, ms in push.items():
            print(f"push, items alone    {ms:8.3f} ms   ({name}; goal: under 2)")
        codes = benchmark_ms(options.items_bench, "codes")
        for name, ms in codes.items():
            goal = "HMAC floor" if "HmacOnly" in name else "goal: under 2"
            print(f"{name:20} {ms:8.2f} ms   ({goal})")
        print(f"load average at end  {os.getloadavg()[0]:8.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
