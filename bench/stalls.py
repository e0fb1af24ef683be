#!/usr/bin/env python3
"""When rescue-send ends MCUs that stop reading, and what it records of them.

Each case starts simulated MCUs (rescue-peer) on loopback addresses, some of
which stop reading after a given count, runs one rescue-send --json over all
of them and prints, per reason, how many addresses ended so and when the last
of them ended, with the bytes the record gives for a stalled one beside what
its MCU read. Run it inside a network namespace of its own (the addresses are
127.0.9.x at one port):

  bench/stalls.py build/default                      # every case
  bench/stalls.py --peer-build build/default OTHER_BUILD_DIR   # an older rescue-send
"""

import argparse
import json
import os
import subprocess
import sys
import time

MIB = 1024 * 1024

# name: (file size, healthy MCUs, stalled MCUs, stop after, the stalled MCUs'
# receive buffer (0: the system's own, several MiB on loopback), rescue-send
# options)
CASES = {
    "eight-mib": (8 * MIB, 0, 1, 6291456, 0, ["--idle-timeout", "3", "--verdict-timeout", "20"]),
    "two-mib-taken": (8 * MIB, 0, 1, 2097152, 0, ["--idle-timeout", "3", "--verdict-timeout", "20"]),
    "fleet": (8 * MIB, 15, 5, 6291456, 0, ["--idle-timeout", "5", "--verdict-timeout", "60"]),
    # An MCU's memory is small: its TCP cannot hold the rest of the file.
    "fleet-small-buffers": (8 * MIB, 15, 5, 6291456, 65536, ["--idle-timeout", "5", "--verdict-timeout", "60"]),
}
PORT = 7777


def address(i):
    return "127.0.9.%d" % (1 + i)


def run_case(build, peer_build, name):
    size, healthy, stalled, stop_after, buffer, options = CASES[name]
    image = "/tmp/rescue-stalls-%d.hvp" % os.getpid()
    with open(image, "wb") as f:
        f.write(os.urandom(size))
    peers = []
    try:
        for i in range(healthy + stalled):
            args = [os.path.join(peer_build, "tools/rescue-peer/rescue-peer"), "--listen",
                    "%s:%d" % (address(i), PORT)]
            if i >= healthy:
                args += ["--stop-reading-after", str(stop_after)]
                if buffer:
                    args += ["--receive-buffer", str(buffer)]
            peer = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            peer.stdout.readline()  # listening on ...
            peers.append(peer)
        started = time.monotonic()
        send = subprocess.run(
            [os.path.join(build, "tools/rescue-send/rescue-send"), "--json", "--no-reboot", "--port", str(PORT)]
            + options + [image] + [address(i) for i in range(healthy + stalled)],
            capture_output=True, text=True)
        wall = time.monotonic() - started
    finally:
        for peer in peers:
            peer.terminate()
            peer.wait()
        os.unlink(image)
    ends = [json.loads(line) for line in send.stdout.splitlines() if '"event":"end"' in line]
    by_reason = {}
    for end in ends:
        by_reason.setdefault(end["reason"], []).append(end)
    print("%s (%s): exit %d, %.1f s" % (name, build, send.returncode, wall))
    for reason, group in sorted(by_reason.items()):
        last = max(e["duration_ms"] for e in group) / 1000.0
        line = "  %-16s %3d, the last after %.1f s" % (reason, len(group), last)
        if reason != "rescued":
            e = group[0]
            line += "; bytes %s (handed %s, acked %s; its MCU read %d)" % (
                e.get("bytes"), e.get("handed", "-"), e.get("acked", "-"), stop_after)
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--peer-build", help="take rescue-peer from this build (one that has --receive-buffer)")
    parser.add_argument("cases", nargs="*", default=list(CASES))
    args = parser.parse_args()
    for name in args.cases:
        if name not in CASES:
            sys.exit("stalls.py: no case %s (%s)" % (name, ", ".join(CASES)))
        run_case(args.build, args.peer_build or args.build, name)


if __name__ == "__main__":
    main()
