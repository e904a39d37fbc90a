#!/usr/bin/env python3
"""What the shipped editor costs on an X desktop: its CPU, the X server's CPU,
its peak resident memory, its threads and how often they wake (voluntary
context switches a second), for each row below, on the path the
editor chooses by itself and on the accelerated one. Beside an idle editor an
idle clock (xclock) runs on the same display, as the measure of doing nothing.

  desktop_bench.py EDITOR DEMO_FOLDER [SECONDS]

First the start: on one Xvfb of 1920 x 1080 with openbox, the editor is
started again and again on a copy of the demo level, the paths in turn, and
each start is timed from the exec to its first present (the line
QUILLMOOR_FRAME_STATS=1 writes then); the median of each path is printed.
The paths: the one the editor chooses, the direct one forced
(QUILLMOOR_RENDERER=software), the choice with the GL check forced
(QUILLMOOR_GL_CHECK=1, what a machine that lists a GPU runs), and the
accelerated one.

Then the rows. Each row starts its own Xvfb (on a free display it picks itself), openbox
where the row has a window manager, and the editor on a copy of the demo
level; it lets the editor settle, then reads the run time of every process's
threads from /proc (schedstat, in nanoseconds) over SECONDS (30 unless
given). Prints a table; judges nothing. With
QUILLMOOR_BENCH_DISPLAY=N every Xvfb runs on display :N instead;
QUILLMOOR_BENCH_ROWS=TEXT runs only the rows whose names hold TEXT.
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SETTLE = 2.0
ROWS = [
    # name, screen, openbox, windowed, cursor moves a second
    ('idle, full screen 1920 x 1080, openbox', '1920x1080', True, False, 0),
    ('idle, full screen 1280 x 1024, no window manager', '1280x1024', False, False, 0),
    ('idle, window 1280 x 960, openbox', '1920x1080', True, True, 0),
    ('cursor moving 60 a second, full screen 1920 x 1080, openbox', '1920x1080', True, False, 60),
    ('cursor moving 60 a second, window 1280 x 960, openbox', '1920x1080', True, True, 60),
]
PATHS = [('default', None), ('accelerated', 'accelerated')]
START_PATHS = [
    ('default', {}),
    ('direct forced (QUILLMOOR_RENDERER=software)', {'QUILLMOOR_RENDERER': 'software'}),
    ('GL check forced (QUILLMOOR_GL_CHECK=1)', {'QUILLMOOR_GL_CHECK': '1'}),
    ('accelerated', {'QUILLMOOR_RENDERER': 'accelerated'}),
]


def cpu_seconds(pid):
    """The run time of the process's threads so far."""
    total = 0
    for task in os.listdir('/proc/%d/task' % pid):
        try:
            total += int(open('/proc/%d/task/%s/schedstat' % (pid, task)).read().split()[0])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def voluntary_switches(pid):
    """How often the process's threads gave up the processor so far: each
    sleep or wait, so each wake."""
    total = 0
    for task in os.listdir('/proc/%d/task' % pid):
        try:
            for line in open('/proc/%d/task/%s/status' % (pid, task)):
                if line.startswith('voluntary_ctxt_switches:'):
                    total += int(line.split()[1])
        except (OSError, ValueError):
            pass  # a thread that ended meanwhile
    return total


def status(pid, key):
    for line in open('/proc/%d/status' % pid):
        if line.startswith(key + ':'):
            return int(line.split()[1])
    return 0


def start_xvfb(screen):
    fixed = os.environ.get('QUILLMOOR_BENCH_DISPLAY')
    if fixed:
        # A display number of the caller's own, for machines shared with others.
        server = subprocess.Popen(['Xvfb', ':' + fixed, '-screen', '0', screen + 'x24', '-nolisten', 'tcp',
                                   '-noreset'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=':' + fixed)
        wait_for(lambda: server.poll() is not None or subprocess.run(
            ['xprop', '-root'], env=env, capture_output=True).returncode == 0, 'Xvfb')
        if server.poll() is not None:
            raise RuntimeError('Xvfb :%s did not start' % fixed)
        return server, ':' + fixed
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', screen + 'x24', '-nolisten', 'tcp',
                               '-noreset'], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError('Xvfb did not start')
        number += chunk
    os.close(read)
    return server, ':' + number.decode().strip()


def wait_for(condition, what, timeout=20):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(what + ' did not happen')
        time.sleep(0.1)


def editor_child(wrapper):
    children = open('/proc/%d/task/%d/children' % (wrapper.pid, wrapper.pid)).read().split()
    return int(children[0]) if children else None


def measure(editor, demo, seconds, screen, openbox, windowed, moves, renderer):
    server, display = start_xvfb(screen)
    env = editor_environment(display)
    work = tempfile.mkdtemp(prefix='quillmoor-bench-')
    helpers = []
    try:
        for name in ('EX.BMP', 'EDIT.BMP', 'length.txt', 'vmr.lvl'):
            shutil.copy(os.path.join(demo, name), work)
        if openbox:
            helpers.append(subprocess.Popen(['openbox', '--sm-disable'], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
            wait_for(lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
                ['xprop', '-root'], env=env, capture_output=True, text=True).stdout, 'openbox')
        if windowed:
            env['QUILLMOOR_WINDOWED'] = '1'
        if renderer:
            env['QUILLMOOR_RENDERER'] = renderer
        wrapper = subprocess.Popen(['timeout', '-s', 'KILL', str(int(seconds + 60)), editor], cwd=work, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helpers.append(wrapper)
        wait_for(lambda: subprocess.run(['xdotool', 'search', '--name', 'Quillmoor$'], env=env,
                                        capture_output=True).returncode == 0, 'the editor window')
        pid = editor_child(wrapper)
        clock = None
        if not moves:
            clock = subprocess.Popen(['xclock'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            helpers.append(clock)
        time.sleep(SETTLE)
        mover = None
        if moves:
            # One xdotool process: back and forth over the level, a move at a time.
            script = os.path.join(work, 'moves.txt')
            count = int((seconds + SETTLE + 5) * moves)
            with open(script, 'w') as f:
                for i in range(count):
                    step = 4 if (i // 60) % 2 == 0 else -4
                    f.write('mousemove_relative -- %d %d\nsleep %.4f\n' % (step, step // 2, 1.0 / moves))
            mover = subprocess.Popen(['xdotool', script], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            helpers.append(mover)
            time.sleep(1.0)
        watched = [pid, server.pid] + ([clock.pid] if clock else [])
        before = [cpu_seconds(p) for p in watched]
        switches_before = [voluntary_switches(p) for p in watched]
        started = time.monotonic()
        threads = 0
        while time.monotonic() - started < seconds:
            threads = max(threads, status(pid, 'Threads'))
            time.sleep(min(1.0, max(0.0, seconds - (time.monotonic() - started))))
        elapsed = time.monotonic() - started
        used = [100.0 * (cpu_seconds(p) - b) / elapsed for p, b in zip(watched, before)]
        wakes = [(voluntary_switches(p) - b) / elapsed for p, b in zip(watched, switches_before)]
        peak = status(pid, 'VmHWM')
        return used[0], used[2] if clock else None, used[1], peak / 1024.0, threads, wakes[0], \
            wakes[2] if clock else None
    finally:
        for process in reversed(helpers):
            if process.poll() is None:
                process.kill()
            process.wait()
        # Asked to end, so that it takes its lock and socket with it.
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def editor_environment(display):
    env = {k: v for k, v in os.environ.items()
           if k not in ('QUILLMOOR_SCRIPT', 'QUILLMOOR_WINDOWED', 'QUILLMOOR_RENDERER', 'QUILLMOOR_GL_CHECK',
                        'SDL_VIDEODRIVER')}
    env['DISPLAY'] = display
    return env


def time_first_frame(editor, work, env):
    """Seconds from the exec of the editor to its first present."""
    started = time.perf_counter()
    process = subprocess.Popen([editor], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 20
        buffered = b''
        while b'Quillmoor: first frame shown\n' not in buffered:
            ready, _, _ = select.select([process.stderr], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(process.stderr.fileno(), 4096) if ready else b''
            if not chunk:
                raise RuntimeError('no first frame')
            buffered += chunk
        return time.perf_counter() - started
    finally:
        # A close request, as a logout sends: the editor saves and ends.
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stderr.close()


def measure_starts(editor, demo, count):
    server, display = start_xvfb('1920x1080')
    env = editor_environment(display)
    env['QUILLMOOR_FRAME_STATS'] = '1'
    work = tempfile.mkdtemp(prefix='quillmoor-bench-')
    manager = None
    try:
        for name in ('EX.BMP', 'EDIT.BMP', 'length.txt', 'vmr.lvl'):
            shutil.copy(os.path.join(demo, name), work)
        manager = subprocess.Popen(['openbox', '--sm-disable'], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_for(lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
            ['xprop', '-root'], env=env, capture_output=True, text=True).stdout, 'openbox')
        times = {name: [] for name, _ in START_PATHS}
        for _ in range(count):
            for name, settings in START_PATHS:
                times[name].append(time_first_frame(editor, work, dict(env, **settings)))
        return {name: statistics.median(values) for name, values in times.items()}
    finally:
        if manager is not None:
            manager.kill()
            manager.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    editor, demo = os.path.realpath(argv[1]), argv[2]
    seconds = float(argv[3]) if len(argv) == 4 else 30.0
    for tool in ('Xvfb', 'openbox', 'xdotool', 'xprop', 'xclock'):
        if shutil.which(tool) is None:
            print('desktop_bench: %s is missing (tools/dev.sh installs it)' % tool, file=sys.stderr)
            return 1
    starts = max(3, int(seconds))
    print('Start: exec to the first present, full screen 1920 x 1080, openbox, median of %d starts' % starts)
    print()
    print('| path | first frame |')
    print('|---|---|')
    try:
        firsts = measure_starts(editor, demo, starts)
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        print('| all | failed: %s |' % error)
        firsts = None
    failed = firsts is None
    for name, value in (firsts or {}).items():
        print('| %s | %.1f ms |' % (name, value * 1000))
    if firsts:
        print('| default / direct forced | %.2f |' % (firsts[START_PATHS[0][0]] / firsts[START_PATHS[1][0]]))
    print()
    sys.stdout.flush()
    print('Desktop: the shipped editor on Xvfb, %g s a row (CPU in %% of one core)' % seconds)
    print()
    print('| row | path | editor CPU | idle clock CPU | X server CPU | editor peak RSS | editor threads | '
          'editor wakes a second | idle clock wakes a second |')
    print('|---|---|---|---|---|---|---|---|---|')
    only = os.environ.get('QUILLMOOR_BENCH_ROWS', '')
    for name, screen, openbox, windowed, moves in ROWS:
        if only not in name:
            continue
        for path, renderer in PATHS:
            try:
                editor_cpu, clock_cpu, server_cpu, peak, threads, editor_wakes, clock_wakes = measure(
                    editor, demo, seconds, screen, openbox, windowed, moves, renderer)
            except (RuntimeError, OSError, subprocess.SubprocessError) as error:
                print('| %s | %s | failed: %s | | | | | | |' % (name, path, error))
                failed = True
                continue
            clock = '%.2f %%' % clock_cpu if clock_cpu is not None else '-'
            clock_woke = '%.2f' % clock_wakes if clock_wakes is not None else '-'
            print('| %s | %s | %.2f %% | %s | %.2f %% | %.1f MB | %d | %.2f | %s |' % (
                name, path, editor_cpu, clock, server_cpu, peak, threads, editor_wakes, clock_woke))
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
