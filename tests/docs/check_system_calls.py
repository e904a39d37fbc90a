#!/usr/bin/env python3
"""What docs/architecture.md says of the product code's system calls, checked.

  check_system_calls.py writers ROOT
      No product file outside platform/ opens a file for writing by itself:
      every file the kit writes goes through platform/safe_replace.h.
  check_system_calls.py headers ROOT
      No product file outside platform/posix/ and platform/windows/ includes a
      POSIX or Windows system header, except the files the architecture's
      "System headers outside the system folders" names, each with its reason.
"""
import pathlib
import re
import sys

PRODUCT = ["app", "edit", "device", "level", "level_tool", "converter", "platform"]
SYSTEM_FOLDERS = ["platform/posix/", "platform/windows/"]

SYSTEM_HEADER = re.compile(
    r"#\s*include\s*<((unistd|fcntl|dirent|pthread|poll|termios|dlfcn|spawn|pwd|grp|errno|signal)\.h"
    r"|sys/[a-z_/]+\.h|(windows|winsock2|ws2tcpip|shellapi|shlobj|shlwapi|objbase|io|direct|process|share)\.h)>",
    re.IGNORECASE)

# Calls that open or make a file for writing, and the statement's words that
# make a plain open one.
OPENERS = re.compile(r"\b(CreateNewFile|CreateNewFileIn|OpenFileForWriting|CreateTemporaryFileIn|creat)\s*\(")
STREAM_OPEN = re.compile(r"\b(fopen|_wfopen|freopen|OpenFileStream)\s*\([^;]*?,\s*L?\"([^\"]*)\"")
PLAIN_OPEN = re.compile(r"\b(open|openat|_open|_wopen|CreateFile[AW]?)\s*\(")
WRITE_FLAGS = re.compile(r"\b_?O_(WRONLY|RDWR|CREAT|APPEND|TRUNC)\b|\bGENERIC_WRITE\b")
CXX_STREAMS = re.compile(r"\bstd::(w?ofstream|w?fstream|basic_ofstream|basic_fstream)\b")


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def product_files(root):
    for folder in PRODUCT:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cpp", ".h", ".c"):
                yield path.relative_to(root).as_posix(), path


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def check_writers(root):
    faults = []
    for name, path in product_files(root):
        if name.startswith("platform/"):
            continue
        text = without_comments(path.read_text(encoding="utf-8"))
        found = [(m.start(), m.group(1) + "(") for m in OPENERS.finditer(text)]
        found += [(m.start(), m.group(1) + '(..., "' + m.group(2) + '")')
                  for m in STREAM_OPEN.finditer(text) if re.search(r"[wa+]", m.group(2))]
        for m in PLAIN_OPEN.finditer(text):
            statement = text[m.start():text.find(";", m.start())]
            if WRITE_FLAGS.search(statement):
                found.append((m.start(), m.group(1) + "(" + WRITE_FLAGS.search(statement).group(0) + ")"))
        found += [(m.start(), m.group(0)) for m in CXX_STREAMS.finditer(text)]
        for offset, what in sorted(found):
            faults.append(f"{name}:{line_of(text, offset)}: {what} writes a file outside platform/safe_replace.h")
    return faults


def listed_files(root):
    """The files the architecture names as including system headers: the
    backticked paths of its section's table rows, each with a reason."""
    text = (root / "docs/architecture.md").read_text(encoding="utf-8")
    section = re.search(r"^## System headers outside the system folders\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if section is None:
        return None, ["docs/architecture.md has no section \"System headers outside the system folders\""]
    listed, faults = {}, []
    for row in section.group(1).splitlines():
        cells = [cell.strip() for cell in row.strip().strip("|").split("|")] if row.startswith("|") else []
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue
        for file in re.findall(r"`([^`]+)`", cells[0]):
            listed[file] = cells[-1]
            if len(cells[-1]) < 10:
                faults.append(f"docs/architecture.md: {file} is listed without its reason")
    return listed, faults


def check_headers(root):
    listed, faults = listed_files(root)
    if listed is None:
        return faults
    including = set()
    for name, path in product_files(root):
        if any(name.startswith(folder) for folder in SYSTEM_FOLDERS):
            continue
        text = without_comments(path.read_text(encoding="utf-8"))
        headers = [m.group(1) for m in SYSTEM_HEADER.finditer(text)]
        if not headers:
            continue
        including.add(name)
        if name not in listed:
            faults.append(f"{name}: includes {', '.join(headers)} outside platform/posix/ and platform/windows/, "
                          "and docs/architecture.md does not name it with the reason")
    for name in sorted(set(listed) - including):
        faults.append(f"docs/architecture.md names {name}, which includes no system header (or is gone)")
    return faults


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("writers", "headers"):
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[2])
    faults = check_writers(root) if sys.argv[1] == "writers" else check_headers(root)
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
