#!/usr/bin/env python3
"""Emulated links for the transfer benchmark: rescue-send, the dialog and raw
TCP through the same shaped link, in the same run.

Two network namespaces made here for the purpose, joined by a veth pair with an
MTU of 1500; the client's side sends through a token bucket (tc tbf) at the
nominal rate. bench-fleet-sink plays the MCUs in the other namespace, on
10.77.X.Y: with --raw it only counts bytes, the receiver for raw TCP
(bench-raw-send for one MCU; for many, this script's --raw-fleet-send: one
process that connects to every MCU first and then streams the file to all at
once with sendfile, so that no start-up of a hundred processes counts against
raw TCP). Every path is timed by that receiver,
from its first connection to the end of its last, so start-up is left out
alike. Traffic stays between the two namespaces; every run is bounded and the
namespaces are removed on the way out, also those a killed run left behind.

Used by run-bench.py; on its own:

  sudo bench/links.py --build-dir build/bench
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading

import fleet

NET = "10.77"  # the MCUs are fleet.fleet_address(i, NET); the client 10.77.0.1
PREFIX = "rescue-bench-"
RUN_TIMEOUT_S = 120
# A hundred flows share a queue of 20 ms in these links: every run loses
# packets, and a lost segment near the end of a transfer costs it a
# retransmission timeout of 200 ms or more, on raw TCP as on the rescue path,
# so that single runs of either differ by up to a tenth. Five interleaved
# rounds give a median that three do not.
ROUNDS = 5


class LinkError(Exception):
    pass


def run(*cmd, stdin=None):
    proc = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=30)
    if proc.returncode != 0:
        raise LinkError(f"{' '.join(cmd[:6])}: {proc.stderr.strip() or proc.stdout.strip()}")
    return proc.stdout


def why_not_available():
    """None when namespaces can be made here; otherwise one line saying why not."""
    for tool in ("ip", "tc"):
        if not shutil.which(tool):
            return f"{tool} is not installed (Debian package iproute2)"
    probe = f"{PREFIX}probe{os.getpid()}"
    try:
        run("ip", "netns", "add", probe)
    except (LinkError, OSError) as e:
        return f"network namespaces are not allowed here ({e})"
    run("ip", "netns", "del", probe)
    return None


def remove_stale():
    """Namespaces of runs that were killed before they could clean up."""
    for line in run("ip", "netns", "list").splitlines():
        name = line.split()[0] if line.split() else ""
        if not name.startswith(PREFIX):
            continue
        pid = name[len(PREFIX):].split("-")[0]
        if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
            subprocess.run(["ip", "netns", "del", name], capture_output=True, timeout=30)


class Link:
    """Two namespaces joined by a veth pair, the client's side shaped to `rate`
    (a tc rate such as 1gbit), with `count` MCU addresses on the other side."""

    def __init__(self, rate, count):
        self.rate = rate
        self.count = count
        self.client = f"{PREFIX}{os.getpid()}-client"
        self.mcu = f"{PREFIX}{os.getpid()}-mcu"

    def __enter__(self):
        try:
            run("ip", "netns", "add", self.client)
            run("ip", "netns", "add", self.mcu)
            run("ip", "link", "add", "rbc", "netns", self.client, "type", "veth", "peer", "name", "rbm", "netns",
                self.mcu)
            for ns, dev in ((self.client, "rbc"), (self.mcu, "rbm")):
                run("ip", "-n", ns, "link", "set", "lo", "up")
                run("ip", "-n", ns, "link", "set", dev, "mtu", "1500", "up")
            run("ip", "-n", self.client, "addr", "add", f"{NET}.0.1/16", "dev", "rbc")
            lines = "".join(f"addr add {fleet.fleet_address(i, NET)}/16 dev rbm\n" for i in range(self.count))
            run("ip", "-n", self.mcu, "-batch", "-", stdin=lines)
            # The bucket holds a few milliseconds at the rate: bursts no longer
            # than a real switch port would pass.
            burst = {"1gbit": "512kb", "100mbit": "64kb"}[self.rate]
            run("tc", "-n", self.client, "qdisc", "add", "dev", "rbc", "root", "tbf", "rate", self.rate, "burst",
                burst, "latency", "20ms")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for ns in (self.client, self.mcu):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=30)

    def exec_in(self, ns):
        return ("ip", "netns", "exec", ns)


def raw_fleet_send(port, path, addresses):
    """Plain TCP to every address at once: all connected first, then the file
    streamed to each by the kernel (sendfile), each on its own thread, all
    threads let go at the same moment."""
    # rescue-send starts every transfer at once. Threads started one after the
    # other once connected began streaming over 0.3 to 1.4 s instead, so that
    # raw TCP's flows did not all open their first windows into the shaped
    # queue together, as the rescue path's do, and lost fewer of them. The
    # threads are ready before the first connection, which starts the clock.
    conns = [None] * len(addresses)
    errors = []
    start = threading.Barrier(len(addresses) + 1, timeout=RUN_TIMEOUT_S)

    def send(i):
        try:
            with open(path, "rb") as f:
                start.wait()
                conn = conns[i]
                # Blocking: the kernel waits for room, not a selector loop that
                # needs the interpreter between every chunk.
                conn.settimeout(None)
                conn.sendfile(f)
                conn.close()
        except (OSError, threading.BrokenBarrierError) as e:
            errors.append(str(e) or type(e).__name__)

    threads = [threading.Thread(target=send, args=(i,)) for i in range(len(addresses))]
    for t in threads:
        t.start()
    try:
        for i, a in enumerate(addresses):
            conns[i] = socket.create_connection((a, port), timeout=RUN_TIMEOUT_S)
        start.wait()
    except (OSError, threading.BrokenBarrierError) as e:
        errors.append(str(e) or type(e).__name__)
        start.abort()
    for t in threads:
        t.join()
    if errors:
        print(f"raw fleet send: {errors[0]}", file=sys.stderr)
        return 1
    return 0


def timed_run(link, programs, kind, count, path, size):
    """One transfer of `path` to `count` MCUs by `kind` (raw, send or dialog);
    the receiver's seconds from its first connection to the end of its last."""
    sink = fleet.FleetSink(programs["sink"], count, prefix=link.exec_in(link.mcu), net=NET, raw=(kind == "raw"))
    try:
        client = link.exec_in(link.client)
        addresses = [fleet.fleet_address(i, NET) for i in range(count)]
        if kind == "send":
            fleet.run_send(programs["send"], sink, count, path, RUN_TIMEOUT_S, prefix=client, net=NET)
        elif kind == "raw" and count > 1:
            proc = subprocess.run([*client, sys.executable, os.path.abspath(__file__), "--raw-fleet-send",
                                   str(sink.port), path, *addresses], capture_output=True, text=True,
                                  timeout=RUN_TIMEOUT_S, preexec_fn=fleet.raise_open_files)
            if proc.returncode != 0:
                raise LinkError(f"the raw fleet sender exited with {proc.returncode}: {proc.stderr.strip()[-300:]}")
        else:
            exe = programs["raw"] if kind == "raw" else programs["dialog"]
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            paths = [path]
            procs = [subprocess.Popen([*client, exe, p, str(sink.port), a], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True, env=env, preexec_fn=fleet.raise_open_files)
                     for p, a in zip(paths, addresses)]
            for proc in procs:
                try:
                    _, err = proc.communicate(timeout=RUN_TIMEOUT_S)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    raise LinkError(f"{os.path.basename(exe)} did not end within {RUN_TIMEOUT_S} s") from None
                if proc.returncode != 0:
                    raise LinkError(f"{os.path.basename(exe)} exited with {proc.returncode}: {err.strip()[-300:]}")
        last_ms = sink.take_done(count, size, timeout=30, rescue=(kind != "raw"))
        if sink.first_ms is None:
            raise LinkError("the receiver reported no first connection")
        return (last_ms - sink.first_ms) / 1000
    finally:
        sink.stop()


RATE_TEXT = {"1gbit": "1 Gbit/s", "100mbit": "100 Mbit/s"}

# (rate, nominal bits per second, [(MCUs, file size)]); about two seconds each.
CASES = [
    ("1gbit", 1e9, [(1, 256 * fleet.MIB), (100, 2 * fleet.MIB)]),
    ("100mbit", 1e8, [(1, 24 * fleet.MIB), (100, 256 * 1024)]),
]


def measure(programs, folder, rounds, figure, cases=CASES):
    """Prints, through figure(name, value, goal, ok, note), the ratio of each
    rescue path to raw TCP through the same link, and the share of the nominal
    rate; returns False when the links had to be skipped."""
    why = why_not_available()
    if why:
        print(f"emulated links: skipped, {why}", flush=True)
        return False
    remove_stale()
    has_dialog = os.access(programs["dialog"], os.X_OK)
    for rate, nominal, sizes in cases:
        for count, size in sizes:
            kinds = ["raw", "send"] + (["dialog"] if count == 1 and has_dialog else [])
            path = fleet.make_file(folder, size)
            seconds = {k: [] for k in kinds}
            with Link(rate, count) as link:
                for _ in range(rounds):  # interleaved, as in the loopback figures
                    for kind in kinds:
                        seconds[kind].append(timed_run(link, programs, kind, count, path, size))
            speed = {k: count * size / statistics.median(v) for k, v in seconds.items()}
            label = f"{RATE_TEXT[rate]}, {count} MCU{'s' if count > 1 else ''}"

            def share(k):
                return f"{speed[k] * 8 / nominal * 100:.1f} %"

            for kind, name in (("send", "rescue-send"), ("dialog", "dialog")):
                if kind not in speed:
                    continue
                ratio = speed[kind] / speed["raw"]
                figure(f"link {label}: {name} / raw", f"{ratio:.3f}", ">= 0.95", ratio >= 0.95,
                       f"{count} x {fleet.size_text(size)}; {name} {speed[kind] / 1e6:.1f} MB/s ({share(kind)} of "
                       f"nominal), raw TCP {speed['raw'] / 1e6:.1f} MB/s ({share('raw')}); median of {rounds}")
    return True


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--raw-fleet-send":
        return raw_fleet_send(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    args = parser.parse_args()
    b = args.build_dir
    programs = {"sink": os.path.join(b, "bench", "bench-fleet-sink"),
                "send": os.path.join(b, "tools", "rescue-send", "rescue-send"),
                "raw": os.path.join(b, "bench", "bench-raw-send"),
                "dialog": os.path.join(b, "bench", "bench-dialog-send")}

    def figure(name, value, goal="-", ok=None, note=""):
        if ok is not None:
            goal += ": " + ("met" if ok else "MISSED")
        print(f"{name:<40} {value:<8} {goal:<16} {note}", flush=True)

    folder = tempfile.mkdtemp(prefix="rescue-links-")
    try:
        measure(programs, folder, args.rounds, figure)
    except (LinkError, fleet.FleetError) as e:
        print(f"links: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
