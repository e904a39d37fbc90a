#!/usr/bin/env python3
"""The editor's controls in its documents against its table of controls
(edit/controls.h), as `editor --help` lists them: the README's tables, the
list of the user's guide as it is made for each system (docs/users-guide.txt,
through tools/users_guide.py) and the manual page's CONTROLS section each
name exactly the controls of the editor's frames, then exactly those of the
tile picker; and the launcher (app/desktop/quillmoor.sh) prints the --help
list.

    check_controls.py EDITOR SOURCE_DIR

A control is named by its keys as the table writes them ("Ctrl+Y or
Ctrl+Shift+Z"); what each document says it does is its own.
"""
import os
import re
import stat
import subprocess
import sys
import tempfile

PICKER_LINE = "In the tile picker:"


def help_controls(editor):
    """The --help list: its text from "Controls:" to the blank line after
    it, and the keys of the editor's controls and of the picker's."""
    result = subprocess.run([editor, "--help"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        sys.exit(f"check_controls: {editor} --help failed: {result.stderr}")
    text = result.stdout
    start = text.find("\nControls:\n")
    if start < 0:
        sys.exit(f"check_controls: {editor} --help lists no controls")
    end = text.find("\n\n", start + 1)
    listed = text[start + 1:end + 2 if end >= 0 else len(text)]
    lists = ([], [])
    current = None
    for line in listed.splitlines():
        if line == "Controls:":
            current = lists[0]
        elif line == PICKER_LINE:
            current = lists[1]
        elif line.startswith("  ") and current is not None:
            keys = re.split(r"\s{2,}", line.strip())[0]
            current.append(keys)
    return listed, lists


def readme_controls(path):
    """The first cells of the tables of "## Using the editor", less each
    table's header and the rule under it."""
    tables = []
    in_section = False
    previous = ""
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("## "):
            in_section = line == "## Using the editor"
        elif in_section and line.startswith("|"):
            if not previous.startswith("|"):
                tables.append([])
            tables[-1].append(line.strip("|").split("|")[0].strip())
        previous = line
    return [table[2:] for table in tables]


def guide_controls(source, system):
    """The indented list of "Editing a level" in the user's guide made for
    system: each line whose first column (up to two blanks) names keys, the
    editor's before PICKER_LINE."""
    with tempfile.TemporaryDirectory() as work:
        guide = os.path.join(work, "README")
        subprocess.run([sys.executable, os.path.join(source, "tools", "users_guide.py"),
                        os.path.join(source, "docs", "users-guide.txt"), system, guide], check=True, timeout=60)
        lines = open(guide, encoding="utf-8").read().splitlines()
    lists = ([], [])
    current = None
    for i, line in enumerate(lines):
        if i + 1 < len(lines) and re.fullmatch(r"-+", lines[i + 1]):
            current = lists[0] if line == "Editing a level" else None
            continue
        if current is None:
            continue
        if line.strip() == PICKER_LINE:
            current = lists[1]
        elif re.match(r"  \S", line) and re.search(r"\S\s{2,}\S", line):
            current.append(re.split(r"\s{2,}", line.strip())[0])
    return lists


def man_controls(path):
    """The tags of the .TP entries of ".SH CONTROLS", the picker's under
    ".SS In the tile picker"."""
    text = open(path, encoding="utf-8").read().replace("\\-", "-")
    lines = text.splitlines()
    lists = ([], [])
    current = None
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            current = lists[0] if line == ".SH CONTROLS" else None
        elif line.startswith(".SS") and current is not None:
            current = lists[1] if line == ".SS In the tile picker" else None
        elif line == ".TP" and current is not None and i + 1 < len(lines):
            current.append(re.sub(r"\\f[BIRP]", "", lines[i + 1]))
    return lists


def launcher_output(source, editor):
    """What the launcher prints before it starts the editor, run with a
    stand-in editor that answers --help as the editor does and starts
    nothing."""
    with tempfile.TemporaryDirectory() as work:
        stand_in = os.path.join(work, "editor")
        with open(stand_in, "w") as f:
            f.write('#!/bin/sh\nif [ "$1" = --help ]; then exec "%s" --help; fi\nexit 0\n' % editor)
        os.chmod(stand_in, os.stat(stand_in).st_mode | stat.S_IXUSR)
        env = dict(os.environ, QUILLMOOR_EDITOR=stand_in, QUILLMOOR_DEMO=os.path.join(source, "demo"))
        # A folder given must exist; an empty one gets the demo.
        level = os.path.join(work, "level")
        os.mkdir(level)
        result = subprocess.run(["sh", os.path.join(source, "app", "desktop", "quillmoor.sh"), level],
                                capture_output=True, text=True, env=env, timeout=60)
        if result.returncode != 0:
            sys.exit(f"check_controls: the launcher failed: {result.stderr}")
        return result.stdout


def compare(name, found, wanted, failures):
    for part, got, want in zip(("the editor's", "the tile picker's"), found, wanted):
        missing = [keys for keys in want if keys not in got]
        unknown = [keys for keys in got if keys not in want]
        if missing:
            failures.append(f"{name} lacks {part} controls {', '.join(repr(k) for k in missing)}")
        if unknown:
            failures.append(f"{name} names {part} controls the table has not: {', '.join(repr(k) for k in unknown)}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    editor, source = sys.argv[1], sys.argv[2]
    listed, wanted = help_controls(editor)
    if not wanted[0] or not wanted[1]:
        sys.exit("check_controls: --help lists no controls of the editor or of the tile picker")
    failures = []
    readme = readme_controls(os.path.join(source, "README.md"))
    if len(readme) != 2:
        failures.append(f"README.md has {len(readme)} tables under \"Using the editor\", not the editor's and the "
                        "tile picker's")
    else:
        compare("README.md", readme, wanted, failures)
    for system in ("linux", "windows"):
        compare(f"docs/users-guide.txt for {system}", guide_controls(source, system), wanted, failures)
    compare("app/quillmoor-editor.1", man_controls(os.path.join(source, "app", "quillmoor-editor.1")), wanted,
            failures)
    if listed not in launcher_output(source, editor):
        failures.append("the launcher does not print the editor's --help list of controls")
    if failures:
        sys.exit("check_controls: " + "\ncheck_controls: ".join(failures))
    print(f"check_controls: {len(wanted[0])} controls of the editor and {len(wanted[1])} of the tile picker, "
          "as the documents and the launcher name them")


if __name__ == "__main__":
    main()
