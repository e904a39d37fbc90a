#!/usr/bin/env python3
"""Runs the examples of docs/headless-script.md on the shipped editor and
checks what their comments say against what the run did.

    check_script_examples.py EDITOR SOURCE_DIR

Each ```sh block is run by bash, as a reader would paste it, in a copy of the
demo level with `./editor` standing for EDITOR; the script its heredoc writes
names its check below, so an example without one fails until it gets one.
The comments give the cells and tiles to check ("over cell (4, 3)", "cells
(1, 1) to (3, 2) hold 1 2 3 / 4 5 6"), so a comment that no longer says what
the run does fails. The block of error lines is checked line by line against
the runs that give them.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROWS = 12
TILE = 32
DUMP_SIZE = 308278
START = (50, 50)


class Failure(Exception):
    pass


def blocks(text):
    """The fenced blocks: (language, lines)."""
    found = []
    language = None
    lines = []
    for line in text.split("\n"):
        fence = re.match(r"^```(\w*)\s*$", line)
        if fence and language is None:
            language, lines = fence.group(1), []
        elif fence:
            found.append((language, lines))
            language = None
        elif language is not None:
            lines.append(line)
    return found


def script_lines(block):
    """The script the block's heredoc writes: its name and its lines, the
    comments kept."""
    for i, line in enumerate(block):
        match = re.match(r"^cat > (\S+) <<'END'$", line)
        if match:
            end = block.index("END", i)
            return match.group(1), block[i + 1:end]
    raise Failure("no script written in the block:\n" + "\n".join(block))


def comment(lines, command):
    """The comment of the first line that runs `command`."""
    for line in lines:
        code, _, note = line.partition("#")
        if code.split()[:1] == [command]:
            return code.split(), note.strip()
    raise Failure("no %s line" % command)


def find(pattern, note):
    """The comment's match of pattern, or a failure naming what it lacks."""
    match = re.search(pattern, note)
    if not match:
        raise Failure("the comment %r does not say %r" % (note, pattern))
    return match


def cell(level, column, row):
    return level[column * ROWS + row]


def numbers(text):
    return tuple(int(n) for n in re.findall(r"\d+", text))


class Run:
    def __init__(self, editor, demo, scratch, name):
        self.editor = editor
        self.folder = os.path.join(scratch, name)
        shutil.copytree(demo, self.folder)
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.folder, ".state"), HOME=self.folder)
        for variable in ("QUILLMOOR_SCRIPT", "QUILLMOOR_RECOVERY_DELAYS", "QUILLMOOR_NOTICE_MS", "DISPLAY"):
            self.env.pop(variable, None)
        self.before = self.level()

    def level(self):
        with open(os.path.join(self.folder, "vmr.lvl"), "rb") as f:
            return f.read()

    def shell(self, lines):
        text = "\n".join(lines).replace("./editor", "'%s'" % self.editor)
        return subprocess.run(["bash", "-c", text], cwd=self.folder, env=self.env, capture_output=True, text=True,
                              timeout=120)

    def script(self, text):
        with open(os.path.join(self.folder, "check.txt"), "w") as f:
            f.write(text)
        return subprocess.run([self.editor], cwd=self.folder, env=dict(self.env, QUILLMOOR_SCRIPT="check.txt"),
                              capture_output=True, text=True, timeout=120)


def expect(condition, what):
    if not condition:
        raise Failure(what)


def check_play(run, lines, result):
    """A move from the start, a stroke, a dump."""
    expect(result.returncode == 0, "the editor ended with %d: %s" % (result.returncode, result.stderr))
    words, note = comment(lines, "move")
    start, end, target = find(r"from (\(\d+, \d+\)) to (\(\d+, \d+\)), over cell (\(\d+, \d+\))", note).groups()
    expect(numbers(start) == START, "the move's comment starts at %s, the cursor at %s" % (start, START))
    dx, dy = int(words[1]), int(words[2])
    expect(numbers(end) == (START[0] + dx, START[1] + dy), "move %d %d does not take the cursor to %s" % (dx, dy, end))
    expect(numbers(target) == (numbers(end)[0] // TILE, numbers(end)[1] // TILE), "%s is not under %s" % (target, end))
    tile = numbers(find(r"tile, (\d+),", comment(lines, "press")[1]).group(0))[0]
    column, row = numbers(target)
    level = run.level()
    expect(cell(run.before, column, row) != tile, "cell %s held tile %d before the run" % (target, tile))
    expect(cell(level, column, row) == tile,
           "cell %s holds %d after the run, not tile %d" % (target, cell(level, column, row), tile))
    changed = [i for i in range(len(level)) if level[i] != run.before[i]]
    expect(changed == [column * ROWS + row], "the stroke changed other cells too: %s" % changed)
    dump = comment(lines, "dump")[0][1]
    expect(os.path.getsize(os.path.join(run.folder, dump)) == DUMP_SIZE, "%s is no dump" % dump)


def check_copy(run, lines, result):
    """A paint, the recovery copy awaited, a kill; the next start opens the copy."""
    expect(result.returncode in (-9, 128 + 9), "the run did not end by KILL but with %d" % result.returncode)
    column, row = numbers(find(r"cell (\(\d+, \d+\))", comment(lines, "press")[1]).group(1))
    expect((column, row) == (START[0] // TILE, START[1] // TILE), "cell (%d, %d) is not under the start" % (column, row))
    expect(os.path.isfile(os.path.join(run.folder, ".vmr.lvl.recovery")), "no recovery copy after the kill")
    expect(run.level() == run.before, "the kill changed the level file")
    after = run.script("wait 1\n")
    expect(after.returncode == 0, "the next start ended with %d: %s" % (after.returncode, after.stderr))
    expect("recovery copy" in after.stderr and "is opened" in after.stderr,
           "the next start did not say it opened the copy: %s" % after.stderr)
    expect(cell(run.level(), column, row) == 1, "the next start did not save the painted cell")


def check_paste(run, lines, result):
    """A block set on the clipboard, floated at the cursor and placed."""
    expect(result.returncode == 0, "the editor ended with %d: %s" % (result.returncode, result.stderr))
    floats = find(r"top-left cell on cell (\(\d+, \d+\))", comment(lines, "key")[1]).group(1)
    expect(numbers(floats) == (START[0] // TILE, START[1] // TILE), "%s is not under the cursor's start" % floats)
    placed = find(r"cells (\(\d+, \d+\)) to (\(\d+, \d+\)) hold ([\d /]+)", comment(lines, "click")[1])
    (left, top), (right, bottom) = numbers(placed.group(1)), numbers(placed.group(2))
    expect((left, top) == numbers(floats), "the block is placed at %s, not where it floats" % placed.group(1))
    rows = [numbers(r) for r in placed.group(3).split("/")]
    level = run.level()
    got = [tuple(cell(level, c, r) for c in range(left, right + 1)) for r in range(top, bottom + 1)]
    expect(got == rows, "cells %s to %s hold %s, not %s" % (placed.group(1), placed.group(2), got, rows))
    changed = sum(1 for a, b in zip(level, run.before) if a != b)
    expect(changed == sum(len(r) for r in rows), "the paste changed %d cells" % changed)


CHECKS = {"play.txt": check_play, "copy.txt": check_copy, "paste.txt": check_paste}


def check_error_lines(editor, demo, scratch, lines, play):
    """The error lines: `play.txt:4:` from the first example with its line 4
    made `wait 0`, `play.txt:0:` from no play.txt at all; each exits with 2."""
    faults = []
    for line in lines:
        match = re.match(r"^play\.txt:(\d+): ", line)
        if not match:
            faults.append("an error line of no known run: %s" % line)
            continue
        run = Run(editor, demo, scratch, "error-%s" % match.group(1))
        number = int(match.group(1))
        if number:
            script = list(play)
            script[number - 1] = "wait 0"
            with open(os.path.join(run.folder, "play.txt"), "w") as f:
                f.write("\n".join(script) + "\n")
        result = subprocess.run([editor], cwd=run.folder, env=dict(run.env, QUILLMOOR_SCRIPT="play.txt"),
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 2 or line not in result.stderr.splitlines():
            faults.append("%s: the run ended with %d and said %r" % (line, result.returncode, result.stderr))
    return faults


def main():
    editor, source = sys.argv[1], sys.argv[2]
    editor = os.path.abspath(editor)
    demo = os.path.join(source, "demo")
    with open(os.path.join(source, "docs", "headless-script.md"), encoding="utf-8") as f:
        found = blocks(f.read())
    faults = []
    play = None
    checked = 0
    with tempfile.TemporaryDirectory(prefix="script-examples-") as scratch:
        for language, block in found:
            if language != "sh":
                continue
            name, lines = script_lines(block)
            if name == "play.txt":
                play = lines
            if name not in CHECKS:
                faults.append("%s: an example with no check in %s" % (name, os.path.basename(__file__)))
                continue
            run = Run(editor, demo, scratch, name)
            try:
                CHECKS[name](run, lines, run.shell(block))
                checked += 1
            except (Failure, OSError) as fault:
                faults.append("%s: %s" % (name, fault))
        errors = [block for language, block in found if language == "" and any(l.startswith("play.txt:") for l in block)]
        if play is None or len(errors) != 1:
            faults.append("the first example or the block of error lines is gone")
        else:
            faults += check_error_lines(editor, demo, scratch, errors[0], play)
    for fault in faults:
        print("check_script_examples: " + fault, file=sys.stderr)
    if faults:
        return 1
    print("%d examples run and checked" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
