"""Output the panel must survive, and a page that stops taking output."""

import os
import signal
import time
from pathlib import Path

import harness
from page_scripts import PANEL_LOG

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
