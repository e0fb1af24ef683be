#!/usr/bin/env python3
"""Fails when a page that lists rescue-send's reasons or exit statuses no
longer says what the code's table says, naming the page, the reason or status
and what differs.

The table is read from the sources: the reasons' rows in
tools/rescue-send/SendReason.cpp (a row that stands for a transfer outcome
takes the outcome's name from transfer/TransferOutcome.h), the statuses of
ESendExit and the signals that stop a run (RUN_SIGNALS) in
tools/rescue-send/SendReason.h. Checked against it:
- the --help text (tools/rescue-send/SendOptions.cpp): its "Exit status:" list
  names every status, and no other;
- the README: its exit status table, and its sentence of the reasons with their
  statuses, in the table's order;
- docs/rescue-send.md: its reasons table (name, exit status, whether
  --resume-from counts it as rescued, whether --retries may try it again), in
  the table's order, and its exit status table;
- docs/man/rescue-send.1: its EXIT STATUS list and its REASONS paragraph;
- in all of them, every "reason NAME, status N" said in passing.
A new reason is a new row in the code: this check then names every page that
still lacks it.

  scripts/check-reasons.py              check the pages
  scripts/check-reasons.py --self-test  show that a page out of step, and a
                                        row the pages lack, are caught
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = {
    "reasons": "tools/rescue-send/SendReason.cpp",
    "statuses": "tools/rescue-send/SendReason.h",
    "signals": "kit/tool/Terminal.h",
    "outcomes": "transfer/TransferOutcome.h",
}
HELP = "tools/rescue-send/SendOptions.cpp"
README = "README.md"
GUIDE = "docs/rescue-send.md"
MAN = "docs/man/rescue-send.1"
PAGES = [HELP, README, GUIDE, MAN]

SIGNAL = "128 + signal"  # a reason's status when a signal brings it
# How the guide's reasons table words a row's --resume-from and --retries.
RESUME_WORDS = {True: "left out", False: "sent again"}
RETRY_WORDS = {"Yes": "yes", "BeforeTheEnd": "before the end message", "No": "no"}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


# --- the code's table ------------------------------------------------------

def code_table(sources):
    """(reasons, statuses): reasons as [(name, status, resume, retry)] in the
    table's order, status an int or SIGNAL; statuses as a set of ints."""
    outcomes = dict(re.findall(r'\{\s*ETransferOutcome::(\w+)\s*,\s*"([^"]+)"\s*\}', sources["outcomes"]))
    exits = {name: int(value) for name, value in
             re.findall(r"\b(EXIT_\w+)\s*=\s*(\d+)", sources["statuses"])}
    kit_signals = {name: int(value) for name, value in
                   re.findall(r"\b(KIT_SIGNAL_\w+)\s*=\s*(\d+)", sources["signals"])}
    block = re.search(r"REASONS\s*=\s*Named\((.*?)\}\)\);", sources["reasons"], re.S)
    if not block or not outcomes or "EXIT_INTERRUPTED" not in exits:
        raise SystemExit("check-reasons: cannot find the reasons' table, the outcomes' names or ESendExit "
                         f"in {', '.join(SOURCES.values())}; has the table moved?")
    reasons = []
    for row in re.findall(r"\{\s*(\.eReason\s*=.*?)\}", block.group(1), re.S):
        fields = dict(re.findall(r"\.(\w+)\s*=\s*([^,]+?)\s*(?:,|$)", row.strip()))
        if "pszName" in fields:
            name = fields["pszName"].strip('"')
        else:
            name = outcomes.get(fields.get("eOutcome", "").replace("ETransferOutcome::", ""))
        exit_name = fields.get("nExit", "EXIT_RESCUED")
        status = SIGNAL if exit_name == "SIGNAL_EXIT" else exits.get(exit_name)
        if not name or status is None:
            raise SystemExit(f"check-reasons: cannot read the row {{{row}}} of {SOURCES['reasons']}")
        reasons.append((name, status, fields.get("bResumeRescued") == "true",
                        fields.get("eRetry", "ESendRetry::No").replace("ESendRetry::", "")))
    run_signals = re.search(r"RUN_SIGNALS\[\]\s*=\s*\{([^}]*)\}", sources["statuses"])
    if not reasons or not run_signals:
        raise SystemExit(f"check-reasons: no reasons or no RUN_SIGNALS found in {SOURCES['reasons']}, "
                         f"{SOURCES['statuses']}")
    statuses = {value for name, value in exits.items() if name != "EXIT_INTERRUPTED"}
    statuses |= {exits["EXIT_INTERRUPTED"] + kit_signals[s] for s in re.findall(r"\w+", run_signals.group(1))}
    return reasons, statuses


# --- what the pages say ----------------------------------------------------

def section(text, start, end, page, what):
    m = re.search(re.escape(start) + r"(.*?)" + end, text, re.S)
    if not m:
        raise LookupError(f"{page}: no {what} found (looked for {start!r}); is the check reading the page?")
    return m.group(1)


def table_rows(text):
    """The cells of each row of the first Markdown table in text, its header
    (the row above the |---| line) left out."""
    rows, started = [], False
    for line in text.splitlines():
        line = line.strip()
        if re.match(r"^\|[-| :]+\|$", line):
            rows = rows[:-1]
        elif line.startswith("|"):
            rows.append([c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]])
            started = True
        elif started:
            break
    return rows


def numbers(text):
    return {int(n) for n in re.findall(r"\b\d+\b", text)}


def status_word(cell):
    cell = cell.strip()
    if re.fullmatch(r"128 (\+|plus) (the )?signal('s number)?", cell):
        return SIGNAL
    return int(cell) if cell.isdigit() else cell


def inline_reasons(text):
    """[(name, status)] from a list such as "`a` 1, `b`, `c` 4, `d` 128 plus
    the signal (...)" or "a (1), b, c (4), d (128 plus the signal's number)"."""
    text = re.sub(r"(128 plus the signal)\s*\([^)]*\)", r"\1", text)
    pairs, waiting = [], []
    for m in re.finditer(r"\((\d+|128 plus the signal's number)\)|(128 plus the signal)|`?([a-z][a-z-]*[a-z])`?"
                         r"(?:\s+(\d+)\b(?! plus))?", text):
        paren, plain_signal, name, number = m.groups()
        if name in ("and",):
            continue
        if name:
            waiting.append(name)
        status = status_word(paren) if paren else SIGNAL if plain_signal else int(number) if number else None
        if status is not None:
            pairs += [(n, status) for n in waiting]
            waiting = []
    return pairs + [(n, None) for n in waiting]


def said_in_passing(text):
    """Every (name, status) a sentence pairs: "reason X, status N", "reason X
    and status N", "status N and the reason X"."""
    flat = re.sub(r"\s+", " ", text.replace("`", "").replace("\\-", "-"))
    pairs = [(n, int(s)) for n, s in re.findall(r"reason ([a-z][a-z-]+)(?:,| and) status (\d+)", flat)]
    pairs += [(n, int(s)) for s, n in re.findall(r"status (\d+) and the reason ([a-z][a-z-]+)", flat)]
    return pairs


def help_text(source):
    for m in re.finditer(r'R"\((.*?)\)"', source, re.S):
        if "Exit status:" in m.group(1):
            return m.group(1)
    raise LookupError(f"{HELP}: no help text with an 'Exit status:' list found")


def compare_statuses(page, what, said, statuses):
    problems = [f"{page}: {what} lacks status {s}" for s in sorted(statuses - said)]
    problems += [f"{page}: {what} names status {s}, which rescue-send never ends with" for s in sorted(said - statuses)]
    return problems


def word(column, value):
    """A cell of a reason's row as the guide's table words it."""
    words = {2: RESUME_WORDS, 3: RETRY_WORDS}.get(column, {})
    if value is None:
        return "nothing"
    return f"'{words.get(value, value)}'" if words else str(value)


def compare_reasons(page, what, said, reasons, columns=2):
    """said: [(name, status[, resume, retry])] in the page's order."""
    problems = []
    want = [r[:columns] for r in reasons]
    names = [r[0] for r in reasons]
    said_names = [s[0] for s in said]
    problems += [f"{page}: {what} lacks the reason {n}" for n in names if n not in said_names]
    problems += [f"{page}: {what} names {n}, which is no reason of rescue-send's" for n in said_names
                 if n not in names]
    labels = ["name", "exit status", "--resume-from", "--retries"]
    for row in said:
        for w in want:
            if row[0] == w[0] and tuple(row) != tuple(w):
                diff = [f"{labels[i]} {word(i, row[i])} where the table has {word(i, w[i])}"
                        for i in range(1, columns) if row[i] != w[i]]
                problems.append(f"{page}: {what}: {row[0]}: " + "; ".join(diff))
    common = [n for n in said_names if n in names]
    if not problems and common != [n for n in names if n in common]:
        problems.append(f"{page}: {what} lists the reasons in another order than the table "
                        f"({', '.join(names)})")
    return problems


def check(sources, pages):
    problems = []
    try:
        reasons, statuses = code_table(sources)
    except SystemExit as e:
        return [str(e)]
    by_name = {r[0]: r for r in reasons}

    def guarded(page, fn):
        try:
            problems.extend(fn(pages[page]))
        except LookupError as e:
            problems.append(str(e))

    def check_help(text):
        exits = section(help_text(text), "\nExit status:\n", r"\nWith several addresses", HELP, "'Exit status:' list")
        return compare_statuses(HELP, "--help's exit status list", numbers(exits), statuses)

    def check_readme(text):
        rows = table_rows(section(text, "| exit status | meaning |", r"\n\n", README, "exit status table"))
        said = set()
        for row in rows:
            said |= numbers(row[0])
        out = compare_statuses(README, "the exit status table", said, statuses)
        sentence = section(text, "The reasons, with their exit status:", r"\. Everything else", README,
                           "sentence of the reasons")
        return out + compare_reasons(README, "the sentence of the reasons", inline_reasons(sentence), reasons)

    def check_guide(text):
        rows = table_rows(section(text, "### Reasons", r"\n## ", GUIDE, "reasons table"))
        said = []
        for row in rows:
            if len(row) < 4:
                said.append((row[0].strip("`"), status_word(row[1]) if len(row) > 1 else None, None, None))
                continue
            resume = {v: k for k, v in RESUME_WORDS.items()}.get(row[2], row[2])
            retry = {v: k for k, v in RETRY_WORDS.items()}.get(row[3], row[3])
            said.append((row[0].strip("`"), status_word(row[1]), resume, retry))
        out = compare_reasons(GUIDE, "the reasons table", said, reasons, columns=4)
        exit_rows = table_rows(section(text, "## Exit status", r"\n\n[^|]", GUIDE, "exit status table"))
        said_exits = set()
        for row in exit_rows:
            said_exits |= numbers(row[0])
        return out + compare_statuses(GUIDE, "the exit status table", said_exits, statuses)

    def check_man(text):
        exits = section(text, ".SH EXIT STATUS", r"\n\.PP", MAN, "EXIT STATUS list")
        said = set()
        for line in exits.splitlines():
            if re.match(r"\.BR? \d", line):
                said |= numbers(line)
        out = compare_statuses(MAN, "EXIT STATUS", said, statuses)
        paragraph = section(text, "with its exit status:\n", r"\.\n\.SH", MAN, "REASONS paragraph")
        return out + compare_reasons(MAN, "REASONS", inline_reasons(paragraph.replace("\\-", "-")), reasons)

    guarded(HELP, check_help)
    guarded(README, check_readme)
    guarded(GUIDE, check_guide)
    guarded(MAN, check_man)
    for page in PAGES:
        for name, status in said_in_passing(pages[page]):
            if name in by_name and by_name[name][1] != status:
                problems.append(f"{page}: says reason {name} has status {status}; the table has "
                                f"{by_name[name][1]}")
            elif name not in by_name:
                problems.append(f"{page}: names a reason {name} (status {status}) that rescue-send does not have")
    return problems


# --- self-test ---------------------------------------------------------------

def self_test(sources, pages):
    if check(sources, pages):
        print("check-reasons self-test failed: the pages as they stand should pass:", *check(sources, pages),
              sep="\n  ")
        return 1

    def edited(what, path, old, new):
        text = (sources if what == "code" else pages)[path]
        if old not in text:
            raise SystemExit(f"check-reasons self-test: {path} no longer has {old!r} to edit; update the self-test")
        return {**(sources if what == "code" else pages), path: text.replace(old, new, 1)}

    guide_row = next(line for line in pages[GUIDE].splitlines() if line.startswith("| `deadline` |"))
    cases = [
        ("a row the guide's table lacks", sources, edited("page", GUIDE, guide_row + "\n", ""),
         [f"{GUIDE}: the reasons table lacks the reason deadline"]),
        ("another status in the README's sentence", sources, edited("page", README, "`vanished` 4", "`vanished` 5"),
         # The status follows a group of names: all of them change.
         [f"{README}: the sentence of the reasons: {name}: exit status 5 where the table has 4"
          for name in ("connect-failed", "connection-lost", "vanished")]),
        ("a retry the table does not allow", sources,
         edited("page", GUIDE, "| `idle-timeout` | 5 | sent again | no |", "| `idle-timeout` | 5 | sent again | yes |"),
         [f"{GUIDE}: the reasons table: idle-timeout: --retries 'yes' where the table has 'no'"]),
        ("a reason the manual page leaves out", sources, edited("page", MAN, "image\\-changed (7),\n", ""),
         [f"{MAN}: REASONS lacks the reason image-changed"]),
        ("a status the help leaves out", sources, edited("page", HELP, "      141 standard output closed",
                                                         "      standard output closed"),
         [f"{HELP}: --help's exit status list lacks status 141"]),
        ("a status said in passing", sources, edited("page", MAN, "reason deadline and status 5",
                                                     "reason deadline and status 4"),
         [f"{MAN}: says reason deadline has status 4; the table has 5"]),
        ("a new row in the code", edited("code", "reasons", "    {.eReason = Interrupted,",
                                         '    {.eReason = Busy, .pszName = "mcu-busy", .nExit = EXIT_CONNECTION},\n'
                                         "    {.eReason = Interrupted,"), pages,
         [f"{README}: the sentence of the reasons lacks the reason mcu-busy",
          f"{GUIDE}: the reasons table lacks the reason mcu-busy",
          f"{MAN}: REASONS lacks the reason mcu-busy"]),
    ]
    failed = 0
    for what, case_sources, case_pages, want in cases:
        got = check(case_sources, case_pages)
        if sorted(got) != sorted(want):
            print(f"check-reasons self-test failed for {what}: expected", *want, "got", *got, sep="\n  ")
            failed += 1
    if failed:
        return 1
    print(f"check-reasons self-test: each of {len(cases)} pages or tables out of step reported, nothing else")
    return 0


def main(argv):
    sources = {key: read(path) for key, path in SOURCES.items()}
    pages = {page: read(page) for page in PAGES}
    if argv[1:] == ["--self-test"]:
        return self_test(sources, pages)
    if argv[1:]:
        print(__doc__)
        return 2
    problems = check(sources, pages)
    if problems:
        print("Pages out of step with rescue-send's reasons and exit statuses (fix the page, or the table in "
              f"{SOURCES['reasons']}):")
        print(*(f"  {p}" for p in problems), sep="\n")
        return 1
    reasons, statuses = code_table(sources)
    print(f"reasons: {len(reasons)} reasons and {len(statuses)} exit statuses, as the help, {README}, {GUIDE} "
          f"and {MAN} say")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
