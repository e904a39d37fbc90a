#!/usr/bin/env python3
"""Every command of the kit's own programs that an installed document quotes
is one the package installs: the program exists where the package puts it,
and a command or option of it that the document quotes is one its --help
names. A build path (build/..., tools/dev.sh) or a program under another
system's name is a fault.

    check_quoted_commands.py linux|windows PROGRAM_FOLDER [--run RUNNER] DOCUMENT...

On linux the programs are quillmoor-NAME in PROGRAM_FOLDER (the package's
usr/bin); on windows NAME.exe beside the documents, run through RUNNER (the
build's wine-run) to ask their --help. A document ending in .gz is read
unpacked, a manual page with troff's escapes for dashes and fonts undone.
"""
import gzip
import os
import re
import subprocess
import sys

PROGRAMS = ("editor", "converter", "level-tool")
# Names that look like the kit's commands but are files it writes.
NOT_COMMANDS = ("quillmoor-rescue",)


def text_of(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    text = data.decode("utf-8")
    if re.search(r"\.\d(\.gz)?$", path):
        text = text.replace("\\-", "-").replace("\\e", "\\")
        text = re.sub(r"\\f[BIRP]", "", text)
    return text


def help_of(command, cache={}):
    key = tuple(command)
    if key not in cache:
        result = subprocess.run(command + ["--help"], capture_output=True, timeout=120)
        cache[key] = result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None
    return cache[key]


def main():
    args = sys.argv[1:]
    if len(args) < 3 or args[0] not in ("linux", "windows"):
        sys.exit(__doc__)
    system, folder, args = args[0], args[1], args[2:]
    runner = []
    if args[:1] == ["--run"]:
        runner, args = [args[1]], args[2:]
    edge = r"(?<![\w./\\-])"
    if system == "linux":
        names = {"quillmoor-" + p: os.path.join(folder, "quillmoor-" + p) for p in PROGRAMS}
        names["quillmoor"] = os.path.join(folder, "quillmoor")
        # The zip's names, and the built ones: level-tool is never prose.
        foreign = [edge + r"[\w-]+\.exe\b", edge + r"level-tool\b", edge + r"(?:editor|converter)(?= --?[a-z])"]
    else:
        names = {p + ".exe": os.path.join(folder, p + ".exe") for p in PROGRAMS}
        foreign = [edge + r"quillmoor(?:-[a-z]+)+", edge + r"level-tool\b(?!\.exe)",
                   edge + r"(?:editor|converter)(?= --?[a-z])"]
    # Never a command of an installed kit, on any system.
    foreign.append(r"(?<![\w.-])(?:build(?:-windows)?/[\w./-]+|tools/dev\.sh)")
    program = "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))
    quoted = re.compile(edge + "(" + program + r")(?![\w.-])((?: +--?[a-z][\w-]*| +[a-z]+(?![\w.:/-]))?)")

    faults = []
    for document in args:
        shown = os.path.basename(document)
        for number, line in enumerate(text_of(document).split("\n"), 1):
            where = "%s:%d" % (shown, number)
            # A command line: indented (the guide's examples) or in bold (a
            # manual page's synopsis and headings).
            command_line = line[:1].isspace() or line.startswith((".B ", ".BR ", ".BI "))
            for pattern in foreign:
                for match in re.finditer(pattern, line):
                    if not match.group(0).startswith(NOT_COMMANDS):
                        faults.append("%s: %s is no command the kit installs here" % (where, match.group(0)))
            for match in quoted.finditer(line):
                name, word = match.group(1), match.group(2).strip()
                path = names[name]
                if not os.access(path, os.X_OK) and not (system == "windows" and os.path.isfile(path)):
                    faults.append("%s: %s is not installed (%s)" % (where, name, path))
                    continue
                if not word or name == "quillmoor" and system == "linux" and not word.startswith("-"):
                    continue
                text = help_of(runner + [path])
                if text is None:
                    faults.append("%s: %s --help fails" % (where, name))
                elif word.startswith("-"):
                    if not re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text):
                        faults.append("%s: %s %s: its --help names no such option" % (where, name, word))
                elif command_line and name.startswith(("quillmoor-level-tool", "level-tool")):
                    if word not in re.findall(r"^  ([a-z]+) ", text, re.MULTILINE):
                        faults.append("%s: %s %s: the level tool has no such command" % (where, name, word))
    for fault in faults:
        print("check_quoted_commands: " + fault, file=sys.stderr)
    if faults:
        sys.exit(1)
    print("check_quoted_commands: %d documents quote only commands the kit installs" % len(args))


if __name__ == "__main__":
    main()
