#!/usr/bin/env python3
"""Each installed program's manual page documents everything its --help
names: every option (-o, --scale), every command of the level tool, every
QUILLMOOR_ variable; and groff reads the page without a warning.

    check_man_pages.py PAGE.1 PROGRAM [ARGUMENTS...]
"""
import re
import subprocess
import sys


def page_text(path):
    """The page's source with troff's escapes for dashes and fonts undone."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    text = text.replace("\\-", "-").replace("\\e", "\\")
    return re.sub(r"\\f[BIRP]", "", text)


def named_in_help(help_text):
    names = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text))
    names |= set(re.findall(r"\bQUILLMOOR_[A-Z_]+\b", help_text))
    return names


def commands_in_help(help_text):
    """A command is a word alone at the start of an indented line of usage;
    the editor's list of controls after it (checked by tests/docs/check_controls.py)
    names none."""
    usage = help_text.split("\nControls:\n")[0]
    return set(re.findall(r"^  ([a-z]+) ", usage, re.MULTILINE))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    page, command = sys.argv[1], sys.argv[2:]
    result = subprocess.run(command + ["--help"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0 or not result.stdout:
        sys.exit(f"check_man_pages: {' '.join(command)} --help failed: {result.stderr}")
    text = page_text(page)
    missing = [name for name in named_in_help(result.stdout)
               if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", text)]
    # Commands in bold, as a heading of their own or in the synopsis.
    missing += [name for name in commands_in_help(result.stdout)
                if not re.search(r"^\.B (\S+ )?" + re.escape(name) + r"\b", text, re.MULTILINE)]
    missing.sort()
    if missing:
        sys.exit(f"check_man_pages: {page} does not document {', '.join(missing)} of its --help")
    groff = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True, timeout=60)
    if groff.returncode != 0 or groff.stderr:
        sys.exit(f"check_man_pages: groff warns about {page}: {groff.stderr}")
    print(f"check_man_pages: {page} documents its --help")


if __name__ == "__main__":
    main()
