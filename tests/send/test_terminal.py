"""rescue-send on a terminal, as a technician runs it against a fleet of
simulated MCUs on loopback: the reboot question, Ctrl-C at it, the board after
the window is resized and on a narrow window. The tool runs on a
pseudo-terminal (tests/support/terminal.py); the test reads the screen a
person would see.

    test_terminal.py --send PROGRAM --peer PROGRAM
"""

import argparse
import os
import re
import select
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import Screen, resize_to, run_scripted_on_terminal, type_keys  # noqa: E402

FLEET = ["127.0.0.1", "127.0.1.1", "127.0.1.2"]
TOTALS = re.compile(r"^(rescued|ok) \d+")


class Peer:
    """rescue-peer listening on every address of FLEET at one free port; its
    output is read as it comes, so that a chatty peer never blocks on it."""

    def __init__(self, program, args, expected):
        listen = []
        for address in FLEET:
            listen += ["--listen", f"{address}:0"]
        self.expected = expected
        self.process = subprocess.Popen([program] + listen + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.text = ""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self._wait(lambda text: text.count("listening on") == len(FLEET), 30):
            self.process.kill()
            sys.exit(f"rescue-peer did not start: {self.output()!r}")
        text = self.output()
        self.port = int(text.split("listening on", 1)[1].split()[0].rsplit(":", 1)[1])
        self.start = len(text)

    def _read(self):
        for chunk in iter(lambda: os.read(self.process.stdout.fileno(), 65536), b""):
            with self.lock:
                self.text += chunk.decode("utf-8", "replace")

    def _wait(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition(self.output()) and time.monotonic() < deadline:
            time.sleep(0.02)
        return condition(self.output())

    def output(self):
        with self.lock:
            return self.text

    def since_start(self):
        """What the peer printed after it listened."""
        return self.output()[self.start:]

    def done_lines(self):
        self._wait(lambda text: text.count("done ") >= self.expected, 10)
        return [line for line in self.output().splitlines() if line.startswith("done ")]

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.reader.join()


def drawn_lines(raw):
    """Every line the board drew, in order: each is written whole, after a
    return and an erase of the line."""
    # The terminal writes each line end as a return and a line feed.
    return [m.decode("utf-8", "replace").rstrip("\r") for m in re.findall(rb"\r\x1b\[2K([^\n]*)\n", raw)]


def screen_of(raw, columns, rows, offsets=(), resizes=()):
    """The screen after raw, resized at each offset as the run was."""
    screen = Screen(columns, rows)
    text_at = 0
    for offset, (new_columns, new_rows) in zip(offsets, resizes):
        screen.feed(raw[text_at:offset].decode("utf-8", "replace"))
        screen.resize(new_columns, new_rows)
        text_at = offset
    screen.feed(raw[text_at:].decode("utf-8", "replace"))
    return screen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    parser.add_argument("--peer", required=True)
    args = parser.parse_args()
    failures = []

    def expect(condition, what, screen=None):
        if not condition:
            failures.append(what + (f"\n--- screen ---\n{screen.text()}\n--------------" if screen else ""))

    with tempfile.TemporaryDirectory(prefix="rescue-terminal-") as scratch:
        packet = os.path.join(scratch, "system.hvp")
        with open(packet, "wb") as f:
            f.write(bytes(i * 7 & 0xFF for i in range(1 << 16)) * 4)

        # A fleet with neither reboot option: one question for all of them,
        # before the first connection, so that no transfer waits for it.
        peer = Peer(args.peer, ["--trace"], len(FLEET))
        before_answer = []

        def answer_yes(master):
            before_answer.append(peer.since_start())
            type_keys(b"y\n")(master)

        try:
            status, raw, _ = run_scripted_on_terminal(
                [args.send, "--port", str(peer.port), packet] + FLEET, columns=100, rows=30,
                steps=[("[y/N]", answer_yes, 0.3)])
            done = peer.done_lines()
        finally:
            peer.stop()
        screen = screen_of(raw, 100, 30)
        text = screen.text()
        expect(status == 0, f"fleet question: exit status {status}, not 0", screen)
        expect(text.count("reboot each of the 3 MCUs once it is rescued? [y/N]") == 1,
               "fleet question: not asked exactly once", screen)
        expect("Reboot system now?" not in text, "fleet question: asked again at a verdict", screen)
        expect(before_answer == [""], f"fleet question: the MCUs heard from the tool before the answer: "
               f"{before_answer!r}")
        expect(len(done) == 3 and all(" reboot=yes " in line for line in done),
               f"fleet question: not every MCU rebooted: {done!r}")

        # One MCU is asked at its verdict, as ever; Ctrl-C there leaves it
        # rescued, and the run's status is the address's: the signal ended nothing.
        peer = Peer(args.peer, [], 1)
        try:
            status, raw, _ = run_scripted_on_terminal(
                [args.send, "--port", str(peer.port), packet, FLEET[0]], columns=100, rows=30,
                steps=[("Reboot system now?", type_keys(b"\x03"), 0.2)])
            done = peer.done_lines()
        finally:
            peer.stop()
        screen = screen_of(raw, 100, 30)
        expect(status == 0, f"Ctrl-C at the question: exit status {status}, not 0", screen)
        expect(any("the signal came after" in line for line in screen.lines()),
               "Ctrl-C at the question: the totals do not say the signal came afterwards", screen)
        expect(f"{FLEET[0]}: rescued" in screen.lines(), "Ctrl-C at the question: not reported rescued", screen)
        expect(len(done) == 1 and " reboot=no " in done[0] and " status=0 " in done[0],
               f"Ctrl-C at the question: {done!r}")

        # The board follows the window: narrowed while it runs, it is drawn
        # again to the new width, once, without the old lines' remains.
        peer = Peer(args.peer, ["--verdict-delay", "1200"], len(FLEET))
        try:
            status, raw, offsets = run_scripted_on_terminal(
                [args.send, "--port", str(peer.port), "--no-reboot", packet] + FLEET, columns=120, rows=30,
                steps=[("waiting for the verdict", resize_to(50, 30), 0.3)])
        finally:
            peer.stop()
        screen = screen_of(raw, 120, 30, offsets, [(50, 30)])
        lines = screen.lines()
        expect(status == 0, f"resize: exit status {status}, not 0", screen)
        expect(len(offsets) == 1, "resize: the board never waited for a verdict", screen)
        # Every board line drawn after the resize fits the new width.
        after = drawn_lines(raw[offsets[0]:]) if offsets else []
        expect(after and all(len(line) <= 49 for line in after),
               f"resize: a line drawn after the resize is wider than 49 columns: {after!r}", screen)
        # One totals line, and nothing left of the wider lines that the
        # window's reflow wrapped.
        expect(sum(1 for line in lines if TOTALS.match(line)) == 1, "resize: not exactly one totals line", screen)
        expect(sum(1 for line in lines if "KiB" in line) == 1, "resize: remains of the old board are left", screen)
        expect(not screen.unknown, f"resize: unknown control sequences {screen.unknown!r}", screen)

        # On 60 columns the state shortens first, never the address, and the
        # totals keep their rate and time left. An address where nothing
        # listens fails at once: its line scrolls above the board then.
        peer = Peer(args.peer, ["--verdict-delay", "600"], len(FLEET))
        refused = "127.0.1.9"
        try:
            status, raw, _ = run_scripted_on_terminal(
                [args.send, "--port", str(peer.port), "--no-reboot", packet] + FLEET + [refused], columns=60,
                rows=30)
        finally:
            peer.stop()
        screen = screen_of(raw, 60, 30)
        drawn = drawn_lines(raw)
        totals = [line for line in drawn if TOTALS.match(line) and "/s" in line]
        board = [line for line in drawn if any(line.startswith(a + " ") for a in FLEET)]
        expect(status == 4, f"narrow: exit status {status}, not 4", screen)
        lines = screen.lines()
        failed = [i for i, line in enumerate(lines) if line.startswith(f"{refused}: ")]
        last_totals = max((i for i, line in enumerate(lines) if TOTALS.match(line)), default=-1)
        expect(len(failed) == 2 and failed[0] < last_totals < failed[1],
               "narrow: the failure did not scroll above the board as it came, then in the summary", screen)
        expect(all(len(line) <= 59 for line in drawn), f"narrow: a line is wider than 59 columns: {drawn!r}")
        expect(totals and all(re.search(r"/s  \d+:\d\d left$", line) for line in totals),
               f"narrow: the totals lost their rate or time left: {totals!r}")
        expect(board and all(re.match(r"^\S+ +(\d+%( |$)|waiting for a channel$|connecting$)", line)
                             for line in board),
               f"narrow: a board line lost its address or its percent: {board!r}")
        expect(any(line.endswith("waiting for the verdict") for line in board),
               f"narrow: no line said it waits for the verdict: {board!r}")
        expect(not any(re.search(r"waiting for th$|verdic$", line) for line in drawn),
               f"narrow: a state was cut in the middle of a word: {drawn!r}")

    for failure in failures:
        print(failure)
    print(f"{'FAILED' if failures else 'passed'}: rescue-send's terminal rows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
