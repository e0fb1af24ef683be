#!/usr/bin/env python3
"""Fails when docs/architecture.md names, in backticks, a class or a function
that the C++ sources no longer have, naming each such name and its line.

What is checked, in the page's inline code (fenced blocks and paths are left
alone):
- a class: a name of the kit's style, C, S or E then a capital, with a small
  letter somewhere (CRescueClientSocket, STransferOutcome, ETransferOutcome;
  not EPIPE or SIGPIPE). It must be defined: class, struct, union or enum with
  a body, or a using alias.
- a function: a name written with parentheses (SetOutcome(), KitWaitServing(),
  CRescueClientSocket::Close()). Its last part must be declared, defined or
  called in the code; qualifiers of the kit's style are checked as classes.
Comments and string literals do not count, so a name that survives only in a
comment or a message is reported as missing.

  scripts/check-docs.py              check docs/architecture.md
  scripts/check-docs.py PAGE...      check other pages the same way
  scripts/check-docs.py --self-test  show that missing names are caught
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = ["docs/architecture.md"]

CLASS_NAME = re.compile(r"^[CSE][A-Z]\w*$")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
CALL = re.compile(r"((?:~?[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)\s*\(")
IDENT = re.compile(r"[A-Za-z_]\w*")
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
    return bool(CLASS_NAME.match(name)) and any(c.islower() for c in name)


def source_files():
    try:
        out = subprocess.run(
            ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", "*.h", "*.cpp"],
            cwd=ROOT, capture_output=True, check=True,
        ).stdout.decode()
        files = [os.path.join(ROOT, f) for f in out.split("\0") if f]
        return [f for f in files if os.path.exists(f)]
    except (OSError, subprocess.CalledProcessError):
        # Not a git checkout: every C++ file outside build and hidden folders.
        found = []
        for top, dirs, files in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            found += [os.path.join(top, f) for f in files if f.endswith((".h", ".cpp"))]
        return found


def source_names(files):
    types, functions = set(), set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            code = NOT_CODE.sub(" ", f.read())
        for m in TYPE_DEF.finditer(code):
            types.add(m.group(1) or m.group(2))
        functions.update(CALLED.findall(code))
    return types, functions


def page_names(text):
    """(line, span, kind, name) for every class and function the page names."""
    found = []
    fenced = False
    for nLine, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for span in CODE_SPAN.findall(line):
            # Paths and file names (tests/core/test_kit.cpp, Tpkt.h) name no code.
            if "/" in span or re.search(r"\.[a-z]+$", span):
                continue
            names = {}
            for m in CALL.finditer(span):
                names[("function", m.group(1).replace("~", "").split("::")[-1])] = None
            for m in IDENT.finditer(span):
                if is_class_name(m.group()):
                    names[("class", m.group())] = None
            found += [(nLine, span, kind, name) for kind, name in names]
    return found


def check(pages, types, functions):
    problems = []
    for page in pages:
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            names = page_names(f.read())
        for nLine, span, kind, name in names:
            if kind == "class" and name not in types:
                problems.append(f"{page}:{nLine}: `{span}` names the class {name}, "
                                "but no class, struct, enum or alias of that name is defined in the C++ sources")
            # A constructor written with parentheses is its class.
            if kind == "function" and name not in functions and name not in types:
                problems.append(f"{page}:{nLine}: `{span}` names the function {name}, "
                                "but the C++ sources neither declare, define nor call it")
    return problems


def self_test(types, functions):
    page = ("Real: `CRescueClientSocket::Close()`, `STransferOutcome`, `KitWaitServing()`, `EPIPE`.\n"
            "Gone: `CNoSuchSocket`, `CRescueClientSocket::NoSuchCall()`.\n"
            "```\nCAlsoGone() in a fenced block is not read\n```\n"
            "A file: `tests/core/CGoneToo.cpp`.\n")
    with tempfile.NamedTemporaryFile("w", suffix=".md", dir=os.path.join(ROOT, "docs"), delete=False) as f:
        f.write(page)
    try:
        problems = check([os.path.relpath(f.name, ROOT)], types, functions)
    finally:
        os.unlink(f.name)
    got = sorted(re.search(r"names the (\w+ \w+)", p).group(1) for p in problems)
    want = ["class CNoSuchSocket", "function NoSuchCall"]
    if got != want or not all(".md:2:" in p for p in problems):
        print(f"check-docs self-test failed: expected {want} on line 2, got:", *problems, sep="\n  ")
        return 1
    print("check-docs self-test: both missing names reported on their line, nothing else")
    return 0


def main(argv):
    types, functions = source_names(source_files())
    if argv[1:] == ["--self-test"]:
        return self_test(types, functions)
    pages = argv[1:] or PAGES
    problems = check(pages, types, functions)
    if not any(page_names(open(os.path.join(ROOT, p), encoding="utf-8").read()) for p in pages):
        problems.append(f"{', '.join(pages)}: no class or function found in backticks; is the check reading the page?")
    if problems:
        print("Names in backticks that the C++ sources no longer have (fix the page or the code):")
        print(*(f"  {p}" for p in problems), sep="\n")
        return 1
    print(f"docs: every class and function named in {', '.join(pages)} exists in the C++ sources")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
