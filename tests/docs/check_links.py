#!/usr/bin/env python3
"""Checks the links of README.md and docs/*.md: usage check_links.py SOURCE_DIR.

Every relative link must lead to a file of the repository; a #anchor must
name a heading of its file. These are the developer's documents: the
packages hold the user's guide made from docs/users-guide.txt instead. A
path to the code quoted in backticks (`level/level_files.cpp`) must exist in
the repository, so a map of the code keeps up with the code. Nothing is
fetched: links to web addresses are left alone.
"""
import os
import re
import sys

# The folders whose paths the documents quote; anything else in backticks
# (build/, a user's ~/levels) is not the repository's.
CODE_FOLDERS = ("app", "edit", "device", "level", "platform", "converter", "level_tool", "tests", "tools", "bench",
                "fuzz", "cmake", "demo", "docs", ".ci")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
CODE = re.compile(r"`([^`\n]+)`")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r"`|\*\*|\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", heading).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        found = set()
        with open(path, encoding="utf-8") as f:
            for _, line in prose_lines(f.read()):
                match = HEADING.match(line)
                if not match:
                    continue
                base = slug(match.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else "%s-%d" % (base, count))
        cache[path] = found
    return cache[path]


def check(root, document):
    faults = []
    with open(document, encoding="utf-8") as f:
        text = f.read()
    name = os.path.relpath(document, root)
    for number, line in prose_lines(text):
        where = "%s:%d" % (name, number)
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            if not os.path.isfile(resolved):
                faults.append("%s: %s leads to no file" % (where, target))
                continue
            if anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                faults.append("%s: %s names no heading of %s" % (where, target, os.path.relpath(resolved, root)))
        for quoted in CODE.findall(LINK.sub("", line)):
            if " " in quoted or not quoted.startswith(tuple(f + "/" for f in CODE_FOLDERS)):
                continue
            if re.search(r"[*?<>{}]|XXXXXX|\.\.\.", quoted):
                continue
            if not os.path.exists(os.path.join(root, quoted)):
                faults.append("%s: `%s` is no file or folder of the repository" % (where, quoted))
    return faults


def main():
    root = os.path.abspath(sys.argv[1])
    documents = [os.path.join(root, "README.md")]
    documents += sorted(os.path.join(root, "docs", n) for n in os.listdir(os.path.join(root, "docs")) if n.endswith(".md"))
    faults = []
    for document in documents:
        faults += check(root, document)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
