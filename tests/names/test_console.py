"""rescue-send on a terminal, as a technician runs it: the console branch of
its output. Under wine the program gets a Windows console when its standard
streams are a terminal, and that console draws on this one; the test reads the
screen a person would see, in whatever code page the locale (LC_ALL) gives
wine. A path from several scripts must read as itself (the console is given
UTF-16, whatever its code page), the live board's control sequences must move
the cursor rather than show as text, and the summary and exit status must be
the tool's. The redirected branch (UTF-8 on a pipe) is tried by test_names.

    test_console.py --send PROGRAM --peer PROGRAM [--runner WINE-RUN] [--drive Z:]
"""

import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import Screen, run_on_terminal  # noqa: E402

COLUMNS, ROWS = 220, 40
FOLDER = "Jos\u00e9 \u0141ukasz \u8868 \u0416\u0443\u043a"


def start_peer(command):
    """The simulated MCU on a free port; returns (process, port)."""
    peer = subprocess.Popen(command + ["--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    line = b""
    deadline = time.monotonic() + 120
    while b"\n" not in line and time.monotonic() < deadline:
        ready, _, _ = select.select([peer.stdout], [], [], 1)
        if ready:
            chunk = os.read(peer.stdout.fileno(), 4096)
            if not chunk:
                break
            line += chunk
    text = line.decode("utf-8", "replace")
    if "listening on" not in text:
        peer.kill()
        sys.exit(f"rescue-peer did not start: {text!r}")
    return peer, int(text.split("listening on", 1)[1].split()[0].rsplit(":", 1)[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--drive", default="")
    args = parser.parse_args()
    runner = [args.runner] if args.runner else []

    def as_program_sees(path):
        return args.drive + path.replace("/", "\\") if args.drive else path

    failures = []

    def expect(condition, what, screen):
        if not condition:
            failures.append(f"{what}\n--- screen ---\n{screen.text()}\n--------------")

    env = dict(os.environ)
    with tempfile.TemporaryDirectory(prefix="rescue-console-") as scratch:
        folder = os.path.join(scratch, FOLDER)
        os.makedirs(folder)
        packet = os.path.join(folder, "\u8868 rescue.hvp")
        with open(packet, "wb") as f:
            f.write(bytes(i * 7 & 0xFF for i in range(1 << 20)) * 4)
        missing = as_program_sees(os.path.join(folder, "\u0416 missing.hvp"))

        # A file that is not there: the summary names the path as it is.
        status, raw = run_on_terminal(runner + [args.send, "--port", "7", missing, "127.0.0.1"],
                                      env=env, columns=COLUMNS, rows=ROWS)
        screen = Screen(COLUMNS, ROWS)
        screen.feed(raw.decode("utf-8", "replace"))
        expect(status == 6, f"exit status {status}, not 6", screen)
        expect(any(line.startswith(f"127.0.0.1: Cannot open the file {missing} (") for line in screen.lines()),
               "no summary line naming the path as it is", screen)
        expect("\ufffd" not in screen.text(), "a character came out as U+FFFD", screen)

        # A transfer with the live board, to the simulated MCU.
        peer, port = start_peer(runner + [args.peer])
        try:
            status, raw = run_on_terminal(
                runner + [args.send, "--port", str(port), "--no-reboot", as_program_sees(packet), "127.0.0.1"],
                env=env, columns=COLUMNS, rows=ROWS)
        finally:
            peer.kill()
            peer.wait()
        screen = Screen(COLUMNS, ROWS)
        screen.feed(raw.decode("utf-8", "replace"))
        expect(status == 0, f"exit status {status}, not 0", screen)
        expect("127.0.0.1: rescued" in screen.lines(), "no summary line '127.0.0.1: rescued'", screen)
        # A console that showed the sequences as text would leave "[2K" or "[J" behind.
        expect(not any("[2K" in line or "[J" in line or "\x1b" in line for line in screen.lines()),
               "control sequences shown as text", screen)
        expect("\ufffd" not in screen.text(), "a character came out as U+FFFD", screen)

    for failure in failures:
        print(failure)
    print(f"{'FAILED' if failures else 'passed'}: rescue-send on a terminal "
          f"(LC_ALL={os.environ.get('LC_ALL', '')})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
