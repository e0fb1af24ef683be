"""A program on a pseudo-terminal, as a person's terminal runs it, and the
screen it leaves.

run_on_terminal() starts a command with a pseudo-terminal of a given size as
its standard input, output and error (and controlling terminal), feeds it
input, and collects every byte it writes until it ends. Screen replays those
bytes the way a terminal shows them: the control sequences that move the
cursor and erase (what rescue-send's board and wine's console write) are
carried out, the rest is ignored, so a test reads the text a person would see
rather than the bytes that drew it. wine gives a Windows program a console
when its standard streams are a terminal, and that console draws on this one:
the same harness serves both builds.

    status, raw = run_on_terminal(["rescue-send", ...], columns=100, rows=30)
    screen = Screen(100, 30)
    screen.feed(raw.decode("utf-8", "replace"))
    assert "127.0.0.1: rescued" in screen.lines()

Run as a program it shows what a command leaves on the screen:
    python3 tests/support/terminal.py -- rescue-send --help
"""

import argparse
import errno
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unicodedata


def run_on_terminal(argv, env=None, columns=100, rows=30, input_bytes=b"", timeout=120, cwd=None):
    """Runs argv on a new pseudo-terminal; returns (exit status, bytes written).

    The exit status is negative (minus the signal) when the program was
    killed, and None when it did not end within timeout seconds (it is killed
    then, with everything it started)."""
    status, output, _ = run_scripted_on_terminal(argv, env=env, columns=columns, rows=rows,
                                                 input_bytes=input_bytes, timeout=timeout, cwd=cwd)
    return status, output


def type_keys(data):
    """A step's action: the keys typed on the terminal (b"y\\n", b"\\x03" for Ctrl-C)."""
    return lambda master: os.write(master, data)


def resize_to(columns, rows):
    """A step's action: the terminal's window resized; the program is told by SIGWINCH."""
    return lambda master: fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def run_scripted_on_terminal(argv, env=None, columns=100, rows=30, input_bytes=b"", timeout=120, cwd=None,
                             steps=()):
    """run_on_terminal with what a person does as the program runs: each step
    is (text, action, pause), and once the output holds text (after where the
    step before acted) the action is called with the terminal's master side,
    pause seconds later. Returns (exit status, bytes written, offsets): offsets[i]
    is how much of the output had come when step i acted, so that a Screen can
    be fed up to there before it is resized likewise."""
    steps = list(steps)
    offsets = []
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def become_terminal_owner():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                               preexec_fn=become_terminal_owner, close_fds=True)
    os.close(slave)
    if input_bytes:
        os.write(master, input_bytes)
    output = bytearray()
    deadline = time.monotonic() + timeout
    due = None  # when the next step acts, once its text has come
    while time.monotonic() < deadline:
        if len(offsets) < len(steps):
            text, action, pause = steps[len(offsets)]
            start = offsets[-1] if offsets else 0
            if due is None and text.encode() in output[start:]:
                due = time.monotonic() + pause
            if due is not None and time.monotonic() >= due:
                offsets.append(len(output))
                action(master)
                due = None
        ready, _, _ = select.select([master], [], [], 0.02 if len(offsets) < len(steps) else 0.2)
        if not ready:
            # Ended, with nothing left unread: done, even if something it
            # started still holds the terminal open.
            if process.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError as e:
            if e.errno != errno.EIO:  # EIO: every writer has closed the terminal
                raise
            break
        if not chunk:
            break
        output += chunk
    try:
        status = process.wait(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        status = None
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    os.close(master)
    return status, bytes(output), offsets


class Screen:
    """A terminal's screen: text in rows of cells, a cursor, and the lines that
    scrolled off its top, kept in order."""

    _CSI = re.compile(r"\x1b\[([?>=!]?)([0-9;:]*)([ -/]*)([@-~])")
    _OSC = re.compile(r"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)")
    _ESC = re.compile(r"\x1b([()*+][0-9A-Za-z]|[0-9A-Za-z=>78<])")

    def __init__(self, columns=100, rows=30):
        self.columns = columns
        self.rows = rows
        self.cells = [[" "] * columns for _ in range(rows)]
        self.scrolled = []
        self.x = 0
        self.y = 0
        self.saved = (0, 0)
        self.pending_wrap = False
        # Control sequences the screen does not know, for a test to look at.
        self.unknown = []

    def feed(self, text):
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                for pattern, handler in ((self._CSI, self._csi), (self._OSC, None), (self._ESC, self._esc)):
                    m = pattern.match(text, i)
                    if m:
                        if handler:
                            handler(m)
                        i = m.end()
                        break
                else:
                    self.unknown.append(text[i:i + 8])
                    i += 1
                continue
            if c == "\r":
                self.x = 0
                self.pending_wrap = False
            elif c == "\n":
                self._line_feed()
            elif c == "\b":
                self.x = max(0, self.x - 1)
                self.pending_wrap = False
            elif c == "\t":
                self.x = min(self.columns - 1, (self.x // 8 + 1) * 8)
            elif c == "\x07" or ord(c) < 0x20 or c == "\x7f":
                pass
            else:
                self._put(c)
            i += 1

    def resize(self, columns, rows):
        """The window resized, as a terminal that reflows its lines shows it:
        each row longer than the new width wraps onto the rows below, and
        what no longer fits scrolls off the top. The cursor stays after the
        text it was after."""
        texts = ["".join(cell for cell in row if cell is not None).rstrip() for row in self.cells]
        new_rows = []
        cursor_row = 0
        for y, text in enumerate(texts):
            if y == self.y:
                cursor_row = len(new_rows) + min(self.x, max(0, len(text) - 1)) // columns
            pieces = [text[i:i + columns] for i in range(0, len(text), columns)] or [""]
            new_rows.extend(pieces)
        # Blank rows below the cursor go first when the text no longer fits.
        while len(new_rows) > rows and len(new_rows) - 1 > cursor_row and not new_rows[-1]:
            new_rows.pop()
        while len(new_rows) > rows:
            self.scrolled.append(new_rows.pop(0))
            cursor_row -= 1
        new_rows += [""] * (rows - len(new_rows))
        self.columns, self.rows = columns, rows
        self.cells = [list(text.ljust(columns)) for text in new_rows]
        self.y = max(0, min(rows - 1, cursor_row))
        self.x = min(self.x, columns - 1)
        self.pending_wrap = False

    def lines(self):
        """Every line shown so far: those scrolled off, then the screen's,
        without trailing blanks and without the empty lines at the end."""
        out = self.scrolled + ["".join(cell for cell in row if cell is not None).rstrip() for row in self.cells]
        while out and not out[-1]:
            out.pop()
        return out

    def text(self):
        return "\n".join(self.lines())

    def _put(self, c):
        width = 0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1
        if width == 0:
            return
        if self.pending_wrap or self.x + width > self.columns:
            self.x = 0
            self._line_feed()
        self.cells[self.y][self.x] = c
        if width == 2 and self.x + 1 < self.columns:
            self.cells[self.y][self.x + 1] = None  # the right half of a wide character
        self.x += width
        if self.x >= self.columns:
            self.x = self.columns - 1
            self.pending_wrap = True

    def _line_feed(self):
        self.pending_wrap = False
        if self.y + 1 < self.rows:
            self.y += 1
            return
        self.scrolled.append("".join(cell for cell in self.cells[0] if cell is not None).rstrip())
        del self.cells[0]
        self.cells.append([" "] * self.columns)

    def _erase(self, y, x0, x1):
        for x in range(x0, x1):
            self.cells[y][x] = " "

    def _csi(self, m):
        private, params, _, final = m.groups()
        numbers = [int(p) if p.isdigit() else 0 for p in params.replace(":", ";").split(";")] if params else []
        n = numbers[0] if numbers and numbers[0] > 0 else 1
        if private:
            return  # modes (cursor shown, bracketed paste...): nothing on the screen
        self.pending_wrap = False
        if final == "A":
            self.y = max(0, self.y - n)
        elif final == "B":
            self.y = min(self.rows - 1, self.y + n)
        elif final == "C":
            self.x = min(self.columns - 1, self.x + n)
        elif final == "D":
            self.x = max(0, self.x - n)
        elif final == "E":
            self.y, self.x = min(self.rows - 1, self.y + n), 0
        elif final == "F":
            self.y, self.x = max(0, self.y - n), 0
        elif final == "G":
            self.x = min(self.columns - 1, n - 1)
        elif final in "Hf":
            row = numbers[0] if len(numbers) > 0 and numbers[0] > 0 else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] > 0 else 1
            self.y, self.x = min(self.rows, row) - 1, min(self.columns, column) - 1
        elif final == "J":
            mode = numbers[0] if numbers else 0
            if mode == 0:
                self._erase(self.y, self.x, self.columns)
                for y in range(self.y + 1, self.rows):
                    self._erase(y, 0, self.columns)
            elif mode == 1:
                for y in range(self.y):
                    self._erase(y, 0, self.columns)
                self._erase(self.y, 0, self.x + 1)
            else:
                for y in range(self.rows):
                    self._erase(y, 0, self.columns)
        elif final == "K":
            mode = numbers[0] if numbers else 0
            if mode == 0:
                self._erase(self.y, self.x, self.columns)
            elif mode == 1:
                self._erase(self.y, 0, self.x + 1)
            else:
                self._erase(self.y, 0, self.columns)
        elif final == "X":
            self._erase(self.y, self.x, min(self.columns, self.x + n))
        elif final == "d":
            self.y = min(self.rows - 1, n - 1)
        elif final == "s":
            self.saved = (self.x, self.y)
        elif final == "u":
            self.x, self.y = self.saved
        elif final in "mhlrtqn":
            pass  # colours, modes, margins, reports: nothing moves
        else:
            self.unknown.append(m.group(0))

    def _esc(self, m):
        code = m.group(1)
        if code == "7":
            self.saved = (self.x, self.y)
        elif code == "8":
            self.x, self.y = self.saved


def main():
    parser = argparse.ArgumentParser(description="Shows what a command leaves on a terminal's screen.")
    parser.add_argument("--columns", type=int, default=100)
    parser.add_argument("--rows", type=int, default=30)
    parser.add_argument("--raw", action="store_true", help="print the bytes written, escaped, instead")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    status, raw = run_on_terminal(command, columns=args.columns, rows=args.rows)
    if args.raw:
        print(repr(raw))
    else:
        screen = Screen(args.columns, args.rows)
        screen.feed(raw.decode("utf-8", "replace"))
        print(screen.text())
    print(f"[exit status {status}]", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
