#!/usr/bin/env python3
"""Figures, not a test: terminal output in the real window against references
measured in the same run.

- speed: a flood of lines shown through the host, against a plain read of the
  same output from a pseudo-terminal, and against the same page's terminal
  widget fed the same text directly (through the page's own event dispatcher,
  with the widget's flow control);
- CPU of the program's process tree (host, web and network processes) for
  the flood against the direct feed;
- the page's answer time to a trivial script, idle and during a flood (p95);
- the whole tree's memory (PSS) after start-up, after the first flood, and
  after the total volume and a rest;
- a flood with the panel folded away, against the flood shown;
- the output the host left out for a page behind (none while it keeps up);
- the page's answer time while it only draws, once a frame: one new line in
  the widget, or a plain box of the widget's size that changes colour. No
  flood can answer faster than that: it is the floor that drawing sets.

Sizes (MiB) and the rest (s) come from the environment: BENCH_TERMINAL_MIB
(one flood, default 50), BENCH_TERMINAL_TOTAL_MIB (all floods, default 256)
and BENCH_TERMINAL_REST (default 30). A full 1 GiB run
(BENCH_TERMINAL_TOTAL_MIB=1024 BENCH_TERMINAL_REST=60) takes several minutes.

Run inside a network namespace of its own, after a build, with Debian's
python3 (its python3-pyvirtualdisplay starts the X display):
    tools/netns /usr/bin/python3 tests/e2e/bench_terminal.py
"""

import os
import pty
import statistics
import subprocess
import sys
import time
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import harness  # noqa: E402
from pyvirtualdisplay import Display  # noqa: E402
from page_scripts import ROWS  # noqa: E402

MIB = 1024 * 1024
SIZE = int(os.environ.get("BENCH_TERMINAL_MIB", "50")) * MIB
TOTAL = int(os.environ.get("BENCH_TERMINAL_TOTAL_MIB", "256")) * MIB
REST = float(os.environ.get("BENCH_TERMINAL_REST", "30"))
LINE = "borvane terminal throughput line ......................... 0123"  # 63 + newline
TICKS = os.sysconf("SC_CLK_TCK")
TREE = ("borvane-studio", "WebKitWebProces", "WebKitNetworkPr")

# Feeds `size` bytes of the flood's lines to every `pty-data` listener in
# pieces of 4 KiB, as the host does, waiting whenever a listener holds, then
# the mark. Answers at once; the caller watches for the mark.
DIRECT_FEED = """
const [line, size, mark] = arguments;
const piece = (line + '\\r\\n').repeat(Math.ceil(4096 / (line.length + 2)));
(async () => {
  let sent = 0, n = 0;
  while (sent < size) {
    // Vary the text a little, as output does.
    const text = (n++ % 10) + piece.slice(1, 4096);
    const hold = window.__BORVANE_EMIT__('pty-data', text);
    if (hold) await hold;
    else if (n % 64 === 0) await new Promise(r => setTimeout(r, 0));
    sent += text.length;
  }
  window.__BORVANE_EMIT__('pty-data', mark + '\\r\\n');
})();
return 'ok';
"""

# Draws something once a frame until told to stop: one new line written to the
# widget ('line'), or a plain box laid over the widget that changes colour
# ('box'). Answers at once; DRAW_STOP ends it.
DRAW_LOOP = """
const [kind] = arguments;
const state = window.__benchDraw = { on: true, n: 0 };
let box = null;
if (kind === 'box') {
  const r = document.querySelector('[data-terminal]').getBoundingClientRect();
  box = document.createElement('div');
  box.style.cssText = `position:fixed;left:${r.left}px;top:${r.top}px;width:${r.width}px;height:${r.height}px`;
  document.body.appendChild(box);
}
const frame = () => {
  if (!state.on) { box?.remove(); return; }
  state.n++;
  if (box) box.style.background = state.n % 2 ? '#f8fafc' : '#f1f5f9';
  else window.__BORVANE_EMIT__('pty-data', `drawing line ${state.n}\\r\\n`);
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
return 'ok';
"""
DRAW_STOP = "window.__benchDraw.on = false; return window.__benchDraw.n;"


def tree(app):
    """Pids of the program's process tree (the program, its web and network processes)."""
    marker = f"BORVANE_STUDIO_EXIT_STATUS_FILE={app.status_file}".encode()
    pids = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if (proc / "comm").read_text().strip() not in TREE:
                continue
            if marker in (proc / "environ").read_bytes().split(b"\0"):
                pids.append(int(proc.name))
        except OSError:
            pass
    return pids


def pss_mib(app):
    total = 0
    for pid in tree(app):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def cpu_seconds(app):
    """CPU seconds of the tree, in all and by process name."""
    total = Counter()
    for pid in tree(app):
        try:
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total[comm] += (int(fields[11]) + int(fields[12])) / TICKS
        except (OSError, IndexError):
            pass
    return total


def cpu_used(before, after):
    used = {name: after[name] - before[name] for name in TREE}
    return sum(used.values()), used


def settle(app, quiet=0.05, limit=180):
    """Waits until the tree spends less than `quiet` CPU seconds a second.

    Start-up goes on for a while after the window shows (the environment
    checks run their programs and the page shows what they find); figures
    taken meanwhile measure that too.
    """
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        before = cpu_seconds(app)
        time.sleep(1)
        if cpu_used(before, cpu_seconds(app))[0] < quiet:
            return
    raise TimeoutError(f"the program did not settle within {limit} s")


def p95(values):
    return statistics.quantiles(values, n=20)[-1] if len(values) >= 2 else values[0]


def answer_time(app):
    t0 = time.monotonic()
    app.script("return 1")
    return time.monotonic() - t0


def flood_command(size, mark):
    return f"yes '{LINE}' | head -c {size}; echo {mark}"


def plain_read(size):
    """Seconds to read the flood's output from a pseudo-terminal and nothing else."""
    mark = "PLAIN-END-MARK"
    started = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("sh", ["sh", "-c", flood_command(size, mark)])
    got = 0
    try:
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += len(chunk)
    finally:
        os.close(fd)
        os.waitpid(pid, 0)
    return time.monotonic() - started, got


def until_mark(app, mark, started, samples):
    """Polls the widget until `mark` shows, recording the page's answer times."""
    while True:
        samples.append(answer_time(app))
        if any(mark in r for r in app.script(ROWS)):
            return time.monotonic() - started
        if time.monotonic() - started > 900:
            raise TimeoutError(f"{mark} did not appear within 900 s")
        time.sleep(0.05)


def show_panel(app, state="expanded"):
    """Unfolds the terminal panel (or folds it away) and waits until it is.

    A run unfolds it, and its end (exit status 0) folds it away again: each
    flood here ends that way.
    """
    current = "return document.querySelector('[data-terminal-pane]').dataset.state"
    if app.script(current) != state:
        app.click("[data-toggle]")
        app.wait_for_script(f"{current} === '{state}'")


def host_flood(app, size, mark, samples, panel="expanded"):
    show_panel(app, panel)
    cpu0 = cpu_seconds(app)
    started = time.monotonic()
    answer = app.invoke("pty_spawn", {"command": "/bin/sh", "args": ["-c", flood_command(size, mark)],
                                      "cwd": None, "rows": 24, "cols": 100})
    if not answer.get("ok"):
        raise RuntimeError(f"could not start the flood: {answer}")
    elapsed = until_mark(app, mark, started, samples)
    return (elapsed, *cpu_used(cpu0, cpu_seconds(app)))


def direct_feed(app, size, mark, samples):
    show_panel(app)
    cpu0 = cpu_seconds(app)
    started = time.monotonic()
    app.script(DIRECT_FEED, LINE, size, mark)
    elapsed = until_mark(app, mark, started, samples)
    return (elapsed, *cpu_used(cpu0, cpu_seconds(app)))


def drawing_only(app, kind, samples=120):
    """The page's answer times while it draws `kind` once a frame, and the frames drawn."""
    show_panel(app)
    app.script(DRAW_LOOP, kind)
    times = []
    for _ in range(samples):
        times.append(answer_time(app))
        time.sleep(0.02)
    frames = app.script(DRAW_STOP)
    return times, frames


def main():
    if not harness.in_own_network_namespace():
        print("run inside its own network namespace (tools/netns)", file=sys.stderr)
        return 2
    with Display(backend="xvfb", size=(1280, 1024), color_depth=24) as display:
        with harness.temporary_root() as tmp:
            ctx = harness.Context(display.new_display_var, tmp)
            with ctx.app() as app:
                app.wait_for_script("return !!document.querySelector('[data-terminal]')")
                # Output the host had to leave out: none while the page keeps up.
                app.script("window.__benchLeftOut = 0; window.__BORVANE__.listen('pty-data-left-out', "
                           "(p) => { window.__benchLeftOut += p.bytes; }); return 'ok';")
                show_panel(app)  # the widget is fitted to the panel once shown
                settle(app)
                pss_start = pss_mib(app)
                # The first output after start costs a lot more than any
                # after it (the page's heap grows to its working size, which
                # on a virtual machine can take seconds): one round of each,
                # unmeasured, before the figures.
                host_flood(app, SIZE, "WARM-HOST", [])
                direct_feed(app, SIZE, "WARM-DIRECT", [])
                settle(app)
                idle = []

                def rest_samples():
                    # Idle answer times, taken between the floods too: one
                    # stretch alone moves a lot with what else the machine does.
                    time.sleep(1)
                    idle.extend(answer_time(app) for _ in range(60))
                rest_samples()

                mib = SIZE / MIB
                plain, got = plain_read(SIZE)
                flood_samples, direct_samples = [], []
                # Interleaved pairs; the median of each side.
                floods, directs = [], []
                for i in range(3):
                    if i:
                        rest_samples()
                    floods.append(host_flood(app, SIZE, f"HOST-END-{i}", flood_samples))
                    if i == 0:
                        pss_flood = pss_mib(app)
                    directs.append(direct_feed(app, SIZE, f"DIRECT-END-{i}", direct_samples))
                shown = 3 * SIZE
                while shown < TOTAL:
                    part = min(SIZE * 4, TOTAL - shown)
                    host_flood(app, part, f"MORE-END-{shown}", flood_samples)
                    shown += part
                time.sleep(REST)
                pss_rest = pss_mib(app)
                drawn = {kind: drawing_only(app, kind) for kind in ("line", "box")}
                # The same flood with the panel folded away, as a user may
                # leave it during a long run: the widget still takes it all.
                show_panel(app, "collapsed")
                settle(app)
                folded = host_flood(app, SIZE, "FOLDED-END", [], panel="collapsed")

                flood_s = statistics.median(f[0] for f in floods)
                flood_cpu = statistics.median(f[1] for f in floods)
                direct_s = statistics.median(d[0] for d in directs)
                direct_cpu = statistics.median(d[1] for d in directs)

                def by_process(runs):
                    return ", ".join(f"{name} {statistics.median(r[2][name] for r in runs):.2f}" for name in TREE)
                print(f"one flood: {mib:.0f} MiB of {len(LINE) + 1}-byte lines (median of 3 interleaved pairs)")
                print(f"  plain pty read            {plain:6.2f} s  ({got / MIB:.0f} MiB read)")
                print(f"  shown by the window       {flood_s:6.2f} s  {mib / flood_s:5.1f} MiB/s  "
                      f"{plain / flood_s:.2f}x the plain read")
                print(f"  widget fed directly       {direct_s:6.2f} s  {mib / direct_s:5.1f} MiB/s")
                print(f"  speed against the widget  {direct_s / flood_s:.2f}x  (wanted >= 0.8x)")
                print(f"  CPU (program tree)        {flood_cpu:6.2f} s  direct {direct_cpu:.2f} s  "
                      f"{flood_cpu / direct_cpu:.2f}x  (wanted <= 1.3x)")
                print(f"    flood by process        {by_process(floods)}")
                print(f"    direct by process       {by_process(directs)}")
                print(f"  output left out           {app.script('return window.__benchLeftOut')} bytes  (wanted 0)")
                print(f"  panel folded away         {folded[0]:6.2f} s  CPU {folded[1]:.2f} s  "
                      f"{folded[1] / flood_cpu:.2f}x the CPU of the flood shown")
                idle_p95, flood_p95, direct_p95 = p95(idle), p95(flood_samples), p95(direct_samples)
                print(f"page answer time, p95      idle {idle_p95 * 1000:.1f} ms ({len(idle)} samples), "
                      f"flood {flood_p95 * 1000:.1f} ms ({len(flood_samples)}), "
                      f"direct feed {direct_p95 * 1000:.1f} ms ({len(direct_samples)})")
                print(f"  flood against idle        {flood_p95 / idle_p95:.2f}x  (wanted <= 1.5x)")
                # The reference: the widget alone, fed the same text, already
                # keeps the page this busy; delivery can only add to it.
                print(f"  widget fed directly, idle {direct_p95 / idle_p95:.2f}x  (reference)")
                print(f"  flood against direct feed {flood_p95 / direct_p95:.2f}x")
                # What drawing alone costs, whatever the output: the floor
                # under the flood's figure.
                for kind, label in (("line", "one line a frame"), ("box", "a box repainted a frame")):
                    times, frames = drawn[kind]
                    print(f"  drawing only: {label:<24}{p95(times) * 1000:5.1f} ms  "
                          f"{p95(times) / idle_p95:.2f}x idle  ({frames} frames)")
                print(f"PSS of the tree            start {pss_start:.0f} MiB, after one flood {pss_flood:.0f} MiB, "
                      f"after {shown / MIB:.0f} MiB shown and {REST:.0f} s rest {pss_rest:.0f} MiB  "
                      f"{pss_rest / pss_start:.2f}x  (wanted <= 1.3x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
