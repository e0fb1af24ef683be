#!/usr/bin/env python3
"""The transfer benchmark of the rescue client, in one run on this machine.

It starts the simulated MCU (rescue-peer) on free loopback ports and measures,
side by side:

  - the throughput of one file sent by rescue-send to a discarding peer
    (rescue-peer --discard), by the dialog program's own dialog (offscreen, its
    boxes answered by script) to the same peer, and as plain TCP in 64 KiB writes
    (bench-raw-send) to the same program reading the same way without parsing
    (rescue-peer --raw-discard); and the ratios of the two rescue paths to TCP;
  - the peak resident memory of rescue-send for a small and a large file;
  - the time from Close to the sender's end against a peer that stopped reading;
  - rescue-send's CPU time per GiB sent;
  - the fleet: one rescue-send to many MCUs at once (bench/fleet.py), its CPU
    per GiB against that of one transfer in the same run, and a plot of it;
  - (not with --smoke) rescue-send and the dialog against raw TCP through links
    shaped to 1 Gbit/s and 100 Mbit/s between network namespaces (bench/links.py),
    or one line saying why they were skipped.

Each figure is printed on one line with its goal beside it. A transfer is timed
from the client's first line once connected (rescue-send's "connected" event,
bench-raw-send's "connected", bench-dialog-send's "sending") to the peer's
"done" line, which it prints once it has read the last byte and seen the close.

--smoke runs everything once on small files and fails only when a program
fails or a figure is missing; it never judges speed.
"""

import argparse
import ctypes
import os
import platform
import queue
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

import fleet
import links

MIB = 1024 * 1024
GIB = 1024 * MIB
client_timeout_s = 300  # per client run; shorter for --smoke, to end well within CTest's limit
STOP_READING_AFTER = MIB
TIME = "/usr/bin/time"  # GNU time, for the peak resident memory

FIGURES = [
    "throughput raw TCP",
    "throughput rescue-send",
    "ratio rescue-send / raw TCP",
    "throughput dialog",
    "ratio dialog / raw TCP",
    "peak RSS rescue-send, small file",
    "peak RSS rescue-send, large file",
    "peak RSS difference",
    "stop latency, median",
    "stop latency, max",
    "CPU of rescue-send per GiB",
    "fleet CPU per GiB, mid fleet",
    "fleet CPU per GiB, large fleet",
]


class BenchError(Exception):
    pass


def end_with_parent():
    """In a child before its exec: a peer left listening after the driver was
    killed would outlive every run."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


@dataclass
class Sizes:
    transfer: int
    rounds: int
    small: int
    large: int
    stop_runs: int
    # (MCUs, file size); the first is the one transfer the others are compared
    # with; mid and large name the two that have goals, with their bound.
    fleet: list = field(default_factory=list)
    fleet_mid: tuple = ()
    fleet_large: tuple = ()
    stuck_file: int = 256 * MIB


FULL = Sizes(transfer=256 * MIB, rounds=9, small=MIB, large=GIB, stop_runs=15,
             fleet=[(1, 256 * MIB), (10, 32 * MIB), (100, 8 * MIB), (500, 8 * MIB), (1000, MIB)],
             fleet_mid=(500, 8 * MIB, 2.0), fleet_large=(1000, MIB, 4.0))
SMOKE = Sizes(transfer=4 * MIB, rounds=1, small=MIB, large=4 * MIB, stop_runs=3,
              fleet=[(1, 4 * MIB), (10, MIB), (20, MIB // 4)],
              fleet_mid=(10, MIB, 2.0), fleet_large=(20, MIB // 4, 4.0))


@dataclass
class Programs:
    peer: str
    send: str
    raw_send: str
    stop_latency: str
    dialog_send: str  # may not exist: the dialog is optional in the build
    fleet_sink: str

    @staticmethod
    def in_build(build_dir):
        def path(*parts):
            return os.path.join(build_dir, *parts)

        return Programs(
            peer=path("tools", "rescue-peer", "rescue-peer"),
            send=path("tools", "rescue-send", "rescue-send"),
            raw_send=path("bench", "bench-raw-send"),
            stop_latency=path("bench", "bench-stop-latency"),
            dialog_send=path("bench", "bench-dialog-send"),
            fleet_sink=path("bench", "bench-fleet-sink"),
        )

    def check(self):
        for exe in (self.peer, self.send, self.raw_send, self.stop_latency, self.fleet_sink):
            if not os.access(exe, os.X_OK):
                raise BenchError(f"expected a built program at {exe}, found none "
                                 "(build the bench-programs target)")
        if not os.access(TIME, os.X_OK):
            raise BenchError(f"expected GNU time at {TIME} (Debian package time), found none")

    def has_dialog(self):
        return os.access(self.dialog_send, os.X_OK)


def fields(line):
    """The key=value fields of a peer line."""
    out = {}
    for word in line.split():
        key, sep, value = word.partition("=")
        if sep:
            out[key] = value
    return out


class Peer:
    """A rescue-peer on a free loopback port whose stdout lines are timestamped
    as they arrive."""

    def __init__(self, exe, args):
        self.args = args
        self.proc = subprocess.Popen(
            [exe, "--listen", "127.0.0.1:0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1, preexec_fn=end_with_parent)
        first = self.proc.stdout.readline()
        if not first.startswith("listening on "):
            self.proc.kill()
            raise BenchError(f"rescue-peer {' '.join(args)}: expected 'listening on ADDR:PORT', got "
                             f"{first.strip()!r}; stderr: {self.proc.stderr.read().strip()}")
        self.port = int(first.rsplit(":", 1)[1])
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read_out, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read_out(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))

    def _read_err(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\n"))

    def next_done(self):
        """The time and fields of the next "done" line."""
        timeout = client_timeout_s
        deadline = time.monotonic() + timeout
        while True:
            try:
                stamp, line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise BenchError(f"rescue-peer {' '.join(self.args)}: no 'done' line within {timeout} s; "
                                 f"stderr: {self.errors[-5:]}") from None
            if line.startswith("done "):
                return stamp, fields(line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            code = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise BenchError(f"rescue-peer {' '.join(self.args)} did not end on SIGTERM") from None
        if code != 0:
            raise BenchError(f"rescue-peer {' '.join(self.args)} exited with {code}; "
                             f"stderr: {self.errors[-5:]}")


@dataclass
class ClientRun:
    seconds: float  # first line to the peer's "done" line
    done: dict
    maxrss_kib: int
    cpu_user: float
    cpu_sys: float


def run_client(cmd, is_start, peer, env=None):
    """Runs one client to its end; the transfer time runs from its first line
    for which is_start() holds to the peer's next "done" line."""
    with tempfile.NamedTemporaryFile(mode="w+") as rss, tempfile.TemporaryFile(mode="w+") as err:
        # The peak memory comes from GNU time, not from this process's wait4: a
        # child's ru_maxrss also counts the memory it had before its exec, which
        # here would be a copy of this Python interpreter.
        proc = subprocess.Popen([TIME, "-f", "%M", "-o", rss.name, *cmd], stdout=subprocess.PIPE, stderr=err,
                                text=True, bufsize=1, env=env, start_new_session=True)
        watchdog = threading.Timer(client_timeout_s, lambda: os.killpg(proc.pid, signal.SIGKILL))
        watchdog.start()
        start = None
        output = []
        try:
            for line in proc.stdout:
                if start is None and is_start(line):
                    start = time.monotonic()
                output.append(line.rstrip("\n"))
            # wait4, not Popen.wait: it also gives the CPU time, the client's
            # included since GNU time waited for it.
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
        finally:
            watchdog.cancel()
            proc.stdout.close()
        err.seek(0)
        stderr = err.read().strip()
        rss.seek(0)
        maxrss = rss.read().strip().splitlines()
    name = os.path.basename(cmd[0])
    if proc.returncode != 0:
        raise BenchError(f"{name} exited with {proc.returncode}; stderr: {stderr}; "
                         f"stdout tail: {output[-3:]}")
    if start is None:
        raise BenchError(f"{name} never printed its start line; stdout: {output[-5:]}")
    if not maxrss or not maxrss[-1].isdigit():
        raise BenchError(f"{TIME} -f %M gave no peak memory for {name}: {maxrss}")
    stamp, done = peer.next_done()
    return ClientRun(seconds=stamp - start, done=done, maxrss_kib=int(maxrss[-1]),
                     cpu_user=usage.ru_utime, cpu_sys=usage.ru_stime)


def check_done(run, size, rescue):
    """The peer got the whole file (and, for a rescue, its end and a success)."""
    done = run.done
    if int(done.get("bytes", -1)) != size:
        raise BenchError(f"the peer received {done.get('bytes')} bytes, expected {size}: {done}")
    if rescue and (done.get("end") != "yes" or done.get("status") != "0"):
        raise BenchError(f"expected a whole rescue (end=yes status=0), the peer saw: {done}")


class Bench:
    def __init__(self, programs, sizes, folder, judge, plot=None, shaped_links=False):
        self.p = programs
        self.shaped_links = shaped_links
        self.plot_path = plot
        self.sizes = sizes
        self.folder = folder
        self.judge = judge
        self.printed = []
        self.dialog_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    # --- files -----------------------------------------------------------------

    def make_file(self, name, size, sparse):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            if sparse:
                f.truncate(size)
            else:
                # Incompressible-looking bytes, written once and then in the page cache.
                block = random.Random(7).randbytes(MIB)
                for _ in range(size // MIB):
                    f.write(block)
                f.write(block[: size % MIB])
        return path

    # --- output ----------------------------------------------------------------

    def figure(self, name, value, goal="-", ok=None, note=""):
        """One line: the figure, its value, its goal and whether it was met."""
        self.printed.append(name)
        if ok is not None:
            goal += ": " + (("met" if ok else "MISSED") if self.judge else "not judged")
        print(f"{name:<34} {value:<11} {goal:<22} {note}".rstrip(), flush=True)

    # --- the figures -------------------------------------------------------------

    def send_cmd(self, path, port):
        return [self.p.send, "--quiet", "--json", "--no-reboot", "--port", str(port), path, "127.0.0.1"]

    def rescue_send(self, path, peer):
        run = run_client(self.send_cmd(path, peer.port), lambda l: '"event":"connected"' in l, peer)
        check_done(run, os.path.getsize(path), rescue=True)
        return run

    def raw_send(self, path, peer):
        run = run_client([self.p.raw_send, path, str(peer.port)], lambda l: l.startswith("connected"), peer)
        check_done(run, os.path.getsize(path), rescue=False)
        return run

    def dialog_send(self, path, peer):
        run = run_client([self.p.dialog_send, path, str(peer.port)], lambda l: l.startswith("sending"), peer,
                         env=self.dialog_env)
        check_done(run, os.path.getsize(path), rescue=True)
        return run

    def throughput(self, rescue_peer, raw_peer, path):
        size = os.path.getsize(path)
        paths = {"raw": self.raw_send, "send": self.rescue_send}
        if self.p.has_dialog():
            paths["dialog"] = self.dialog_send
        peers = {"raw": raw_peer, "send": rescue_peer, "dialog": rescue_peer}
        if self.sizes.rounds > 1:  # a first round to settle caches and clocks, not counted
            for key, send in paths.items():
                send(path, peers[key])
        rates = {key: [] for key in paths}
        send_runs = []
        # Interleaved, so that whatever else loads the machine weighs on all alike.
        for _ in range(self.sizes.rounds):
            for key, send in paths.items():
                run = send(path, peers[key])
                rates[key].append(size / run.seconds / 1e6)
                if key == "send":
                    send_runs.append(run)

        def median(key, name, note):
            values = rates[key]
            med = statistics.median(values)
            if len(values) > 1:
                note += f"; median of {len(values)}, {min(values):.0f}..{max(values):.0f}"
            self.figure(name, f"{med:.0f} MB/s", note=note)
            return med

        what = f"{size // MIB} MiB file"
        raw = median("raw", "throughput raw TCP", what + " in 64 KiB writes, rescue-peer --raw-discard")
        send = median("send", "throughput rescue-send", what + " to rescue-peer --discard")
        self.figure("ratio rescue-send / raw TCP", f"{send / raw:.3f}", ">= 0.70", send / raw >= 0.7)
        if "dialog" in rates:
            dialog = median("dialog", "throughput dialog", what + " to rescue-peer --discard, offscreen")
            self.figure("ratio dialog / raw TCP", f"{dialog / raw:.3f}", ">= 0.70", dialog / raw >= 0.7)
        else:
            why = "not built: needs the dialog library and the tests"
            self.figure("throughput dialog", "-", note=why)
            self.figure("ratio dialog / raw TCP", "-", ">= 0.70", note=why)
        return send_runs

    def memory(self, rescue_peer):
        small = self.make_file("small.bin", self.sizes.small, sparse=True)
        large = self.make_file("large.bin", self.sizes.large, sparse=True)
        small_run = self.rescue_send(small, rescue_peer)
        large_run = self.rescue_send(large, rescue_peer)
        os.remove(small)
        os.remove(large)
        diff = large_run.maxrss_kib - small_run.maxrss_kib
        self.figure("peak RSS rescue-send, small file", f"{small_run.maxrss_kib} KiB",
                    note=f"{self.sizes.small // MIB} MiB file")
        self.figure("peak RSS rescue-send, large file", f"{large_run.maxrss_kib} KiB",
                    note=f"{self.sizes.large // MIB} MiB file")
        self.figure("peak RSS difference", f"{diff} KiB", "< 1024 KiB", diff < 1024)

    def cpu(self, send_runs, size):
        """From the counted throughput runs: a file in the page cache, as a
        packet file just copied or sent before is."""
        user = sum(run.cpu_user for run in send_runs)
        system = sum(run.cpu_sys for run in send_runs)
        gib = len(send_runs) * size / GIB
        self.figure("CPU of rescue-send per GiB", f"{(user + system) / gib:.2f} s",
                    note=f"user {user:.2f} s + sys {system:.2f} s for {len(send_runs)} x {size // MIB} MiB")

    def stop_latency(self):
        stuck = self.make_file("stuck.bin", self.sizes.stuck_file, sparse=True)
        peer = Peer(self.p.peer, ["--discard", "--stop-reading-after", str(STOP_READING_AFTER)])
        try:
            proc = subprocess.run([self.p.stop_latency, stuck, str(peer.port), str(self.sizes.stop_runs)],
                                  capture_output=True, text=True, timeout=client_timeout_s)
        except subprocess.TimeoutExpired:
            raise BenchError(f"bench-stop-latency did not end within {client_timeout_s} s") from None
        finally:
            peer.stop()
            os.remove(stuck)
        if proc.returncode != 0:
            raise BenchError(f"bench-stop-latency exited with {proc.returncode}: {proc.stderr.strip()}")
        summary = [l for l in proc.stdout.splitlines() if l.startswith("stop latency ")]
        if not summary:
            raise BenchError(f"bench-stop-latency printed no summary: {proc.stdout.strip()}")
        f = fields(summary[0])
        note = f"Close to the sender's end, peer stopped reading; {f['runs']} runs"
        for name, key in (("stop latency, median", "median_ms"), ("stop latency, max", "max_ms")):
            value = float(f[key])
            self.figure(name, f"{value:.3f} ms", "<= 10 ms", value <= 10, note)

    def fleet(self):
        """One rescue-send to many MCUs at once; CPU per GiB against one transfer."""
        programs = {"sink": self.p.fleet_sink, "send": self.p.send}
        runs = []
        try:
            for count, size in self.sizes.fleet:
                runs.append(fleet.run_case(programs, self.folder, count, size, timeout=client_timeout_s))
        except fleet.FleetError as e:
            raise BenchError(str(e)) from None
        base = runs[0]
        for name, (count, size, bound) in (("fleet CPU per GiB, mid fleet", self.sizes.fleet_mid),
                                           ("fleet CPU per GiB, large fleet", self.sizes.fleet_large)):
            run = next(r for r in runs if (r.count, r.size) == (count, size))
            ratio = run.cpu_per_gib / base.cpu_per_gib
            self.figure(name, f"{ratio:.2f} x", f"<= {bound:g} x", ratio <= bound,
                        f"{run.label()}: {run.cpu_per_gib:.2f} s against {base.cpu_per_gib:.2f} s for {base.label()}")
        print(flush=True)
        for line in fleet.table(runs, base):
            print(line, flush=True)
        if self.plot_path:
            title = f"{machine_line()[2:]}"
            if fleet.plot({"rescue-send": runs}, self.plot_path, title):
                print(f"plot: {self.plot_path}", flush=True)
            else:
                print("plot: not written, python3-matplotlib is not installed", flush=True)

    def links(self):
        """rescue-send and the dialog against raw TCP through shaped links."""
        print(flush=True)
        programs = {"sink": self.p.fleet_sink, "send": self.p.send, "raw": self.p.raw_send,
                    "dialog": self.p.dialog_send}
        try:
            links.measure(programs, self.folder, rounds=links.ROUNDS, figure=self.figure)
        except (links.LinkError, fleet.FleetError) as e:
            raise BenchError(f"emulated links: {e}") from None

    def run(self):
        print(machine_line(), flush=True)
        print(f"{'figure':<34} {'value':<11} {'goal':<22} note", flush=True)
        data = self.make_file("packet.bin", self.sizes.transfer, sparse=False)
        rescue_peer = Peer(self.p.peer, ["--discard"])
        raw_peer = None
        try:
            raw_peer = Peer(self.p.peer, ["--raw-discard"])
            send_runs = self.throughput(rescue_peer, raw_peer, data)
            self.cpu(send_runs, os.path.getsize(data))
            os.remove(data)
            self.memory(rescue_peer)
        finally:
            for peer in (rescue_peer, raw_peer):
                if peer:
                    peer.stop()
        self.stop_latency()
        self.fleet()
        if self.shaped_links:
            self.links()
        missing = [name for name in FIGURES if name not in self.printed]
        if missing:
            raise BenchError(f"figures not printed: {', '.join(missing)}")


def machine_line():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    stamp = time.strftime("%Y-%m-%d %H:%M %Z")
    return (f"# {stamp}; {os.cpu_count()} CPUs ({model}); {platform.system()} {platform.release()}; "
            f"load average {load}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="the CMake build folder holding the programs")
    parser.add_argument("--smoke", action="store_true",
                        help="small files, one round: checks, never judges speed")
    parser.add_argument("--tmp-dir", default=None, help="where the test files go (default: the system's)")
    parser.add_argument("--plot", default=None,
                        help="write the fleet's CPU per GiB against the number of MCUs as a PNG here")
    args = parser.parse_args()
    global client_timeout_s
    if args.smoke:
        client_timeout_s = 60

    programs = Programs.in_build(args.build_dir)
    folder = tempfile.mkdtemp(prefix="rescue-bench-", dir=args.tmp_dir)
    try:
        programs.check()
        Bench(programs, SMOKE if args.smoke else FULL, folder, judge=not args.smoke, plot=args.plot,
              shaped_links=not args.smoke).run()
    except BenchError as e:
        print(f"run-bench: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
