"""Output the panel must survive, and a page that stops taking output."""

import os
import signal
import time
from pathlib import Path

import harness
from page_scripts import EMIT_FROM, PANEL_LOG, ROWS, is_running

# Runs in the page: starts `sh -c script` and answers its pty-exit payload.
RUN_TO_END = """
const [script, done] = [arguments[0], arguments[arguments.length - 1]];
const bridge = window.__BORVANE__;
let off = null;
const exited = new Promise((resolve) => bridge.listen('pty-exit', resolve).then((o) => { off = o; }));
await bridge.invoke('pty_spawn', {command: 'sh', args: ['-c', script], cwd: null, rows: 24, cols: 80});
const exit = await exited;
off();
done(exit);
"""


# Runs in the page: starts arguments[0] with the arguments arguments[1] and
# answers its pty-exit payload.
RUN_PROGRAM = """
const [program, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const bridge = window.__BORVANE__;
let off = null;
const exited = new Promise((resolve) => bridge.listen('pty-exit', resolve).then((o) => { off = o; }));
await bridge.invoke('pty_spawn', {command: program, args, cwd: null, rows: 24, cols: 80});
const exit = await exited;
off();
done(exit);
"""


def _run_to_end(app, script, timeout):
    return app.async_script(f"(async () => {{ {RUN_TO_END} }})();", script, timeout=timeout)


def _panel_shows(app, *texts, timeout=20.0):
    def shown():
        log = app.script(PANEL_LOG) or ""
        return all(t in log for t in texts) and log

    return harness.wait_until(shown, timeout=timeout, what=f"the panel to show {texts}")


def test_a_huge_repeat_count_leaves_the_panel_and_the_next_run_working(app):
    # Repeat the last character two billion times, then go on.
    exit = _run_to_end(app, r"printf 'y\033[2000000000b'; echo; echo after the repeat", timeout=60)
    assert exit["exit_code"] == 0, exit
    _panel_shows(app, "after the repeat")
    # The next run prints a line per frame, far more than the host holds for
    # a page that does not take it.
    exit = _run_to_end(app, "seq 1 200000 | sed 's/^/frame /'; echo recorded", timeout=120)
    assert exit["exit_code"] == 0, exit
    _panel_shows(app, "frame 200000", "recorded")


def _rss_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


# Writes numbered lines as fast as it can until `stop` exists, timing every
# write; then writes the longest wait to `report` and prints the run's end.
FLOOD = r"""
import os, sys, time
stop, report = sys.argv[1], sys.argv[2]
worst, n = 0.0, 0
while not os.path.exists(stop):
    data = b"".join(b"frame %09d ..................................................\n" % (n + i) for i in range(64))
    n += 64
    while data:
        began = time.monotonic()
        written = os.write(1, data)
        worst = max(worst, time.monotonic() - began)
        data = data[written:]
with open(report + ".part", "w") as f:
    f.write(f"{worst:.3f} {n}")
os.rename(report + ".part", report)
os.write(1, b"RUN END after %d frames\n" % n)
"""


def test_a_page_stopped_for_8_s_never_holds_the_writing_program(app):
    host = harness.program_pid(app)
    page = harness.wait_until(lambda: harness.page_process(app), what="the page process")
    stop, report = app.ctx.tmp / "stop", app.ctx.tmp / "report"
    script = app.ctx.tmp / "flood.py"
    script.write_text(FLOOD)
    start_rss = _rss_kib(host)
    answer = app.invoke("pty_spawn", {"command": harness.system_python(), "args": [str(script), str(stop), str(report)],
                                      "cwd": None, "rows": 24, "cols": 80})
    assert answer == {"ok": True, "value": None}, answer
    _panel_shows(app, "frame 0")

    most_rss = start_rss
    os.kill(page, signal.SIGSTOP)
    try:
        # The page's process stands still for 8 s; the host's memory is read meanwhile.
        until = time.monotonic() + 8
        while time.monotonic() < until:
            most_rss = max(most_rss, _rss_kib(host))
            time.sleep(0.2)
        # The program ends while the page is still away: it is not held.
        stop.touch()
        harness.wait_until(report.exists, timeout=5, what="the program's end while the page is stopped")
    finally:
        os.kill(page, signal.SIGCONT)
    worst, frames = report.read_text().split()
    assert float(worst) < 3.0, f"a write of the program waited {worst} s"
    assert int(frames) > 64 * 1000, frames
    assert (most_rss - start_rss) < 128 * 1024, (start_rss, most_rss)

    # The page shows the run's end, after one line saying what was left out.
    log = _panel_shows(app, "RUN END after")
    notes = [line for line in log.splitlines() if "left out here" in line or "此处省略了" in line]
    assert len(notes) == 1, log[-3000:]
    lines = log.splitlines()
    assert lines.index(notes[0]) < lines.index(next(line for line in lines if line.startswith("RUN END")))
    assert harness.wait_until(lambda: not app.invoke("pty_is_running")["value"], what="the run's end")


def _state(app):
    return app.script("return document.querySelector('[data-terminal-pane]').dataset.state")


def _visible_rows(app):
    return app.script(ROWS)


# Every handler that loops or allocates by its count, each given the largest
# count with the panel folded (the widget then has no fitted size of its own).
SIZED_FINALS = ["b", "@", " @", " A", "P", "X", "I", "Z", "'}", "'~", "L", "M", "S", "T"]


def test_a_folded_panel_that_got_huge_counts_shows_later_output_once_unfolded(app):
    for i, final in enumerate(SIZED_FINALS):
        assert _state(app) == "collapsed", final
        exit = app.async_script(f"(async () => {{ {RUN_PROGRAM} }})();", "printf",
                                [f"y\\033[2000000000{final}\\nafter sequence {i}\\n"], timeout=60)
        assert exit["exit_code"] == 0, (final, exit)
        _panel_shows(app, f"after sequence {i}")
    app.click("[data-toggle]")
    harness.wait_until(lambda: _state(app) == "expanded", what="the panel unfolded")
    # A run that fails leaves the panel open (one that succeeds folds it).
    exit = _run_to_end(app, "echo later output; exit 3", timeout=30)
    assert exit["exit_code"] == 3, exit
    harness.wait_until(lambda: "later output" in _visible_rows(app), what="later output on screen")
    assert _state(app) == "expanded"


# Each count written with leading zeros, within the screen: it does what its
# value says, as it would without them.
LEADING_ZEROS = [
    ("erase 5 characters", "abcdefghij\r\x1b[00000000000005X", "     fghij"),
    ("insert 2 blanks", "abcdef\r\x1b[0000000000002@", "  abcdef"),
    ("delete 2 characters", "abcdef\r\x1b[000000000000002P", "cdef"),
    ("repeat 3 times", "x\x1b[0000000000000000003b", "xxxx"),
    ("tab forward twice", "\x1b[0000000000002Ix", " " * 16 + "x"),
    ("erase 1 character", "abc\r\x1b[000000000000000000001X", " bc"),
]

ROWS_PRINTER = r"""
import os, sys
for case in sys.argv[1:]:
    os.write(1, case.encode() + b"\r\n")
os.write(1, b"cases end\r\n")
"""


def test_counts_with_leading_zeros_within_the_screen_do_what_their_value_says(app):
    script = app.ctx.tmp / "rows.py"
    script.write_text(ROWS_PRINTER)
    exit = app.async_script(f"(async () => {{ {RUN_PROGRAM} }})();", harness.system_python(),
                            [str(script), *(text for _, text, _ in LEADING_ZEROS)], timeout=60)
    assert exit["exit_code"] == 0, exit
    log = _panel_shows(app, "cases end")
    lines = log.splitlines()
    end = lines.index("cases end")
    shown = lines[end - len(LEADING_ZEROS):end]
    for (name, _, expected), line in zip(LEADING_ZEROS, shown):
        assert line == expected, (name, line)


def _page_rss_kib(app) -> int:
    page = harness.wait_until(lambda: harness.page_process(app), what="the page process")
    return _rss_kib(page)


LINKS = r"""
import os
for i in range(400):
    url = b"http://example.invalid/%d/" % i + b"a" * (1 << 20)
    os.write(1, b"\x1b]8;;" + url + b"\x1b\\link %d\x1b]8;;\x1b\\\r\n" % i)
os.write(1, b"links end\r\n")
"""


def test_four_hundred_lines_with_a_1_mb_link_each_leave_the_page_its_memory(app):
    script = app.ctx.tmp / "links.py"
    script.write_text(LINKS)
    start_rss = _page_rss_kib(app)
    answer = app.invoke("pty_spawn", {"command": harness.system_python(), "args": [str(script)], "cwd": None,
                                      "rows": 24, "cols": 80})
    assert answer == {"ok": True, "value": None}, answer
    most_rss = start_rss

    def ended():
        nonlocal most_rss
        most_rss = max(most_rss, _page_rss_kib(app))
        log = app.script(PANEL_LOG) or ""
        return "links end" in log and log

    log = harness.wait_until(ended, timeout=300, interval=0.2, what="the last line")
    assert "link 399" in log
    assert (most_rss - start_rss) < 256 * 1024, (start_rss, most_rss)


# Writes numbered lines as fast as it can until `stop` exists (`started`
# once it floods), then its last line, tagged with the run.
TAGGED_FLOOD = r"""
import os, sys
stop, started, tag = sys.argv[1], sys.argv[2], sys.argv[3]
n = 0
while not os.path.exists(stop):
    os.write(1, b"".join(b"frame %09d ..................................................\n" % (n + i) for i in range(64)))
    n += 64
    if n == 64 * 16:
        open(started, "w").close()
os.write(1, b"LAST LINE %s after %d frames\n" % (tag.encode(), n))
"""


def test_the_end_of_a_run_shows_after_the_page_stood_still_in_a_flood_ten_times_of_ten(app):
    script = app.ctx.tmp / "tagged_flood.py"
    script.write_text(TAGGED_FLOOD)
    for run in range(10):
        tag = f"run-{run}"
        stop, started = app.ctx.tmp / f"stop-{run}", app.ctx.tmp / f"started-{run}"
        assert _state(app) == "collapsed", run
        request = {"title": f"flood {run}", "script": harness.system_python(),
                   "args": [str(script), str(stop), str(started), tag], "expandTerminal": False}
        assert app.script(EMIT_FROM, "HardwareDoctor", "run-command", request) == "ok"
        harness.wait_until(started.exists, what=f"{tag} flooding")
        page = harness.wait_until(lambda: harness.page_process(app), what="the page process")
        os.kill(page, signal.SIGSTOP)
        try:
            time.sleep(8)
        finally:
            os.kill(page, signal.SIGCONT)
        stop.touch()
        harness.wait_until(lambda: not is_running(app), timeout=60, what=f"the end of {tag}")
        # The page has taken the end (it folds the panel), then shows its last
        # line and its end line on screen once unfolded.
        harness.wait_until(lambda: app.script("return !document.querySelector('[data-stop]')"),
                           timeout=60, what=f"the page idle after {tag}")
        harness.wait_until(lambda: _state(app) == "collapsed", what="the panel folded by the end")
        app.click("[data-toggle]")

        def end_on_screen():
            rows = [r for r in _visible_rows(app) if r]
            last = [i for i, r in enumerate(rows) if r.startswith(f"LAST LINE {tag} ")]
            return last and any(r.startswith("✔ [") for r in rows[last[-1] + 1:])

        harness.wait_until(end_on_screen, timeout=60, what=f"the last line and the end line of {tag} on screen")
        app.click("[data-toggle]")
        harness.wait_until(lambda: _state(app) == "collapsed", what="the panel folded again")
