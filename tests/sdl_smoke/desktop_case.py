#!/usr/bin/env python3
"""Plays a user on the editor's SDL2 backend on a real X server and checks every
screenshot, pixel for pixel, against the scripted backend's dump of the same
state, scaled and centred on black.

  desktop_case.py [--screen WIDTHxHEIGHT] CASE EDITOR DEMO_FOLDER

Runs on the display in $DISPLAY, or with --screen on an Xvfb of that size
that it starts on a display number the server picks itself (so that runs
side by side never take the same one). Every
move and click sent to the real editor is written to a script as well; a
check replays that script on the scripted backend, dumps its screen and
compares. Each check is followed by a click that must paint the cell under
the cursor; the saved level must hold every painted cell at the end.

In full screen the moves are relative motion, which the editor reads as the
mouse's own; in a window they put the system pointer on the picture pixel
where the cursor is to go, which the editor's cursor follows.
"""
import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20


class Failure(Exception):
    pass


def read_xwd(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, masks, color_count = fields[11], fields[12], fields[14:17], fields[19]
    # Pixels of 3 or 4 bytes: xwd writes either, depending on the windows it reads.
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise Failure('%s: not a true-colour window dump' % path)
    start = header_size + color_count * 12
    return width, height, data, start, bytes_per_line, masks, 'little' if byte_order == 0 else 'big', bits_per_pixel // 8


def read_dump(path):
    data = open(path, 'rb').read()
    if len(data) != 308278 or data[:2] != b'BM':
        raise Failure('%s: not a screen dump' % path)
    palette = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i]) for i in range(256)]
    rows = [data[1078 + (479 - y) * 640:1078 + (480 - y) * 640] for y in range(480)]
    return palette, rows


def placement(width, height):
    """The picture's scale, size and place: the largest whole factor that fits,
    or, in a drawable under 640 x 480, shrunk to fit in its own shape (scale 0)."""
    scale = min(width // 640, height // 480)
    if scale >= 1:
        w, h = 640 * scale, 480 * scale
    elif width * 480 <= height * 640:
        w, h = width, max(1, width * 480 // 640)
    else:
        w, h = max(1, height * 640 // 480), height
    return scale, w, h, (width - w) // 2, (height - h) // 2


def compare(shot, dump, skip=None, loose=False):
    """None when the window dump shows the screen dump scaled by the largest
    whole factor and centred on black, else what differs. skip is a rectangle
    (x, y, w, h) of the shot that is not compared. A shrunk picture takes the
    source pixel under each pixel's centre; loose lets it take a neighbour of
    that one instead, as a GPU's sampler may round the other way."""
    width, height, data, start, line, masks, order, size = read_xwd(shot)
    palette, rows = read_dump(dump)
    scale, pw, ph, left, top = placement(width, height)
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def pack(colour):
        value = sum(c << s for c, s in zip(colour, shifts))
        return value.to_bytes(size, order)

    def unpack(pixel):
        value = int.from_bytes(pixel, order)
        return tuple((value & m) >> s for m, s in zip(masks, shifts))

    mask = sum(masks).to_bytes(size, order)
    row_mask = int.from_bytes(mask * width, 'big')
    packed = [pack(c) for c in palette]
    black = pack((0, 0, 0))
    side = black * left
    right = black * (width - left - pw)
    columns = [(2 * x + 1) * 640 // (2 * pw) for x in range(pw)]
    wrong = 0
    first = None
    for y in range(height):
        got = data[start + y * line:start + y * line + size * width]
        source_y = None
        if top <= y < top + ph and scale:
            want = side + b''.join(packed[i] * scale for i in rows[(y - top) // scale]) + right
        elif top <= y < top + ph:
            source_y = (2 * (y - top) + 1) * 480 // (2 * ph)
            want = side + b''.join(packed[rows[source_y][x]] for x in columns) + right
        else:
            want = black * width
        if got == want:
            continue
        # The bits outside the colour masks (a GL's alpha) are no part of the colour.
        got = (int.from_bytes(got, 'big') & row_mask).to_bytes(len(got), 'big')
        if got == want:
            continue
        if skip and skip[1] <= y < skip[1] + skip[3]:
            cut = slice(size * skip[0], size * (skip[0] + skip[2]))
            if bytes(got[:cut.start]) + got[cut.stop:] == bytes(want[:cut.start]) + want[cut.stop:]:
                continue
        bad = []
        # Pixel by pixel only where it is needed: the first wrong row, and a
        # shrunk picture compared loosely.
        if first is None or (loose and source_y is not None):
            for x in range(width):
                if skip and skip[0] <= x < skip[0] + skip[2] and skip[1] <= y < skip[1] + skip[3]:
                    continue
                g = got[size * x:size * x + size]
                w = want[size * x:size * x + size]
                if g == w:
                    continue
                if loose and source_y is not None and left <= x < left + pw:
                    near = [packed[rows[min(max(source_y + dy, 0), 479)][min(max(columns[x - left] + dx, 0), 639)]]
                            for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
                    if g in near:
                        continue
                bad.append((x, y, unpack(g), unpack(w)))
                if not loose:
                    break
            if not bad:
                continue
        wrong += 1
        if first is None:
            first = bad[0]
    if not wrong:
        return None
    x, y, g, w = first
    return ('%d x %d at scale %d: %d rows differ; first at (%d, %d): %s, not %s' %
            (width, height, scale, wrong, x, y, g, w))


class CursorImage(ctypes.Structure):
    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort), ('height', ctypes.c_ushort),
                ('xhot', ctypes.c_ushort), ('yhot', ctypes.c_ushort), ('serial', ctypes.c_ulong),
                ('pixels', ctypes.POINTER(ctypes.c_ulong)), ('atom', ctypes.c_ulong), ('name', ctypes.c_char_p)]


def system_pointer_shown():
    """Whether the X server draws a visible pointer now (any pixel of the
    pointer's image not transparent)."""
    x11 = ctypes.CDLL('libX11.so.6')
    fixes = ctypes.CDLL('libXfixes.so.3')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    fixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure('can\'t open the display for the pointer\'s image')
    try:
        image = fixes.XFixesGetCursorImage(display)
        if not image:
            raise Failure('no pointer image from the X server')
        shown = any(image.contents.pixels[i] >> 24 for i in range(image.contents.width * image.contents.height))
        x11.XFree(image)
        return shown
    finally:
        x11.XCloseDisplay(display)


def run(*command, check=True):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
    if check and result.returncode != 0:
        raise Failure('%s failed: %s' % (' '.join(command), result.stderr.strip()))
    return result.stdout


class Session:
    def __init__(self, editor, demo, work, windowed, environment, new_level=False):
        self.editor = editor
        self.work = work
        self.play = os.path.join(work, 'play')
        self.replay = os.path.join(work, 'replay')
        for folder in (self.play, self.replay):
            os.mkdir(folder)
            for name in ('EX.BMP', 'EDIT.BMP'):
                shutil.copy(os.path.join(demo, name), folder)
            with open(os.path.join(folder, 'length.txt'), 'w') as f:
                f.write('19 test.lvl\n')
        # An empty level file, unless the case wants the start-up box that a
        # missing one brings.
        if not new_level:
            open(os.path.join(self.play, 'test.lvl'), 'w').close()
        self.script = ['wait 2']
        self.cursor = [50, 50]
        self.windowed = windowed
        # Each painted cell and the tile it holds.
        self.painted = {}
        self.selected = 1
        self.checks = 0
        # Each idle spell: its length, the editor's returns from its waits
        # and its threads' voluntary context switches in it.
        self.spells = []
        # To list every check that fails, for instance on an older editor.
        self.keep_going = os.environ.get('QUILLMOOR_SMOKE_KEEP_GOING') == '1'
        self.failures = []
        env = {k: v for k, v in os.environ.items() if k not in ('QUILLMOOR_SCRIPT', 'SDL_VIDEODRIVER')}
        env.pop('QUILLMOOR_WINDOWED', None)
        if windowed:
            env['QUILLMOOR_WINDOWED'] = '1'
        env['QUILLMOOR_FRAME_STATS'] = '1'
        env.update(environment)
        self.environment = env
        self.accelerated = environment.get('QUILLMOOR_RENDERER') == 'accelerated'
        self.err = open(os.path.join(work, 'editor.err'), 'w')
        self.started = time.monotonic()
        # Off the window to come: a window's cursor follows the pointer once it is over the picture.
        run('xdotool', 'mousemove', '0', '0')
        # A message box would block, so the editor is killed after a while whatever happens.
        self.process = subprocess.Popen(['timeout', '-s', 'KILL', '120', editor], cwd=self.play, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.err)
        self.window = self.await_('a window named Quillmoor', self.find_window)
        self.await_('a first frame', lambda: self.screen_lit())

    def editor_pid(self):
        """The editor under its timeout."""
        children = open('/proc/%d/task/%d/children' % (self.process.pid, self.process.pid)).read().split()
        if not children:
            raise Failure('the editor is not running')
        return int(children[0])

    def gl_loaded(self):
        """Whether a GL driver is mapped into the editor, with its threads
        (less the editor's own helpers: the one that writes the level's
        recovery copy and the one that passes a close request on)."""
        pid = self.editor_pid()
        maps = open('/proc/%d/maps' % pid).read()
        threads = 0
        for task in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/comm' % (pid, task)) as comm:
                threads += comm.read().strip() not in ('level-recovery', 'close-wake')

        return any(name in maps for name in ('libGLX', 'libGL.so', 'libEGL', '_dri.so', 'libLLVM')), threads

    def check_gl_check(self):
        """The GL driver is checked only when the machine chooses the path and
        lists a GPU, or the tests force the check; a forced check on this
        software GL must name a software rasterizer."""
        request = self.environment.get('QUILLMOOR_RENDERER')
        forced = self.environment.get('QUILLMOOR_GL_CHECK') == '1'
        nodes = os.listdir('/dev/dri') if os.path.isdir('/dev/dri') else []
        listed = os.path.exists('/dev/nvidia0') or any(node.startswith('renderD') for node in nodes)
        wanted = request not in ('software', 'accelerated') and (forced or listed)
        found = re.findall(r'^Quillmoor: GL check: "(.*)"$', self.stderr_text(), re.M)
        if bool(found) != wanted or len(found) > 1:
            raise Failure('%d checks of the GL driver where %s expected (GPU listed: %s, check forced: %s)' %
                          (len(found), 'one was' if wanted else 'none was', listed, forced))
        if forced and not listed and not re.search(r'llvmpipe|softpipe|swrast|software rasterizer', found[0], re.I):
            raise Failure('the forced check read %r, which names no software rasterizer' % found[0])

    def wakes(self):
        """The editor's returns from its waits so far, and the voluntary
        context switches of all its threads (each time one gave up the
        processor: to wait, to sleep, for the disk)."""
        returns = len(re.findall(r'^Quillmoor: wait returned', self.stderr_text(), re.M))
        pid = self.editor_pid()
        switches = 0
        for task in os.listdir('/proc/%d/task' % pid):
            try:
                for line in open('/proc/%d/task/%s/status' % (pid, task)):
                    if line.startswith('voluntary_ctxt_switches:'):
                        switches += int(line.split()[1])
            except OSError:
                pass  # a thread that ended meanwhile
        return returns, switches

    def idle_spell(self, seconds):
        """Leaves the editor alone for a while, counting what woke it."""
        returns, switches = self.wakes()
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        now_returns, now_switches = self.wakes()
        self.spells.append((elapsed, now_returns - returns, now_switches - switches))

    def stderr_text(self):
        self.err.flush()
        return open(os.path.join(self.work, 'editor.err')).read()

    def find_window(self):
        out = run('xdotool', 'search', '--name', 'Quillmoor$', check=False).split()
        return out[0] if out else None

    def screen_lit(self):
        shot = self.shoot(True)
        width, height, data, start, line, masks, order, size = read_xwd(shot)
        return any(data[start + y * line:start + y * line + size * width].strip(b'\0') for y in range(0, height, 16))

    def await_(self, what, condition, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise Failure('the editor ended (status %d) before %s' % (self.process.returncode, what))
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure('%s did not happen' % what)
            time.sleep(0.25)

    def shoot(self, whole_screen):
        shot = os.path.join(self.work, 'shot.xwd')
        target = ['-root'] if whole_screen else ['-id', self.window]
        with open(shot, 'wb') as f:
            subprocess.run(['xwd', '-silent'] + target, stdout=f, check=True, timeout=TIMEOUT)
        return shot

    def geometry(self):
        """The editor window's place on the screen and its size."""
        info = run('xwininfo', '-id', self.window)
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(':')
            values[key] = value.strip()
        return tuple(int(values[k]) for k in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'))

    def pointer_over(self, x, y):
        """The screen point that puts the cursor on picture pixel (x, y), and
        the pixel it really lands on (a shrunk picture skips some)."""
        left, top, width, height = self.geometry()
        _, pw, ph, px, py = placement(width, height)
        sx = px + (2 * x + 1) * pw // 1280
        sy = py + (2 * y + 1) * ph // 960
        return left + sx, top + sy, (sx - px) * 640 // pw, (sy - py) * 480 // ph

    def pointer_location(self):
        values = dict(item.split('=', 1) for item in run('xdotool', 'getmouselocation', '--shell').split())
        return int(values['X']), int(values['Y'])

    def resize(self, width, height):
        """Resizes the window and waits until the window manager has done it:
        the cursor's place is then worked out from the new geometry."""
        before = self.geometry()
        run('xdotool', 'windowsize', self.window, str(width), str(height))
        # The window manager may round the size (or keep a minimum): what
        # counts is that it changed and then held still.
        last = [before]

        def settled():
            now = self.geometry()
            done = now != before and now == last[0]
            last[0] = now
            return done

        self.await_('a new size after asking for %d x %d' % (width, height), settled)

    def follow_pointer(self):
        """After the window changed under a still pointer, the cursor goes to
        the picture pixel now under it."""
        left, top, width, height = self.geometry()
        _, pw, ph, px, py = placement(width, height)
        sx, sy = self.pointer_location()
        sx, sy = sx - left - px, sy - top - py
        if not (0 <= sx < pw and 0 <= sy < ph):
            raise Failure('the pointer is not over the picture after the window changed')
        x, y = sx * 640 // pw, sy * 480 // ph
        self.script += ['move %d %d' % (x - self.cursor[0], y - self.cursor[1]), 'wait 1']
        self.cursor = [x, y]

    def toggle_full_screen(self):
        run('xdotool', 'key', 'alt+Return')
        self.windowed = not self.windowed

    def move(self, dx, dy):
        if self.windowed:
            sx, sy, x, y = self.pointer_over(self.cursor[0] + dx, self.cursor[1] + dy)
            run('xdotool', 'mousemove', str(sx), str(sy))
            time.sleep(0.15)
            self.script += ['move %d %d' % (x - self.cursor[0], y - self.cursor[1]), 'wait 1']
            self.cursor = [x, y]
            return
        run('xdotool', 'mousemove_relative', '--', str(dx), str(dy))
        time.sleep(0.15)
        self.script += ['move %d %d' % (dx, dy), 'wait 1']
        x, y = self.cursor[0] + dx, self.cursor[1] + dy
        if 0 < x < 640:
            self.cursor[0] = x
        if 0 < y < 480:
            self.cursor[1] = y

    def click(self):
        """A press of about 100 ms on the cell under the cursor."""
        run('xdotool', 'mousedown', '1')
        time.sleep(0.1)
        run('xdotool', 'mouseup', '1')
        time.sleep(0.2)
        self.script += ['press 0', 'wait 2', 'release 0', 'wait 1']
        self.paint_here()

    def tap(self, paints=True):
        """A tap as short as a touchpad's: the press and the release sent at
        once, so that both may fall between two of the editor's polls. Before
        anything else moves, the editor's polls have seen the button go down
        and up again (it says so on standard error)."""
        seen = self.polls_seen()
        run('xdotool', 'click', '1')
        self.await_('the editor\'s polls to see the tap down and up', lambda: self.polls_seen() >= seen + 2)
        self.script += ['click 0', 'wait 2']
        if paints:
            self.paint_here()

    def paint_here(self):
        self.painted[(self.cursor[0] // 32, self.cursor[1] // 32)] = self.selected

    def polls_seen(self):
        """How many times the buttons the editor's polls report have changed."""
        return sum(line.startswith('Quillmoor: poll: buttons ') for line in self.stderr_text().splitlines())

    def expected_dump(self):
        """The scripted backend's screen after the same moves and clicks."""
        script = os.path.join(self.work, 'replay.txt')
        with open(script, 'w') as f:
            f.write('\n'.join(self.script + ['wait 2', 'dump expected.bmp', 'close']) + '\n')
        env = dict(os.environ, QUILLMOOR_SCRIPT=script)
        subprocess.run([self.editor], cwd=self.replay, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        os.remove(os.path.join(self.replay, 'test.lvl'))
        return os.path.join(self.replay, 'expected.bmp')

    def check(self, what, whole_screen, skip=None, timeout=10):
        """Waits until the screen (or the window) shows the expected picture."""
        loose = self.accelerated
        dump = self.expected_dump()
        self.checks += 1
        last = [None]

        def matches():
            last[0] = compare(self.shoot(whole_screen), dump, skip, loose)
            return last[0] is None

        try:
            self.await_(what, matches, timeout)
        except Failure as failure:
            kept = os.path.join(self.work, 'failed-%d.xwd' % self.checks)
            shutil.copy(os.path.join(self.work, 'shot.xwd'), kept)
            report = '%s: %s (screenshot kept in %s)' % (what, last[0] or failure, kept)
            if not self.keep_going or self.process.poll() is not None:
                raise Failure(report)
            self.failures.append(report)
            print('FAILED ' + report, file=sys.stderr)

    def paint_next(self, dx, dy):
        """Moves to a new cell and paints it."""
        self.move(dx, dy)
        self.click()

    def paint_at(self, x, y):
        """Paints the cell under picture pixel (x, y), wherever the cursor was."""
        self.paint_next(x - self.cursor[0], y - self.cursor[1])

    def buttons_seen(self):
        """Each press the editor saw, as whether it had the focus and how many
        frames after the focus came, and each release, as 'release'."""
        seen = []
        for line in self.stderr_text().splitlines():
            if line.startswith('Quillmoor: press: '):
                words = line.split()
                seen.append((words[2] == 'focused,', int(words[-6])))
            elif line == 'Quillmoor: release':
                seen.append('release')
        return seen

    def frame_stats(self):
        """The editor's frame counts, from its line at the end."""
        for line in self.stderr_text().splitlines():
            if line.startswith('Quillmoor: frames: '):
                numbers = [float(word) for word in line.replace(',', ' ').split() if word[0].isdigit()]
                keys = ('presented', 'shown', 'idle_waits', 'idle_seconds', 'mouse_wakes', 'mouse_wakes_drawn',
                        'wait_returns')
                return dict(zip(keys, numbers))
        raise Failure('no line of frame counts on standard error')

    def close(self):
        run('xdotool', 'key', 'Escape')
        try:
            status = self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure('the editor did not end after Esc')
        if status != 0:
            raise Failure('the editor ended with status %d' % status)
        want = bytearray(19 * 12) + b'\xff'
        for (column, row), tile in self.painted.items():
            want[column * 12 + row] = tile
        got = open(os.path.join(self.play, 'test.lvl'), 'rb').read()
        if got != bytes(want):
            raise Failure('test.lvl holds %s, not %s' % (got.hex(), bytes(want).hex()))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def start_openbox(work):
    log = open(os.path.join(work, 'openbox.log'), 'w')
    manager = subprocess.Popen(['openbox', '--sm-disable'], stdout=log, stderr=log)
    deadline = time.monotonic() + TIMEOUT
    while '_NET_SUPPORTING_WM_CHECK(WINDOW)' not in run('xprop', '-root', check=False):
        if time.monotonic() > deadline or manager.poll() is not None:
            raise Failure('openbox did not start')
        time.sleep(0.2)
    return manager


def map_window(geometry):
    """An X client window (xlogo) at geometry; returns the process once it shows."""
    title = 'cover-%s' % geometry.split('+')[0]
    process = subprocess.Popen(['xlogo', '-geometry', geometry, '-title', title], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + TIMEOUT
    while not run('xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title, check=False).strip():
        if time.monotonic() > deadline:
            raise Failure('xlogo did not show')
        time.sleep(0.2)
    return process


def bare_full_screen(session):
    """No window manager: full screen must still cover the display. The GL
    here is software, which the check (forced, as a machine without a GPU
    would skip it) finds, so the picture does not go through it; an unknown
    renderer name is reported and changes nothing, and SDL's own variables
    can't bring the GL back."""
    gl, threads = session.gl_loaded()
    if gl or threads != 1:
        raise Failure('the editor loaded a GL driver (%s) or runs %d threads on a software GL' % (gl, threads))
    message = 'QUILLMOOR_RENDERER=fast is neither "software" nor "accelerated"'
    if message not in session.stderr_text():
        raise Failure('no message about QUILLMOOR_RENDERER=fast on standard error')
    bare_checks(session)


def bare_accelerated(session):
    """The accelerated path, asked for, wins over SDL's variables and shows
    the same picture."""
    gl, threads = session.gl_loaded()
    if not gl:
        raise Failure('QUILLMOOR_RENDERER=accelerated did not put the picture through the GL')
    bare_checks(session)


def bare_checks(session):
    session.check('full screen without a window manager', True)
    session.paint_next(30, 40)
    # A window mapped over the idle editor and gone again.
    cover = map_window('500x300+300+300')
    time.sleep(0.5)
    cover.kill()
    cover.wait()
    session.check('the picture back where a window went', True)
    session.paint_next(60, 20)
    # Alt+Enter to a window and back, with nobody to manage either.
    session.toggle_full_screen()
    session.check('a window after Alt+Enter', False)
    session.paint_next(-40, 30)
    session.toggle_full_screen()
    session.check('full screen after Alt+Enter', True)
    session.paint_next(50, -20)


def startup_box(session):
    """The box a new level brings at start-up, dismissed as a user does:
    afterwards the editor is full screen again and takes the mouse."""
    if '"test.lvl" does not exist' not in session.stderr_text():
        raise Failure('no notice of the new level on standard error')

    def box():
        """The box's window and whether the look succeeded: its window has no
        class, so xdotool's search does not list it, and the tree walk fails
        when a window goes during it."""
        result = subprocess.run(['xwininfo', '-root', '-tree'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, timeout=TIMEOUT)
        if result.returncode != 0:
            return None, False
        for line in result.stdout.splitlines():
            found = re.match(r'\s*(0x[0-9a-f]+) "Quillmoor": \(\)\s+(\d+)x(\d+)', line)
            if found and int(found.group(2)) < 1000:
                return found.group(1), True
        return None, True

    window = session.await_('the start-up box', lambda: box()[0])
    run('xdotool', 'windowactivate', '--sync', window, check=False)
    run('xdotool', 'key', 'Return')
    session.await_('the start-up box to go', lambda: box() == (None, True))
    session.window = session.find_window()
    session.check('full screen after the start-up box', True)
    session.paint_next(30, 40)


def openbox_desktop(session):
    """Full screen, a window over the idle editor, Alt+Enter both ways, a
    window resized below its first size."""
    session.check('full screen with openbox', True)
    session.paint_next(30, 40)

    # Another window on top takes the focus; a second one keeps it while the
    # first goes, so the editor is inactive when it is exposed.
    cover = map_window('600x400+660+340')
    keeper = map_window('60x60+20+20')
    time.sleep(0.5)
    cover.kill()
    cover.wait()
    time.sleep(0.5)
    # The small window lies in the black band left of the picture.
    session.check('the picture back where a window went', True, skip=(0, 0, 320, 1080))
    keeper.kill()
    keeper.wait()
    run('xdotool', 'windowactivate', '--sync', session.window)
    session.check('the picture with the focus back', True)
    session.paint_next(40, 30)

    session.toggle_full_screen()
    session.check('a window after Alt+Enter', False)
    session.paint_next(40, 40)

    session.resize(900, 700)
    session.follow_pointer()
    session.check('the window resized to 900 x 700', False)
    session.paint_at(250, 230)

    # Below the minimum size (xdotool goes past the hint): shrunk, all of it.
    session.resize(500, 400)
    session.follow_pointer()
    session.check('the window resized to 500 x 400', False)
    session.paint_at(190, 300)

    session.toggle_full_screen()
    session.check('full screen after Alt+Enter', True)
    session.paint_next(30, 50)


def openbox_window(session):
    """In a window the cursor follows the system pointer, which can leave the
    window; a drag out of the window paints nothing at the edge, and the
    click that gives the window the focus paints nothing, however short."""
    session.check('a window with openbox', False)
    # The system pointer put on a cell: a click paints it, and over the
    # picture only the editor's cursor shows.
    session.paint_at(112, 112)
    session.await_('the system pointer hidden over the picture', lambda: not system_pointer_shown())
    left, top, width, height = session.geometry()
    # Out to the left: the pointer goes there (it is not held by the window)
    # and the cursor stays where it left.
    outside = (max(0, left - 40), top + height // 2)
    run('xdotool', 'mousemove', str(outside[0]), str(outside[1]))
    if session.pointer_location() != outside:
        raise Failure('the pointer is at %s, not %s outside the window' % (session.pointer_location(), outside))
    session.check('the cursor where the pointer left the window', False)
    if not system_pointer_shown():
        raise Failure('the system pointer is hidden outside the window')

    # Drags out of the window, across the top and across the left edge, the
    # button let go outside: only the cell pressed first is painted.
    for x, y, out in ((200, 40, (left + 400, max(0, top - 30))), (40, 200, (max(0, left - 30), top + 400))):
        session.move(x - session.cursor[0], y - session.cursor[1])
        run('xdotool', 'mousedown', '1')
        session.script += ['press 0', 'wait 2']
        session.painted[(x // 32, y // 32)] = session.selected
        session.check('the cell under a press', False)
        run('xdotool', 'mousemove', str(out[0]), str(out[1]))
        time.sleep(0.2)
        run('xdotool', 'mouseup', '1')
        time.sleep(0.2)
        session.script += ['release 0', 'wait 1']
        session.check('nothing painted by a drag out of the window', False)

    # Another window takes the focus; the click that brings it back only
    # moves the cursor, the next one paints: a press of 100 ms, then a tap.
    focus_click(session, 300, 260, False)
    focus_click(session, 420, 330, True)


def focus_click(session, x, y, tap):
    """Another window takes the focus; the click on (x, y) that brings it back
    (a press of 100 ms, or a tap) only moves the cursor, the next one paints."""
    other = map_window('300x200+20+20')
    try:
        cover = run('xdotool', 'search', '--sync', '--onlyvisible', '--name', '^cover-300x200$').split()[0]
        # The click below must find the focus elsewhere: awaited, as a busy
        # window manager may give it late.
        run('xdotool', 'windowactivate', cover, check=False)
        session.await_('the other window has the focus', lambda: run('xdotool', 'getwindowfocus').strip() == cover)
        time.sleep(0.5)
        session.move(x - session.cursor[0], y - session.cursor[1])
        seen = len(session.buttons_seen())
        before = list(session.script)
        cell = (session.cursor[0] // 32, session.cursor[1] // 32)
        if tap:
            run('xdotool', 'click', '1')
        else:
            run('xdotool', 'mousedown', '1')
            time.sleep(0.1)
            run('xdotool', 'mouseup', '1')
        # A move within the cell comes after the click: once the cursor shows
        # there, the editor has taken the click in.
        session.move(8, 0)
        moved = session.script[len(before):]
        unpainted = shutil.copy(session.expected_dump(), os.path.join(session.work, 'unpainted.bmp'))
        click = ['click 0', 'wait 2'] if tap else ['press 0', 'wait 2', 'release 0', 'wait 1']
        session.script = before + click + moved
        painted = shutil.copy(session.expected_dump(), os.path.join(session.work, 'painted.bmp'))
        session.script = before + moved

        # SDL drops a press that comes with the focus. A busy window manager
        # may pass it on frames after the focus came, when the editor takes
        # it as an ordinary click: allowed only when the editor said so.
        def late_press():
            return any(event != 'release' and event[0] and event[1] > 1 for event in session.buttons_seen()[seen:])

        def settled():
            shot = session.shoot(False)
            if compare(shot, unpainted, None, session.accelerated) is None:
                return 'unpainted'
            return 'painted' if late_press() and compare(shot, painted, None, session.accelerated) is None else None

        if session.await_('no paint from the click that gave the focus', settled) == 'painted':
            session.script = before + click + moved
            session.painted[cell] = session.selected
        if tap:
            session.tap()
        else:
            session.click()
        session.check('a click after the focus came back', False)
    finally:
        other.kill()
        other.wait()


def openbox_taps(session):
    """Taps as short as a touchpad's, the press and the release at once: each
    of 20 paints its cell, one on the box opens the tile picker, one there
    picks a tile, and the next paints it."""
    session.check('full screen with openbox', True)
    # Row 1 from column 1 to the right, then row 3 back to the left.
    for i in range(20):
        if i == 10:
            session.move(0, 64)
        elif i > 0:
            session.move(32 if i < 10 else -32, 0)
        session.tap()
    session.check('20 cells painted by taps', True)
    session.move(620 - session.cursor[0], 10 - session.cursor[1])
    session.tap(paints=False)
    session.check('the tile picker opened by a tap on the box', True)
    # Tile 123, at (100, 200) in the picker.
    session.move(100 - session.cursor[0], 200 - session.cursor[1])
    session.tap(paints=False)
    session.selected = 123
    session.check('tile 123 picked by a tap', True)
    session.move(-40, 150)
    session.tap()
    session.check('tile 123 painted by a tap', True)


def idle(session):
    """An idle editor waits for input instead of drawing every refresh; the
    first move after a while is drawn in the very next frame."""
    session.check('the first picture', not session.windowed)
    session.idle_spell(2)
    session.move(30, 20)
    session.check('the cursor moved after an idle spell', not session.windowed)
    session.idle_spell(1)
    session.move(-10, 40)
    session.check('the cursor moved after another idle spell', not session.windowed)
    # A notice ends by itself: the deadline the editor sets for it is the one
    # thing besides input that ends its wait. Ctrl+C with nothing selected
    # shows one and changes nothing else.
    def deadlines():
        return session.stderr_text().count('Quillmoor: wait returned at its deadline\n')

    before = deadlines()
    run('xdotool', 'key', 'ctrl+c')
    session.await_("a wait that ends at the notice's end", lambda: deadlines() > before)
    session.check('the notice gone by itself', not session.windowed)


def idle_checks(session):
    """An idle editor sleeps until something happens: in a spell without
    input its waits return at most once a second (nothing should wake them
    at all; an editor that woke on a timeout of 250 ms would come back 4
    times a second, one that drew every refresh 60), and its threads give
    up the processor no more often than those returns and the frames after
    them account for. Presents beyond the start and each move are few, and
    every wait the mouse ended is followed by a frame that shows the move;
    a busy machine only makes the counts smaller."""
    for seconds, returns, switches in session.spells:
        if returns > seconds:
            raise Failure('%d returns from waits in an idle spell of %.1f s' % (returns, seconds))
        if switches > 4 * seconds:
            raise Failure('%d voluntary context switches in an idle spell of %.1f s (%d returns from waits)' %
                          (switches, seconds, returns))
    stats = session.frame_stats()
    if 'wait_returns' not in stats:
        raise Failure('the line of frame counts gives no returns from waits')
    lifetime = time.monotonic() - session.started
    if stats['presented'] > 5 * lifetime + 30:
        raise Failure('%d frames presented in %.1f s' % (stats['presented'], lifetime))
    if stats['mouse_wakes'] < 2 or stats['mouse_wakes_drawn'] != stats['mouse_wakes']:
        raise Failure('of %d waits the mouse ended, %d were followed by a frame that showed the move' %
                      (stats['mouse_wakes'], stats['mouse_wakes_drawn']))
    if stats['wait_returns'] < stats['mouse_wakes']:
        raise Failure('%d returns from waits counted, fewer than the %d the mouse ended' %
                      (stats['wait_returns'], stats['mouse_wakes']))
    print('idle spells (seconds, returns from waits, voluntary context switches): %s' %
          ', '.join('%.1f %d %d' % spell for spell in session.spells))


# name: (steps, with openbox, windowed, environment[, a new level])
CASES = {
    'bare-full-screen': (bare_full_screen, False, False,
                         {'QUILLMOOR_RENDERER': 'fast', 'SDL_FRAMEBUFFER_ACCELERATION': '1',
                          'SDL_RENDER_DRIVER': 'opengl', 'QUILLMOOR_GL_CHECK': '1'}),
    'bare-accelerated': (bare_accelerated, False, False,
                         {'QUILLMOOR_RENDERER': 'accelerated', 'SDL_FRAMEBUFFER_ACCELERATION': '0',
                          'SDL_RENDER_DRIVER': 'software'}),
    'openbox-desktop': (openbox_desktop, True, False, {}),
    'openbox-accelerated': (openbox_desktop, True, False, {'QUILLMOOR_RENDERER': 'accelerated'}),
    'openbox-startup-box': (startup_box, True, False, {}, True),
    'openbox-window': (openbox_window, True, True, {}),
    'openbox-taps': (openbox_taps, True, False, {}),
    'idle-window': (idle, True, True, {'QUILLMOOR_NOTICE_MS': '1000'}),
    'idle-full-screen': (idle, False, False, {'QUILLMOOR_NOTICE_MS': '1000'}),
}
# Cases whose frame counts are checked once the editor has ended.
AFTER_CLOSE = {'idle-window': idle_checks, 'idle-full-screen': idle_checks}


def start_xvfb(screen):
    """An Xvfb on a free display, which the server chooses and reports."""
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', screen + 'x24', '-nolisten', 'tcp',
                               '-noreset'], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read, 16)
        if not chunk:
            raise Failure('Xvfb did not start')
        number += chunk
    os.close(read)
    os.environ['DISPLAY'] = ':' + number.decode().strip()
    return server


def main(argv):
    if len(argv) == 6 and argv[1] == '--screen':
        server = start_xvfb(argv[2])
        try:
            return main(argv[:1] + argv[3:])
        finally:
            server.terminate()
            server.wait()
    if len(argv) != 4 or argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, with_openbox, windowed, environment, *new_level = CASES[argv[1]]
    work = tempfile.mkdtemp(prefix='quillmoor-desktop-')
    manager = None
    session = None
    try:
        if with_openbox:
            manager = start_openbox(work)
        session = Session(os.path.realpath(argv[2]), argv[3], work, windowed, environment, bool(new_level))
        case(session)
        session.check_gl_check()
        session.close()
        if argv[1] in AFTER_CLOSE:
            AFTER_CLOSE[argv[1]](session)
        if session.failures:
            raise Failure('%d of %d checks failed' % (len(session.failures), session.checks))
        print('%s: %d screenshots as the scripted dumps, %d cells painted and saved' %
              (argv[1], session.checks, len(session.painted)))
        shutil.rmtree(work)
        return 0
    except Failure as failure:
        print('%s: %s' % (argv[1], failure), file=sys.stderr)
        err = os.path.join(work, 'editor.err')
        if os.path.exists(err):
            print('--- editor\'s standard error:\n' + open(err).read(), file=sys.stderr)
        print('(files kept in %s)' % work, file=sys.stderr)
        return 1
    finally:
        if session:
            session.stop()
        if manager:
            manager.kill()
            manager.wait()


if __name__ == '__main__':
    sys.exit(main(sys.argv))
