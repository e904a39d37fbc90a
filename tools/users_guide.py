#!/usr/bin/env python3
"""Writes the user's guide for one system from its one source, docs/users-guide.txt:
the zip's README.txt (Windows) and the .deb's README (Linux).

    users_guide.py SOURCE linux|windows OUTPUT [--crlf]

A line that begins with "[linux] " or "[windows] " belongs to that system
only; {editor}, {converter}, {level-tool} and {quillmoor} become the programs'
names there (editor.exe in the zip, quillmoor-editor in the package). The
paragraphs and list items are wrapped again at 76 columns, since the names
differ in length; indented lines (tables, commands) stay as they are, and a
heading's underline is made as long as the heading.
"""
import re
import sys
import textwrap

NAMES = {
    "linux": {"editor": "quillmoor-editor", "converter": "quillmoor-converter", "level-tool": "quillmoor-level-tool",
              "quillmoor": "quillmoor"},
    "windows": {"editor": "editor.exe", "converter": "converter.exe", "level-tool": "level-tool.exe",
                "quillmoor": "editor.exe"},
}
WIDTH = 76
MARK = re.compile(r"^\[(linux|windows)\] ?")
UNDERLINE = re.compile(r"^(=+|-+)$")


def lines_for(source, system):
    kept = []
    for line in source.split("\n"):
        match = MARK.match(line)
        if match:
            if match.group(1) != system:
                continue
            line = line[match.end():]
        kept.append(re.sub(r"\{(editor|converter|level-tool|quillmoor)\}", lambda m: NAMES[system][m.group(1)], line))
    return kept


def wrapped(words_lines, first, rest):
    # A size ("640 x 480") stays on one line.
    text = re.sub(r"(\d) x (\d)", "\\1\0x\0\\2", " ".join(line.strip() for line in words_lines))
    lines = textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=rest, break_long_words=False,
                          break_on_hyphens=False)
    return [line.replace("\0", " ") for line in lines]


def layout(lines):
    out = []
    paragraph, item = [], []

    def flush():
        nonlocal paragraph, item
        if paragraph:
            out.extend(wrapped(paragraph, "", ""))
        if item:
            out.extend(wrapped([item[0][2:]] + item[1:], "- ", "  "))
        paragraph, item = [], []

    for index, line in enumerate(lines):
        following = lines[index + 1] if index + 1 < len(lines) else ""
        if UNDERLINE.match(line):
            continue  # made anew below its heading
        if line and not line[0].isspace() and UNDERLINE.match(following):
            flush()
            out.extend([line, following[0] * len(line)])
        elif not line.strip():
            flush()
            out.append("")
        elif line.startswith("- "):
            flush()
            item = [line]
        elif item and re.match(r"^  \S", line):
            item.append(line)
        elif line[0].isspace():
            flush()
            out.append(line.rstrip())
        else:
            if item:
                flush()
            paragraph.append(line)
    flush()
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[2] not in NAMES:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as file:
        text = layout(lines_for(file.read(), sys.argv[2]))
    newline = "\r\n" if sys.argv[4:] == ["--crlf"] else "\n"
    with open(sys.argv[3], "w", encoding="utf-8", newline=newline) as file:
        file.write(text)


if __name__ == "__main__":
    main()
