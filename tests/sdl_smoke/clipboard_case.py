#!/usr/bin/env python3
"""Blocks between levels on a real X server: two windowed editors on two
levels, side by side under openbox, a block copied in one and pasted in the
other through X's clipboard; xclip standing in for a text editor, reading a
block the editor copied and handing one over (tabs, CR LF); the widest block,
all 5453 columns, read by xclip whole; and the block copied last kept when its
editor ends, which the next editor on the other level pastes once nobody owns
X's clipboard any more.

  clipboard_case.py [--screen WIDTHxHEIGHT] EDITOR DEMO_FOLDER

Every input is a real X event (xdotool). Each step waits for what shows it
was taken in: the editor's own lines for its mouse polls, a change of its
window's picture after a key, xclip's answer; the levels saved at the end say
what was placed where.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_case import TIMEOUT, Failure, placement, read_xwd, run, start_openbox, start_xvfb  # noqa: E402

ROWS = 12


def block_text(cells, column, row, to_column, to_row):
    """The block's text as the level tool writes a level."""
    return ''.join(' '.join('%3d' % cells[c][r] for c in range(column, to_column + 1)) + '\n'
                   for r in range(row, to_row + 1))


def write_level(folder, name, cells):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'length.txt'), 'w') as f:
        f.write('%d %s\n' % (len(cells), name))
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(bytes(v for column in cells for v in column) + b'\xff')


def read_level(folder, name):
    data = open(os.path.join(folder, name), 'rb').read()
    return [list(data[c * ROWS:(c + 1) * ROWS]) for c in range(len(data) // ROWS)]


def place(cells, rows, column, row):
    for r, values in enumerate(rows):
        for c, value in enumerate(values):
            if column + c < len(cells):
                cells[column + c][row + r] = value


def await_(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure('%s did not happen' % what)
        time.sleep(0.2)


def clipboard():
    """What xclip reads from X's clipboard, or None when nobody holds it."""
    result = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    return result.stdout.decode() if result.returncode == 0 else None


def hand_over(text):
    """xclip takes X's clipboard with text, as a text editor's copy does, and
    serves it until another program takes the clipboard."""
    subprocess.run(['xclip', '-i', '-selection', 'clipboard'], input=text.encode(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
    await_('xclip to hold the text', lambda: clipboard() == text)


class Editor:
    def __init__(self, program, folder, name, state, work, x):
        self.folder = folder
        self.name = name
        # A file of its own for each run, also a second run on the same level.
        handle, self.err_path = tempfile.mkstemp(prefix=name + '-', suffix='.err', dir=work)
        os.close(handle)
        self.err = open(self.err_path, 'w')
        env = {k: v for k, v in os.environ.items() if k not in ('QUILLMOOR_SCRIPT', 'SDL_VIDEODRIVER')}
        env.update(QUILLMOOR_WINDOWED='1', QUILLMOOR_FRAME_STATS='1', QUILLMOOR_NOTICE_MS='600000',
                   XDG_STATE_HOME=state)
        self.process = subprocess.Popen(['timeout', '-s', 'KILL', '150', program, folder], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.err)
        self.window = self.await_('the window of %s' % name, self.find_window)
        run('xdotool', 'windowsize', self.window, '940', '720')
        run('xdotool', 'windowmove', self.window, str(x), '40')
        # The window manager puts its frame's corner there: the window is a
        # border's width to the right.
        self.await_('%s at its place' % name,
                    lambda: self.geometry()[2:] == (940, 720) and x <= self.geometry()[0] <= x + 10)
        self.await_('a first frame of %s' % name, self.lit)

    def find_window(self):
        out = run('xdotool', 'search', '--name', '^%s in ' % self.name, check=False).split()
        return out[0] if out else None

    def await_(self, what, condition):
        def alive():
            if self.process.poll() is not None:
                raise Failure('the editor on %s ended (status %d) before %s:\n%s' %
                              (self.name, self.process.returncode, what, self.stderr_text()))
            return condition()
        return await_(what, alive)

    def stderr_text(self):
        self.err.flush()
        return open(self.err_path).read()

    def polls(self):
        """How many times the buttons its mouse polls report have changed."""
        return sum(line.startswith('Quillmoor: poll: buttons ') for line in self.stderr_text().splitlines())

    def lit(self):
        """Whether the window shows a picture yet (anything but black)."""
        path = os.path.join(os.path.dirname(self.err_path), 'shot.xwd')
        with open(path, 'wb') as f:
            f.write(self.shot())
        width, height, data, start, line, _, _, size = read_xwd(path)
        return any(data[start + y * line:start + y * line + size * width].strip(b'\0') for y in range(0, height, 8))

    def geometry(self):
        values = {}
        for line in run('xwininfo', '-id', self.window).splitlines():
            key, _, value = line.strip().partition(':')
            values[key] = value.strip()
        return tuple(int(values[k]) for k in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'))

    def shot(self):
        return subprocess.run(['xwd', '-silent', '-id', self.window], stdout=subprocess.PIPE,
                              timeout=TIMEOUT, check=True).stdout

    def point(self, x, y):
        """The screen point over picture pixel (x, y)."""
        left, top, width, height = self.geometry()
        _, pw, ph, px, py = placement(width, height)
        return left + px + (2 * x + 1) * pw // 1280, top + py + (2 * y + 1) * ph // 960

    def move_to(self, column, row):
        """The pointer to the middle of view cell (column, row), in three
        steps at a hand's pace."""
        tx, ty = self.point(column * 32 + 16, row * 32 + 16)
        for step in (3, 2, 1):
            run('xdotool', 'mousemove', str(tx - 6 * step), str(ty - 4 * step))
            time.sleep(0.1)
        run('xdotool', 'mousemove', str(tx), str(ty))
        time.sleep(0.1)

    def focus(self):
        run('xdotool', 'windowactivate', '--sync', self.window, check=False)
        self.await_('the focus on %s' % self.name, lambda: run('xdotool', 'getwindowfocus').strip() == self.window)
        # Frames after the focus came: a press in the frame it came is taken
        # for the click that gave it.
        self.move_to(9, 6)

    def presses(self):
        """Each press the editor saw: whether it counts (the click that gives
        the window the focus does not, however short)."""
        counted = []
        for line in self.stderr_text().splitlines():
            if line.startswith('Quillmoor: press: '):
                words = line.split()
                counted.append(words[2] == 'focused,' and int(words[3]) > 1)
        return counted

    def press_and_release(self, between=None):
        """A press of about 100 ms, and what goes on while it is held; once
        more if the editor took it for the press that gave it the focus."""
        for attempt in (1, 2):
            pressed, seen = len(self.presses()), self.polls()
            run('xdotool', 'mousedown', '1')
            time.sleep(0.1)
            counts, = self.await_('the press to reach %s' % self.name, lambda: self.presses()[pressed:pressed + 1])
            if counts and between:
                self.await_('the press seen by %s' % self.name, lambda: self.polls() >= seen + 1)
                between()
            run('xdotool', 'mouseup', '1')
            if counts:
                self.await_('%s to see the press go down and up' % self.name, lambda: self.polls() >= seen + 2)
                return
            time.sleep(0.2)
        raise Failure('%s took two presses for the one that gave it the focus' % self.name)

    def click(self, column, row):
        self.move_to(column, row)
        self.press_and_release()

    def key(self, keys):
        """A key press, and a wait until the window's picture changes."""
        before = self.shot()
        run('xdotool', 'key', keys)
        self.await_('%s to answer %s' % (self.name, keys), lambda: self.shot() != before)

    def select(self, column, row, to_column, to_row, while_held=None):
        """A Shift+drag from one view cell to another."""
        self.move_to(column, row)
        run('xdotool', 'keydown', 'shift')
        time.sleep(0.1)

        def drag():
            if while_held:
                while_held()
            self.move_to(to_column, to_row)
        try:
            self.press_and_release(drag)
        finally:
            run('xdotool', 'keyup', 'shift')
            run('xdotool', 'mouseup', '1', check=False)
        time.sleep(0.1)

    def end(self):
        self.focus()
        run('xdotool', 'key', 'F12')
        try:
            status = self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure('the editor on %s did not end after F12' % self.name)
        if status != 0:
            raise Failure('the editor on %s ended with status %d:\n%s' % (self.name, status, self.stderr_text()))

    def stop(self):
        """Ends the editor, and then its timeout, whatever state it is in."""
        if self.process.poll() is None:
            try:
                with open('/proc/%d/task/%d/children' % (self.process.pid, self.process.pid)) as f:
                    for child in f.read().split():
                        os.kill(int(child), 9)
            except OSError:
                pass
            self.process.kill()
            self.process.wait()


def check_level(folder, name, want):
    got = read_level(folder, name)
    if got != want:
        wrong = [(c, r, got[c][r], want[c][r]) for c in range(min(len(got), len(want))) for r in range(ROWS)
                 if got[c][r] != want[c][r]]
        raise Failure('%s: %d cells differ, first (column, row, saved, wanted): %s; %d columns, not %d' %
                      (name, len(wrong), wrong[:5], len(got), len(want)))


def play(program, work):
    state = os.path.join(work, 'state')
    first_folder, second_folder = os.path.join(work, 'castle'), os.path.join(work, 'forest')
    first = [[1 + (c * ROWS + r) % 255 for r in range(ROWS)] for c in range(40)]
    second = [[(c * 7 + r) % 256 if c % 97 == 0 else 0 for r in range(ROWS)] for c in range(5453)]
    write_level(first_folder, 'castle.lvl', first)
    write_level(second_folder, 'forest.lvl', second)
    for folder in (first_folder, second_folder):
        for name in ('EX.BMP', 'EDIT.BMP'):
            shutil.copy(os.path.join(DEMO, name), folder)
    editors = []
    try:
        castle = Editor(program, first_folder, 'castle.lvl', state, work, 0)
        editors.append(castle)
        forest = Editor(program, second_folder, 'forest.lvl', state, work, 960)
        editors.append(forest)

        # Copied in one, read by xclip, pasted in the other.
        castle.focus()
        castle.select(2, 1, 5, 3)
        run('xdotool', 'key', 'ctrl+c')
        copied = block_text(first, 2, 1, 5, 3)
        await_('the block on the clipboard', lambda: clipboard() == copied)
        forest.focus()
        forest.move_to(10, 5)
        forest.key('ctrl+v')
        forest.press_and_release()
        place(second, [[first[c][r] for c in range(2, 6)] for r in range(1, 4)], 10, 5)

        # Handed over as a text editor does, tabs and CR LF.
        hand_over('9\t8 7\r\n6  5 4\r\n')
        forest.move_to(1, 8)
        forest.key('ctrl+v')
        forest.press_and_release()
        place(second, [[9, 8, 7], [6, 5, 4]], 1, 8)
        forest.key('Escape')

        # The whole of the widest level: held at column 0, End, to the last
        # column; xclip reads its 261,744 bytes.
        forest.select(0, 0, 18, 11, while_held=lambda: run('xdotool', 'key', 'End'))
        run('xdotool', 'key', 'ctrl+c')
        whole = block_text(second, 0, 0, 5452, 11)
        await_('the widest block on the clipboard', lambda: clipboard() == whole)
        forest.end()
        check_level(second_folder, 'forest.lvl', second)

        # The block copied last, kept when its editor ends; X's clipboard is
        # nobody's then.
        castle.focus()
        castle.select(6, 6, 7, 7)
        run('xdotool', 'key', 'ctrl+c')
        last = block_text(first, 6, 6, 7, 7)
        await_('the second block on the clipboard', lambda: clipboard() == last)
        castle.end()
        check_level(first_folder, 'castle.lvl', first)
        kept = os.path.join(state, 'quillmoor', 'copied-block.txt')
        if not os.path.exists(kept) or open(kept).read() != last:
            raise Failure('the kept block is not the block copied last')
        await_('X\'s clipboard to be nobody\'s', lambda: clipboard() in (None, ''))

        forest = Editor(program, second_folder, 'forest.lvl', state, work, 960)
        editors.append(forest)
        forest.focus()
        forest.move_to(15, 2)
        forest.key('ctrl+v')
        forest.press_and_release()
        place(second, [[first[c][r] for c in range(6, 8)] for r in range(6, 8)], 15, 2)
        forest.end()
        check_level(second_folder, 'forest.lvl', second)
    except Failure:
        with open(os.path.join(work, 'failed.xwd'), 'wb') as f:
            subprocess.run(['xwd', '-silent', '-root'], stdout=f, timeout=TIMEOUT)
        print('(the screen then: failed.xwd)', file=sys.stderr)
        for editor in editors:
            print('--- standard error of the editor on %s:\n%s' % (editor.name, editor.stderr_text()), file=sys.stderr)
        raise
    finally:
        for editor in editors:
            editor.stop()


DEMO = None


def main(argv):
    global DEMO
    if len(argv) == 5 and argv[1] == '--screen':
        server = start_xvfb(argv[2])
        try:
            return main(argv[:1] + argv[3:])
        finally:
            server.terminate()
            server.wait()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    DEMO = argv[2]
    work = tempfile.mkdtemp(prefix='quillmoor-clipboard-')
    manager = None
    try:
        manager = start_openbox(work)
        play(os.path.realpath(argv[1]), work)
        print('clipboard: a block between two editors, both ways with xclip, the widest block, the kept block')
        shutil.rmtree(work)
        return 0
    except Failure as failure:
        print('clipboard: %s' % failure, file=sys.stderr)
        print('(files kept in %s)' % work, file=sys.stderr)
        return 1
    finally:
        if manager:
            manager.kill()
            manager.wait()


if __name__ == '__main__':
    sys.exit(main(sys.argv))
