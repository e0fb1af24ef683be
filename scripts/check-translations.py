#!/usr/bin/env python3
"""Keeps the translation catalogs (resources/translations/*.ts) in step with
the sources, English being the source language.

lupdate reads the programs' sources into a temporary copy of each catalog; the
check fails, naming each text, when the copy has
- an unfinished entry: a source text with no translation yet, or one whose
  English changed since it was translated (lupdate keeps the old translation
  but marks it unfinished, as it does with a guess from a similar text),
- a vanished or obsolete entry: a translation whose English text no longer
  exists anywhere,
- a translation whose placeholders (%1, %2...) are not those of its source,
or when the committed catalog differs from what lupdate makes of it (run
--update). The catalog in the tree is never changed by a check.

  scripts/check-translations.py              check every catalog
  scripts/check-translations.py --update     bring the catalogs up to date with
                                             the sources; then translate what is
                                             unfinished (Qt Linguist, or by hand)
  scripts/check-translations.py --self-test  show that a missing, a stale and a
                                             wrong translation are caught
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOG_DIR = os.path.join(ROOT, "resources", "translations")
# Where the texts people see are written: the dialog program, its templates,
# the kit's and the client socket's boxes, the search for MCUs, rescue-send.
SOURCE_DIRS = ["app", "resources", "kit", "transfer", "probe", "tools/rescue-send"]
LUPDATE_CANDIDATES = ["/usr/lib/qt6/bin/lupdate", "lupdate6", "lupdate"]
# KitTranslate(context, source[, disambiguation]) is read as QCoreApplication::translate.
LUPDATE_OPTIONS = ["-silent", "-locations", "none", "-no-ui-lines", "-extensions", "cpp,h",
                   "-tr-function-alias", "translate+=KitTranslate"]
PLACEHOLDER = re.compile(r"%(?:L?\d+|n)")


def lupdate_program():
    for candidate in LUPDATE_CANDIDATES:
        path = shutil.which(candidate)
        if path:
            return path
    sys.exit("check-translations: lupdate not found (Debian: apt-get install qt6-l10n-tools)")


def run_lupdate(source_root, dirs, ts_file):
    sources = [os.path.join(source_root, d) for d in dirs if os.path.isdir(os.path.join(source_root, d))]
    # Includes are written from the root ("app/RescueClientDlg.h"): lupdate
    # needs them to know the classes whose tr() a source file calls.
    result = subprocess.run([lupdate_program(), *LUPDATE_OPTIONS, "-I", source_root, *sources, "-ts", ts_file],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"check-translations: lupdate failed for {ts_file}:\n{result.stdout}{result.stderr}")


def problems_in(ts_file):
    problems = []
    root = ET.parse(ts_file).getroot()
    for context in root.iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            source = message.findtext("source", "")
            where = f"{os.path.basename(ts_file)}: [{name}] {source!r}"
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else "unfinished"
            text = "".join(translation.itertext()) if translation is not None else ""
            if kind in ("vanished", "obsolete"):
                problems.append(f"{where}: no such text in the sources any more ({kind})")
            elif kind == "unfinished" and text:
                problems.append(f"{where}: a translation to review: the English changed since, or lupdate "
                                "guessed it from a similar text (unfinished)")
            elif kind == "unfinished" or not text:
                problems.append(f"{where}: not translated (unfinished)")
            elif sorted(PLACEHOLDER.findall(source)) != sorted(PLACEHOLDER.findall(text)):
                problems.append(f"{where}: the translation has the placeholders "
                                f"{sorted(set(PLACEHOLDER.findall(text)))}, expected "
                                f"{sorted(set(PLACEHOLDER.findall(source)))}")
    return problems


def catalogs():
    return sorted(os.path.join(CATALOG_DIR, f) for f in os.listdir(CATALOG_DIR) if f.endswith(".ts"))


def check(source_root, dirs, ts_files):
    """The problems of each catalog as lupdate would leave it; the catalogs stay as they are."""
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for ts_file in ts_files:
            copy = os.path.join(tmp, os.path.basename(ts_file))
            shutil.copyfile(ts_file, copy)
            run_lupdate(source_root, dirs, copy)
            problems += problems_in(copy)
            with open(ts_file, encoding="utf-8") as a, open(copy, encoding="utf-8") as b:
                if a.read() != b.read() and not problems:
                    problems.append(f"{os.path.relpath(ts_file, ROOT)} is not as lupdate leaves it: "
                                    "run scripts/check-translations.py --update")
    return problems


def update(ts_files):
    for ts_file in ts_files:
        run_lupdate(ROOT, SOURCE_DIRS, ts_file)
        print(f"{os.path.relpath(ts_file, ROOT)}:")
    problems = [p for ts in ts_files for p in problems_in(ts)]
    for p in problems:
        print("  to do:", p)
    return 0


TS_HEAD = """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CSample</name>
"""
TS_MESSAGE = """    <message>
        <source>{source}</source>
        <translation{kind}>{text}</translation>
    </message>
"""


def self_test():
    cases = [
        # (name, sources' texts, catalog's (source, translation, type), the problem expected)
        ("complete", ["Send", "Sent %1 of %2"], [("Send", "Senden", ""), ("Sent %1 of %2", "%1 von %2 gesendet", "")],
         None),
        ("a text with no translation", ["Send", "Close"], [("Send", "Senden", "")], "not translated"),
        ("a translation whose text is gone", ["Send"], [("Send", "Senden", ""), ("Close", "Schließen", "")],
         "no such text"),
        ("an English text that changed", ["Send now"], [("Send", "Senden", "")], "unfinished"),
        ("a placeholder lost", ["Sent %1 of %2"], [("Sent %1 of %2", "%1 gesendet", "")], "placeholders"),
        ("a catalog lupdate would change", ["Send"], [("Send", "Senden", "")], "not as lupdate leaves it"),
    ]
    failed = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, texts, entries, expected in cases:
            src = os.path.join(tmp, name.replace(" ", "_"))
            os.makedirs(os.path.join(src, "app"))
            with open(os.path.join(src, "app", "Sample.cpp"), "w", encoding="utf-8") as f:
                f.write('#include "kit/Translation.h"\nvoid F() {\n')
                for text in texts:
                    f.write(f'    KitTranslate("CSample", "{text}");\n')
                f.write("}\n")
            ts_file = os.path.join(src, "sample_de.ts")
            body = TS_HEAD + "".join(
                TS_MESSAGE.format(source=s, text=t, kind=f' type="{k}"' if k else "") for s, t, k in entries)
            with open(ts_file, "w", encoding="utf-8") as f:
                f.write(body + "</context>\n</TS>\n")
            if expected == "not as lupdate leaves it":
                with open(ts_file, "a", encoding="utf-8") as f:
                    f.write("\n\n")
            else:
                # In lupdate's own form, so that only the case's own fault shows.
                run_lupdate(src, ["app"], ts_file)
            problems = check(src, ["app"], [ts_file])
            if expected is None and problems:
                failed.append(f"{name}: expected no problem, got {problems}")
            elif expected is not None and not any(expected in p for p in problems):
                failed.append(f"{name}: expected a problem with {expected!r}, got {problems}")
    if failed:
        print("check-translations self-test failed:", *failed, sep="\n  ")
        return 1
    print("check-translations self-test: every fault caught, the complete catalog passes")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if argv[1:] == ["--update"]:
        return update(catalogs())
    if argv[1:]:
        print(__doc__)
        return 2
    problems = check(ROOT, SOURCE_DIRS, catalogs())
    for p in problems:
        print("check-translations:", p)
    if problems:
        print(f"check-translations: {len(problems)} problem(s); see scripts/check-translations.py --help")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
