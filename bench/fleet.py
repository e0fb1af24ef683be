#!/usr/bin/env python3
"""The fleet figures of the transfer benchmark: one rescue-send to N MCUs.

bench-fleet-sink stands for N fast, discarding MCUs on distinct loopback
addresses (127.0.X.Y) at one port; rescue-send --quiet --no-reboot sends the
same file to all of them at once. From rescue-send's own resource usage (wait4)
come its CPU time, user and system, per GiB sent and its voluntary and
involuntary context switches; the wall time runs from its start to its exit.

Used by run-bench.py; on its own it measures the cases given:

  bench/fleet.py --build-dir build/bench 1x256M 500x8M 1000x1M
"""

import argparse
import os
import queue
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass

MIB = 1024 * 1024
GIB = 1024 * MIB


class FleetError(Exception):
    pass


def fleet_address(i, net="127.0"):
    """The address of MCU i, as bench-fleet-sink listens on it."""
    return f"{net}.{1 + i // 250}.{1 + i % 250}"


def raise_open_files():
    """In a child before its exec: a fleet needs a descriptor per connection."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def child_setup():
    raise_open_files()
    # A sink left listening after the driver was killed would outlive every run.
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def parse_size(text):
    units = {"K": 1024, "M": MIB, "G": GIB}
    if text and text[-1].upper() in units:
        return int(text[:-1]) * units[text[-1].upper()]
    return int(text)


def parse_case(text):
    """'500x8M' -> (500, 8 MiB)."""
    count, _, size = text.partition("x")
    if not size:
        raise argparse.ArgumentTypeError(f"expected COUNTxSIZE such as 500x8M, got {text!r}")
    return int(count), parse_size(size)


def size_text(size):
    return f"{size // MIB} MiB" if size % MIB == 0 else f"{size // 1024} KiB"


@dataclass
class FleetRun:
    count: int
    size: int
    wall: float
    user: float
    sys: float
    nvcsw: int
    nivcsw: int

    @property
    def total(self):
        return self.count * self.size

    @property
    def rate_mb_s(self):
        return self.total / self.wall / 1e6

    @property
    def cpu_per_gib(self):
        return (self.user + self.sys) / (self.total / GIB)

    def label(self):
        return f"{self.count} x {size_text(self.size)}"


class FleetSink:
    """bench-fleet-sink listening on `count` addresses; counts the finished
    connections as their lines arrive."""

    def __init__(self, exe, count, prefix=(), net=None, raw=False):
        args = [*(["--raw"] if raw else []), *(["--net", net] if net else []), str(count)]
        self.proc = subprocess.Popen([*prefix, exe, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1, preexec_fn=child_setup)
        first = self.proc.stdout.readline()
        if not first.startswith("listening port="):
            self.proc.kill()
            raise FleetError(f"bench-fleet-sink {count}: expected 'listening port=P', got {first.strip()!r}; "
                             f"stderr: {self.proc.stderr.read().strip()}")
        self.port = int(first.split()[1].split("=")[1])
        self.done = queue.Queue()
        self.first_ms = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("first ") and self.first_ms is None:
                self.first_ms = float(line.split("=", 1)[1])
            if line.startswith("done "):
                self.done.put(dict(w.split("=", 1) for w in line.split()[1:]))

    def take_done(self, count, size, timeout, rescue=True):
        """The next `count` finished connections, each a whole rescue of `size`
        bytes (or, with rescue False, `size` raw bytes); the sink's time of the
        last one, in ms since it started."""
        deadline = time.monotonic() + timeout
        last_ms = 0.0
        for i in range(count):
            try:
                done = self.done.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise FleetError(f"the sink saw {i} of {count} connections end within {timeout} s") from None
            if int(done["bytes"]) != size or (rescue and done["end"] != "yes"):
                raise FleetError(f"expected {size} bytes and an end on every connection, got {done}")
            last_ms = max(last_ms, float(done["t_ms"]))
        return last_ms

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def make_file(folder, size):
    path = os.path.join(folder, f"fleet-{size}.bin")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            block = random.Random(11).randbytes(MIB)
            for _ in range(size // MIB):
                f.write(block)
            f.write(block[: size % MIB])
    return path


def run_send(send_exe, sink, count, path, timeout, prefix=(), net="127.0"):
    """rescue-send to the first `count` addresses; its wall time and usage."""
    cmd = [*prefix, send_exe, "--quiet", "--no-reboot", "--port", str(sink.port), path,
           *(fleet_address(i, net) for i in range(count))]
    with tempfile.TemporaryFile(mode="w+") as err:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err, preexec_fn=raise_open_files,
                                start_new_session=True)
        watchdog = threading.Timer(timeout, lambda: os.killpg(proc.pid, signal.SIGKILL))
        watchdog.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            watchdog.cancel()
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        stderr = err.read().strip()
    if proc.returncode != 0:
        raise FleetError(f"rescue-send to {count} MCUs exited with {proc.returncode}: {stderr[-500:]}")
    return wall, usage


def run_case(programs, folder, count, size, timeout=600, send_prefix=()):
    path = make_file(folder, size)
    sink = FleetSink(programs["sink"], count)
    try:
        wall, usage = run_send(programs["send"], sink, count, path, timeout, send_prefix)
        sink.take_done(count, size, timeout=30)
    finally:
        sink.stop()
    return FleetRun(count=count, size=size, wall=wall, user=usage.ru_utime, sys=usage.ru_stime,
                    nvcsw=usage.ru_nvcsw, nivcsw=usage.ru_nivcsw)


def table(runs, base=None):
    """The fleet table, one line per run; `base` is the run the CPU is compared with."""
    lines = [f"{'MCUs x file':<17} {'wall':>8} {'aggregate':>11} {'CPU/GiB':>9} {'vs 1':>6} "
             f"{'user':>7} {'sys':>7} {'vol. cs':>9} {'invol. cs':>9}"]
    for run in runs:
        ratio = f"{run.cpu_per_gib / base.cpu_per_gib:.2f}" if base else "-"
        lines.append(f"{run.label():<17} {run.wall:>6.2f} s {run.rate_mb_s:>6.0f} MB/s {run.cpu_per_gib:>7.2f} s "
                     f"{ratio:>6} {run.user:>5.2f} s {run.sys:>5.2f} s {run.nvcsw:>9} {run.nivcsw:>9}")
    return lines


def plot(runs, path, title):
    """CPU per GiB against the number of MCUs, as a PNG; False when matplotlib
    is not installed."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    fig, ax = plt.subplots(figsize=(6.4, 4.0), dpi=100)
    for name, series in runs.items():
        ax.plot([r.count for r in series], [r.cpu_per_gib for r in series], marker="o", label=name)
    ax.set_xscale("log")
    ax.set_xlabel("MCUs (one rescue-send)")
    ax.set_ylabel("rescue-send CPU per GiB sent (s)")
    ax.set_ylim(bottom=0)
    ax.set_title(title, fontsize=9)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--tmp-dir", default=None)
    parser.add_argument("--perf", metavar="FILE", help="record rescue-send of the last case with perf into FILE")
    parser.add_argument("cases", nargs="+", type=parse_case, help="COUNTxSIZE, such as 500x8M")
    args = parser.parse_args()
    programs = {"sink": os.path.join(args.build_dir, "bench", "bench-fleet-sink"),
                "send": os.path.join(args.build_dir, "tools", "rescue-send", "rescue-send")}
    folder = tempfile.mkdtemp(prefix="rescue-fleet-", dir=args.tmp_dir)
    try:
        runs = []
        for i, (count, size) in enumerate(args.cases):
            prefix = ()
            if args.perf and i == len(args.cases) - 1:
                prefix = ("perf", "record", "-g", "-o", args.perf, "--")
            runs.append(run_case(programs, folder, count, size, send_prefix=prefix))
            print(table(runs[-1:], runs[0])[-1], flush=True)
        print("\n".join(table(runs, runs[0])))
    except FleetError as e:
        print(f"fleet: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
