#!/usr/bin/env python3
"""The glossary of the stand-ins in docs/architecture.md against the code:
usage check_glossary.py SOURCE_DIR.

Every name that the stand-in headers (platform/win32.h, platform/ddraw.h,
platform/dinput.h, platform/gdi.h) declare and the editor core (app/, edit/,
device/, level/) uses must be in a row of the glossary, by itself, as
`Type::Method`, or in a family (`WM_*`); every name a row lists must still be
declared there, and one of the row's files (or the header of a .cpp named)
must hold it. The files that
include <windows.h> speak the system's own names, not the stand-ins', and are
left out.
"""
import os
import re
import sys

HEADERS = ("platform/win32.h", "platform/ddraw.h", "platform/dinput.h", "platform/gdi.h")
CORE = ("app", "edit", "device", "level")
SECTION = "## Glossary of the stand-ins"


def code_only(text):
    """The text less its comments and the contents of its literals."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    return re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)


def declared(root):
    """The names the stand-in headers declare: types, constants, macros,
    functions and the methods of their records (not the records' fields)."""
    names = set()
    for header in HEADERS:
        text = code_only(open(os.path.join(root, header), encoding="utf-8").read())
        names |= set(re.findall(r"^\s*#define\s+(\w+)", text, re.M))
        names |= set(re.findall(r"\bstruct\s+(\w+)", text))
        names |= set(re.findall(r"typedef[^;]*?\(\*\s*(\w+)\)", text))
        names |= set(re.findall(r"typedef[^;(]*?\b(\w+)\s*;", text))
        names |= set(re.findall(r"constexpr\s+[\w:]+\s+(\w+)\s*=", text))
        names |= set(re.findall(r"extern\s+const\s+\w+\s+(\w+)\s*;", text))
        names |= set(re.findall(r"^\s*(?:inline\s+)?[\w:]+\s*\*?\s+\**(\w+)\s*\(", text, re.M))
    names.discard("operator")
    return names


def used(root, names):
    """The declared names the core's files use, each with a file using it."""
    found = {}
    for folder in CORE:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                text = open(path, encoding="utf-8", errors="replace").read()
                if re.search(r"#include\s*<windows\.h>", text):
                    continue
                for token in set(re.findall(r"\b\w+\b", code_only(text))) & names:
                    found.setdefault(token, os.path.relpath(path, root))
    return found


def glossary_rows(root):
    """The rows of the glossary's tables: (line number, names, files)."""
    rows = []
    inside = False
    lines = open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8").read().split("\n")
    for number, line in enumerate(lines, 1):
        if line.startswith("## "):
            inside = line == SECTION
        elif inside and line.startswith("| `"):
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            rows.append((number, re.findall(r"`([^`]+)`", cells[0]), re.findall(r"`([^`]+)`", cells[-1])))
    return rows


def main():
    root = sys.argv[1]
    names = declared(root)
    uses = used(root, names)
    rows = glossary_rows(root)
    faults = []
    if not rows:
        faults.append("docs/architecture.md has no section %r with rows" % SECTION)
    listed, families = set(), []
    for number, entries, files in rows:
        where = "docs/architecture.md:%d" % number
        texts = []
        for path in files:
            if not os.path.isfile(os.path.join(root, path)):
                faults.append("%s: %s is no file" % (where, path))
                continue
            # A call's row names its .cpp; the types and constants beside it are in its header.
            for named in (path, re.sub(r"\.cpp$", ".h", path)):
                if os.path.isfile(os.path.join(root, named)):
                    texts.append(code_only(open(os.path.join(root, named), encoding="utf-8").read()))
        for entry in entries:
            if entry.endswith("_*"):
                families.append(entry[:-1])
                if not any(re.search(r"\b" + re.escape(entry[:-1]) + r"\w", text) for text in texts):
                    faults.append("%s: no name of %s in %s" % (where, entry, ", ".join(files)))
                continue
            name = entry.split("::")[-1]
            listed.add(name)
            if name not in names:
                faults.append("%s: %s is not declared in the stand-in headers" % (where, entry))
            elif not any(re.search(r"\b" + re.escape(name) + r"\b", text) for text in texts):
                faults.append("%s: %s is not in %s" % (where, entry, ", ".join(files)))
    for name, path in sorted(uses.items()):
        if name not in listed and not any(name.startswith(prefix) for prefix in families):
            faults.append("%s uses %s, which the glossary of docs/architecture.md does not list" % (path, name))
    for fault in faults:
        print("check_glossary: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
