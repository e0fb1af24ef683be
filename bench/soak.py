#!/usr/bin/env python3
"""Soak: many transfers through rescue-send and rescue-peer, with random fault
modes, watching for anything that grows.

One rescue-peer process per fault mode runs for the whole soak, each listening
on its own loopback addresses at one shared port, so that the address a
transfer goes to decides how its MCU behaves. The transfers run in rounds: each
round is one rescue-send process given a shuffled list of addresses on standard
input (--addresses -) and --parallel, so that it is long-lived and runs many
transfers one after another.

Checked:
  - every transfer ends as its MCU's fault mode says (exit code per address,
    from rescue-send's JSON events), and every MCU saw its connection end;
  - rescue-send: sampled from /proc while each round runs; its descriptors and
    threads stay within what the running transfers hold, and its resident
    memory does not grow from the first samples of a round to the last;
  - rescue-peer: sampled after each round, once every connection has ended; its
    descriptors and threads return to the same numbers every round, and its
    resident memory does not grow after the first round.

The documented run (docs/benchmarks.md) is `make soak` (10 000 transfers); the
test suite runs a short one (--transfers 300).
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

KIB = 1024
MIB = 1024 * KIB

# name, rescue-peer arguments, the exit code rescue-send must give the address
FAULT_MODES = [
    ("rescued", [], 0),
    ("rescued, replies dripped", ["--drip"], 0),
    ("rescued, replies joined", ["--join"], 0),
    ("invalid packet file", ["--status", "2"], 2),
    ("another status", ["--status", "7"], 3),
    ("closed mid-transfer", ["--close-after", "3000"], 4),
    ("reset mid-transfer", ["--reset-after", "3000"], 4),
    ("half-closed, no verdict", ["--half-close"], 4),
    ("no grant", ["--no-grant"], 5),
    ("verdict for another channel", ["--result-channel", "9"], 5),
]
SHORT_TIMEOUT = "0.3"  # for the modes that end in a timeout


def proc_sample(pid):
    """Descriptors, threads and resident KiB of a live process."""
    try:
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        threads = rss = 0
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("Threads:"):
                    threads = int(line.split()[1])
                elif line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        return {"fds": fds, "threads": threads, "rss_kib": rss}
    except (FileNotFoundError, ProcessLookupError):
        return None


class Peer:
    """One rescue-peer process: one fault mode on its own loopback addresses."""

    def __init__(self, binary, index, mode, n_addresses, port):
        self.name, args, self.expected_exit = mode
        # 127.<20+index>.x.y: a block of addresses of its own per fault mode.
        self.addresses = [f"127.{20 + index}.{n // 250}.{n % 250 + 1}" for n in range(n_addresses)]
        # With port 0 the first address picks a free port and the others share it.
        listen = []
        for address in self.addresses:
            listen += ["--listen", f"{address}:{port}"]
        self.done = 0
        self.lines_lock = threading.Lock()
        self.listening = threading.Event()
        self.port = None
        self.process = subprocess.Popen([binary, "--discard", *listen, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        if not self.listening.wait(30):
            raise SystemExit(f"rescue-peer ({self.name}) did not start listening")

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("listening on") and self.port is None:
                self.port = int(line.rsplit(":", 1)[1])
                self.listening.set()
            elif line.startswith("done "):
                with self.lines_lock:
                    self.done += 1

    def done_count(self):
        with self.lines_lock:
            return self.done

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def run_round(args, peers, port, packet, n_transfers, rng, round_no, failures):
    # A random fault mode for each transfer, each address once per round.
    free = {id(p): list(p.addresses) for p in peers}
    plan = []
    for _ in range(n_transfers):
        candidates = [p for p in peers if free[id(p)]]
        peer = rng.choice(candidates)
        plan.append((free[id(peer)].pop(rng.randrange(len(free[id(peer)]))), peer))
    expected = {address: peer.expected_exit for address, peer in plan}
    done_before = {id(p): p.done_count() for p in peers}

    command = [args.send, "--json", "--no-reboot", "--parallel", str(args.parallel), "--port", str(port),
               "--grant-timeout", SHORT_TIMEOUT, "--verdict-timeout", SHORT_TIMEOUT, "--idle-timeout", "5",
               packet, "--addresses", "-"]
    send = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    stderr_text = []
    threading.Thread(target=lambda: stderr_text.append(send.stderr.read()), daemon=True).start()
    first = proc_sample(send.pid)
    send.stdin.write("".join(f"{address}\n" for address, _ in plan))
    send.stdin.close()

    ended = {}
    samples = []
    sample_every = max(1, n_transfers // 10)
    for line in send.stdout:
        event = json.loads(line)
        address = event["address"]
        if event["event"] == "error":
            ended[address] = event["code"]
        elif event["event"] == "result" and event["status"] == 0:
            ended[address] = 0
        else:
            continue
        if len(ended) % sample_every == 0 and len(ended) < n_transfers:
            sample = proc_sample(send.pid)
            if sample:
                samples.append(sample)
    code = send.wait()

    wrong = [f"{a}: exit {ended.get(a)}, expected {e}" for a, e in expected.items() if ended.get(a) != e]
    if wrong:
        failures.append(f"round {round_no}: {len(wrong)} transfers ended wrongly, e.g. {wrong[:3]}")
    first_failure = next((expected[a] for a, _ in plan if expected[a] != 0), 0)
    if code != first_failure:
        failures.append(f"round {round_no}: rescue-send exited {code}, expected {first_failure}")

    # Every MCU sees each of its connections end; then the peers are sampled at rest.
    counts = {id(p): sum(1 for _, q in plan if q is p) for p in peers}
    deadline = time.monotonic() + 30
    while any(p.done_count() - done_before[id(p)] < counts[id(p)] for p in peers):
        if time.monotonic() > deadline:
            failures.append(f"round {round_no}: the simulated MCUs did not see every connection end")
            break
        time.sleep(0.05)

    # Within the round: what the running transfers hold, and no growth of memory.
    if first and samples:
        # One socket per running transfer; every transfer reads the run's one open image.
        fd_bound = first["fds"] + args.parallel + 16
        thread_bound = first["threads"] + args.parallel + 8
        for s in samples:
            if s["fds"] > fd_bound:
                failures.append(f"round {round_no}: rescue-send had {s['fds']} descriptors open (bound "
                                f"{fd_bound})")
            if s["threads"] > thread_bound:
                failures.append(f"round {round_no}: rescue-send ran {s['threads']} threads (bound "
                                f"{thread_bound})")
        early = max(s["rss_kib"] for s in samples[: max(1, len(samples) // 3)])
        late = max(s["rss_kib"] for s in samples[-max(1, len(samples) // 3):])
        if late > early + args.rss_slack_kib:
            failures.append(f"round {round_no}: rescue-send's memory grew from {early} KiB to {late} KiB")
    return samples, code, time.monotonic()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build/default")
    parser.add_argument("--transfers", type=int, default=10000)
    parser.add_argument("--round", type=int, default=500, help="transfers per rescue-send process")
    parser.add_argument("--parallel", type=int, default=32)
    parser.add_argument("--file-size", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--rss-slack-kib", type=int, default=4096,
                        help="growth of resident memory tolerated (allocator noise)")
    args = parser.parse_args()
    args.send = os.path.join(args.build_dir, "tools/rescue-send/rescue-send")
    args.peer = os.path.join(args.build_dir, "tools/rescue-peer/rescue-peer")
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"soak: {args.transfers} transfers, {args.round} per rescue-send, --parallel {args.parallel}, "
          f"{args.file_size} bytes each, {len(FAULT_MODES)} fault modes, seed {seed}", flush=True)

    round_size = min(args.round, args.transfers)
    # Enough addresses per mode that a random round never runs short by much.
    per_mode = min(round_size, round_size * 2 // len(FAULT_MODES) + 10)
    peers = []
    failures = []
    with tempfile.TemporaryDirectory(prefix="rescue-soak-") as folder:
        packet = os.path.join(folder, "system.hvp")
        with open(packet, "wb") as f:
            f.write(random.Random(1).randbytes(args.file_size))
        try:
            port = 0
            for i, mode in enumerate(FAULT_MODES):
                peers.append(Peer(args.peer, i, mode, per_mode, port))
                port = peers[0].port
            started = time.monotonic()
            peer_samples = []
            done = 0
            round_no = 0
            while done < args.transfers:
                round_no += 1
                n = min(round_size, args.transfers - done)
                samples, code, _ = run_round(args, peers, port, packet, n, rng, round_no, failures)
                done += n
                peer_samples.append([proc_sample(p.process.pid) for p in peers])
                s = samples[-1] if samples else None
                print(f"round {round_no}: {done} transfers, {time.monotonic() - started:.1f} s; rescue-send "
                      + (f"{s['fds']} fds, {s['threads']} threads, {s['rss_kib']} KiB" if s else "not sampled")
                      + f"; rescue-peer (first) {peer_samples[-1][0]}", flush=True)

            # The MCUs at rest: the same descriptors and threads after every
            # round, and memory no higher than after the first.
            for i, peer in enumerate(peers):
                series = [round_samples[i] for round_samples in peer_samples]
                if any(s is None for s in series):
                    failures.append(f"rescue-peer ({peer.name}) ended during the soak")
                    continue
                for key in ("fds", "threads"):
                    values = sorted({s[key] for s in series})
                    if len(values) > 1:
                        failures.append(f"rescue-peer ({peer.name}): {key} changed between rounds: {values}")
                rss = [s["rss_kib"] for s in series]
                if rss[-1] > rss[0] + args.rss_slack_kib:
                    failures.append(f"rescue-peer ({peer.name}): memory grew from {rss[0]} KiB to {rss[-1]} KiB")
            elapsed = time.monotonic() - started
        finally:
            for peer in peers:
                peer.stop()

    print(f"soak: {done} transfers in {elapsed:.1f} s ({done / elapsed:.0f} per second), "
          f"{len(failures)} problems", flush=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
