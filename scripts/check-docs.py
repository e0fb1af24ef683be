#!/usr/bin/env python3
"""Fails when a page of the docs names something the sources no longer have,
or quotes code that no longer reads as quoted, naming each and its line.

The pages: every page under docs/, the README and the manual pages
(docs/man/*.1). In each, in backticks and in running text alike:
- a path: a name with a slash whose first part is one of the repository's
  own folders (kit/PeerWatch.cpp, tests/core/kit/, docs/man), or a file name
  with a source's or a script's ending (Tpkt.h, run-bench.py). A path must be
  a file or folder of the checkout; a bare file name, the name of one.
- a link to another page ([protocol.md](protocol.md)): its target must exist.
- a class: a name of the kit's style, C, S or E then a capital, with a small
  letter somewhere (CRescueClientSocket, STransferOutcome, ETransferOutcome;
  not EPIPE, CMake or SYNs). It must be defined: class, struct, union or enum
  with a body, or a using alias.
- a function: a name written with parentheses (SetOutcome(), KitWaitServing(),
  CRescueClientSocket::Close()). Its last part must be declared, defined or
  called in the code; qualifiers of the kit's style are checked as classes.
Comments and string literals do not count, so a name that survives only in a
comment or a message is reported as missing. Inside fenced blocks (commands,
output, drawings) only paths are checked.

A page may quote code only by marker, as Qt's examples do: the line
`<!-- quote kit/IPv4Text.h [1] -->` right before a fenced block makes the
block the lines between the two `//! [1]` lines of kit/IPv4Text.h. A quote
that differs from its source, a marker that is not there, and a fenced block
of C or C++ without a marker are reported; --fix-quotes rewrites the marked
quotes from their sources.

  scripts/check-docs.py              check every page
  scripts/check-docs.py PAGE...      check these pages
  scripts/check-docs.py --fix-quotes rewrite every marked quote from its source
  scripts/check-docs.py --self-test  show that each kind of fault is caught
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CLASS_NAME = re.compile(r"^[CSE][A-Z]\w*$")
# Words of the kit's shape that are no class of ours: tools, and plurals of
# abbreviations.
NOT_CLASSES = {"CMake", "CMakeLists", "CPack", "CTest"}
PLURAL_ABBREVIATION = re.compile(r"^[A-Z]+s$")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
CALL = re.compile(r"((?:~?[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)\(")
PROSE_CALL = re.compile(r"(?<![\w:])((?:~?[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)\(\)")
IDENT = re.compile(r"(?<![\w-])[A-Za-z_]\w*")
# A path followed by a placeholder (rescue-client_<lang>.ts, tests/*) is a pattern.
PATH = re.compile(r"(?<![\w./~$@:-])((?:[A-Za-z0-9_.-]+/)+[A-Za-z0-9_.-]*)")
PLACEHOLDER = "<{*…"
FILE_ENDINGS = "h|cpp|py|sh|lua|cmake|md|ts|nsi|ui|1"
# With a letter in it (not 10.0.3.1); not a system's header (<windows.h>) nor
# a place in someone else's file (tsan_rtl.cpp:234).
FILE_NAME = re.compile(r"(?<![\w./~$@<-])([A-Za-z0-9_-]*[A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z0-9_-]+)*\.(?:"
                       + FILE_ENDINGS + r"))(?![\w/>-])(?!:\d)")
LINK = re.compile(r"\]\(([^)\s]+)\)")
QUOTE_MARK = re.compile(r"^<!--\s*quote\s+(\S+)\s+\[(\w+)\]\s*-->\s*$")
SOURCE_MARK = re.compile(r"^\s*//! \[(\w+)\]\s*$")
CODE_FENCE = re.compile(r"^```\s*(c|cpp|c\+\+|h)\s*$", re.I)
# Comments, raw strings, strings, character literals (not digit separators).
NOT_CODE = re.compile(
    r"//[^\n]*|/\*.*?\*/|R\"([^(\s\"]*)\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"|(?<!\w)'(?:\\.|[^'\\\n])+'",
    re.S,
)
TYPE_DEF = re.compile(
    r"\b(?:class|struct|union|enum)\s+(?:class\s+|struct\s+)?(?:\[\[[^\]]*\]\]\s*)?"
    r"(?:\w+::)*([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{}()]*)?\{"
    r"|\busing\s+([A-Za-z_]\w*)\s*="
)
CALLED = re.compile(r"\b([A-Za-z_]\w*)\s*\(")


def is_class_name(name):
    return (bool(CLASS_NAME.match(name)) and any(c.islower() for c in name) and name not in NOT_CLASSES
            and not PLURAL_ABBREVIATION.match(name))


def checkout_files():
    """Every file of the checkout, relative to ROOT, with '/' between parts."""
    try:
        out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             cwd=ROOT, capture_output=True, check=True).stdout.decode()
        return {f for f in out.split("\0") if f and os.path.exists(os.path.join(ROOT, f))}
    except (OSError, subprocess.CalledProcessError):
        found = set()
        for top, dirs, files in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            found |= {os.path.relpath(os.path.join(top, f), ROOT).replace(os.sep, "/") for f in files}
        return found


class Checkout:
    def __init__(self, files):
        self.files = set(files)
        self.folders = {"/".join(f.split("/")[:i]) for f in self.files for i in range(1, f.count("/") + 1)}
        self.tops = {f.split("/")[0] for f in self.folders}
        self.names = {f.rsplit("/", 1)[-1] for f in self.files}
        self.types, self.functions = source_names(
            [os.path.join(ROOT, f) for f in self.files if f.endswith((".h", ".cpp"))])

    def has_path(self, path):
        path = path.rstrip("/")
        return path in self.files or path in self.folders


def source_names(files):
    types, functions = set(), set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            code = NOT_CODE.sub(" ", f.read())
        for m in TYPE_DEF.finditer(code):
            types.add(m.group(1) or m.group(2))
        functions.update(CALLED.findall(code))
    return types, functions


def roff_text(line):
    """A manual page's line as the reader sees its words."""
    if line.startswith(('.\\"', "'\\\"")):
        return ""
    line = re.sub(r"^\.[A-Za-z]+\s?", "", line)
    line = re.sub(r"\\f[BIRP]|\\&|\\\(\w\w", "", line)
    return line.replace("\\-", "-").replace("\\e", "\\")


def page_lines(page, text):
    """(line number, text, fenced) for each line of the page that is read."""
    fenced = False
    for nLine, line in enumerate(text.splitlines(), 1):
        if page.endswith(".1"):
            if line.startswith((".nf", ".EX")):
                fenced = True
            elif line.startswith((".fi", ".EE")):
                fenced = False
            yield nLine, roff_text(line), fenced
            continue
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        yield nLine, line, fenced


def clean_path(token):
    return token.rstrip(".,:;")


def page_problems(page, text, checkout):
    problems = []
    say = lambda nLine, what: problems.append(f"{page}:{nLine}: {what}")
    here = os.path.dirname(page)
    for nLine, line, fenced in page_lines(page, text):
        spans = CODE_SPAN.findall(line) if not page.endswith(".1") else []
        prose = CODE_SPAN.sub(" ", line) if spans else line
        for m in PATH.finditer(line):
            if line[m.end():m.end() + 1] and line[m.end()] in PLACEHOLDER:
                continue
            token = clean_path(m.group(1))
            top = token.split("/")[0]
            if top in checkout.tops and not checkout.has_path(token):
                say(nLine, f"names the path {token}, which the checkout does not have")
        links = {t.split("#")[0] for t in LINK.findall(line)}
        for token in FILE_NAME.findall(line):
            if token not in checkout.names and token not in links:
                say(nLine, f"names the file {token}, which no file of the checkout is called")
        if fenced:
            continue
        for target in LINK.findall(line):
            target = target.split("#")[0]
            if not target or re.match(r"^[a-z]+:", target):
                continue
            if not os.path.exists(os.path.join(ROOT, here, target)):
                say(nLine, f"links to {target}, which is not there")
        names = {}
        for span in spans:
            # A path or a file name in backticks names no code.
            if "/" in span or re.search(r"\.[a-z]+$", span):
                continue
            for m in CALL.finditer(span):
                names[("function", m.group(1).replace("~", "").split("::")[-1])] = span
            for m in IDENT.finditer(span):
                if is_class_name(m.group()):
                    names[("class", m.group())] = span
        for m in PROSE_CALL.finditer(prose):
            names.setdefault(("function", m.group(1).replace("~", "").split("::")[-1]), m.group(0))
        for m in IDENT.finditer(re.sub(PATH, " ", prose)):
            if is_class_name(m.group()):
                names.setdefault(("class", m.group()), m.group())
        for (kind, name), where in names.items():
            if kind == "class" and name not in checkout.types:
                say(nLine, f"`{where}` names the class {name}, "
                    "but no class, struct, enum or alias of that name is defined in the C++ sources")
            # A constructor written with parentheses is its class.
            if kind == "function" and name not in checkout.functions and name not in checkout.types:
                say(nLine, f"`{where}` names the function {name}, "
                    "but the C++ sources neither declare, define nor call it")
    return problems


def source_quote(source, mark):
    """The lines between the two `//! [mark]` lines of source, or None."""
    path = os.path.join(ROOT, source)
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    at = [i for i, line in enumerate(lines) if (m := SOURCE_MARK.match(line)) and m.group(1) == mark]
    if len(at) != 2:
        return None
    return lines[at[0] + 1:at[1]]


def quotes(page, text):
    """(line of the fence, source, mark, first and end index of the quoted lines, tag) per fenced block."""
    lines = text.splitlines()
    found = []
    i = 0
    while i < len(lines):
        if lines[i].lstrip().startswith("```"):
            end = next((j for j in range(i + 1, len(lines)) if lines[j].lstrip().startswith("```")), len(lines))
            mark = QUOTE_MARK.match(lines[i - 1]) if i > 0 else None
            found.append((i + 1, mark.group(1) if mark else None, mark.group(2) if mark else None, i + 1, end,
                          bool(CODE_FENCE.match(lines[i].strip()))))
            i = end + 1
            continue
        i += 1
    return lines, found


def quote_problems(page, text):
    problems = []
    lines, found = quotes(page, text)
    for nLine, source, mark, first, end, bCode in found:
        if source is None:
            if bCode:
                problems.append(f"{page}:{nLine}: quotes code without a marker: mark it "
                                "(<!-- quote FILE [N] --> and //! [N] in FILE) or do not quote")
            continue
        quoted = source_quote(source, mark)
        if quoted is None:
            problems.append(f"{page}:{nLine}: quotes {source} [{mark}], but {source} has no pair of "
                            f"//! [{mark}] lines")
        elif lines[first:end] != quoted:
            problems.append(f"{page}:{nLine}: the quote of {source} [{mark}] differs from the source "
                            "(scripts/check-docs.py --fix-quotes rewrites it)")
    return problems


def fix_quotes(pages, bSay=True):
    for page in pages:
        path = os.path.join(ROOT, page)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        lines, found = quotes(page, text)
        for _, source, mark, first, end, _ in reversed(found):
            quoted = source_quote(source, mark) if source else None
            if quoted is not None:
                lines[first:end] = quoted
        fixed = "\n".join(lines) + ("\n" if text.endswith("\n") else "")
        if fixed != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(fixed)
            if bSay:
                print(f"check-docs: rewrote the quotes of {page}")


def default_pages():
    pages = sorted(glob.glob("docs/**/*.md", root_dir=ROOT, recursive=True))
    pages += ["README.md"] + sorted(glob.glob("docs/man/*.1", root_dir=ROOT))
    return [p.replace(os.sep, "/") for p in pages]


def check(pages, checkout):
    problems = []
    named = 0
    for page in pages:
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            text = f.read()
        problems += page_problems(page, text, checkout)
        problems += quote_problems(page, text)
        named += len(CODE_SPAN.findall(text))
    if not named:
        problems.append(f"{', '.join(pages)}: nothing found in backticks; is the check reading the pages?")
    return problems


def self_test(checkout):
    page = ("Real: `CRescueClientSocket::Close()`, `STransferOutcome`, `KitWaitServing()`, `EPIPE`,\n"
            "CAsyncSocket and OnConnect() in running text, kit/PeerWatch.cpp, `kit/posix/`, `Tpkt.h`,\n"
            "CMake, SYNs, [protocol](protocol.md), ~/.config/x/y and build/default/app.\n"
            "Gone: `CNoSuchSocket`, `CRescueClientSocket::NoSuchCall()`, CGoneClass, GoneCall(),\n"
            "kit/GoneFile.cpp, `tests/gone/`, `GoneHeader.h`, [gone](gone.md).\n"
            "```\nCAlsoGone() in a fenced block is not read, but a path is: scripts/gone.sh\n```\n"
            "<!-- quote kit/IPv4Text.h [9] -->\n```cpp\nno such quote\n```\n"
            "```cpp\nint unmarked;\n```\n")
    man = ".\\\" kit/GoneInComment.cpp\n.B rescue\\-send\nSee kit/GoneInManual.cpp and \\fBkit/IPv4Text.h\\fR.\n"
    want = ["man:3:path kit/GoneInManual.cpp",
            "4:class CNoSuchSocket", "4:function NoSuchCall", "4:class CGoneClass", "4:function GoneCall",
            "5:path kit/GoneFile.cpp", "5:path tests/gone/", "5:file GoneHeader.h", "5:links to gone.md",
            "7:path scripts/gone.sh", "10:quotes kit/IPv4Text.h [9]", "13:quotes code without a marker"]
    made = []
    try:
        for text, suffix in ((page, ".md"), (man, ".1")):
            with tempfile.NamedTemporaryFile("w", suffix=suffix, dir=os.path.join(ROOT, "docs"), delete=False) as f:
                f.write(text)
            made.append(os.path.relpath(f.name, ROOT).replace(os.sep, "/"))
        problems = check(made, checkout)
    finally:
        for name in made:
            os.unlink(os.path.join(ROOT, name))

    def brief(problem):
        m = re.match(r".*?(\.md|\.1):(\d+): (.*)", problem)
        line = ("man:" if m.group(1) == ".1" else "") + m.group(2)
        what = m.group(3)
        for pattern in (r"names the (class|function) (\w+)", r"names the (path|file) (\S+),",
                        r"(links to) (\S+),", r"(quotes) (\S+ \[\w+\]), but", r"(quotes code without a marker)()"):
            if n := re.search(pattern, what):
                return f"{line}:{n.group(1)} {n.group(2)}".rstrip()
        return f"{line}:{what}"

    got = sorted(brief(p) for p in problems)
    if got != sorted(want):
        print("check-docs self-test failed: expected", *sorted(want), "got:", *problems, sep="\n  ")
        return 1
    if message := self_test_quotes(checkout):
        print(f"check-docs self-test failed: {message}")
        return 1
    print(f"check-docs self-test: all {len(want)} faults reported on their lines, nothing else; "
          "a quote that drifts from its source is reported and rewritten")
    return 0


def self_test_quotes(checkout):
    """"" when a marked quote is checked against its source and rewritten from it."""
    with tempfile.TemporaryDirectory(dir=os.path.join(ROOT, "docs")) as folder:
        source = os.path.relpath(os.path.join(folder, "Quoted.h"), ROOT).replace(os.sep, "/")
        page = os.path.relpath(os.path.join(folder, "page.md"), ROOT).replace(os.sep, "/")
        with open(os.path.join(ROOT, source), "w", encoding="utf-8") as f:
            f.write("int before;\n//! [1]\nint quoted();\n//! [1]\nint after;\n")
        text = f"Quoted `KitParseIPv4()`:\n<!-- quote {source} [1] -->\n```cpp\nint quoted();\n```\n"
        with open(os.path.join(ROOT, page), "w", encoding="utf-8") as f:
            f.write(text)
        checkout = Checkout(checkout.files | {source, page})
        if problems := check([page], checkout):
            return f"a quote that matches its source was reported: {problems}"
        with open(os.path.join(ROOT, source), "w", encoding="utf-8") as f:
            f.write("//! [1]\nint quoted(int n);\n//! [1]\n")
        if not any("differs from the source" in p for p in check([page], checkout)):
            return "a quote that differs from its source was not reported"
        fix_quotes([page], bSay=False)
        if problems := check([page], checkout):
            return f"--fix-quotes left the quote as it was: {problems}"
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            if "int quoted(int n);" not in f.read():
                return "--fix-quotes did not write the source's lines"
    return ""


def main(argv):
    checkout = Checkout(checkout_files())
    if argv[1:] == ["--self-test"]:
        return self_test(checkout)
    if argv[1:] == ["--fix-quotes"]:
        fix_quotes(default_pages())
        return 0
    pages = argv[1:] or default_pages()
    problems = check(pages, checkout)
    if problems:
        print("Pages that name what the checkout no longer has, or quote code that has changed "
              "(fix the page or the code):")
        print(*(f"  {p}" for p in problems), sep="\n")
        return 1
    print(f"docs: every path, class and function named in the {len(pages)} pages exists, "
          "and every quote matches its source")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
