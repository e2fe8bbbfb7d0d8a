"""The terminal session in the real window."""

from pathlib import Path

import harness


def _alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, IndexError):
        return False
    return state not in ("Z", "X")


def test_closing_the_window_stops_the_running_child(ctx):
    # The child ignores the interrupt and the hang-up, so the program's exit
    # alone (which hangs up its terminal) would not end it: only the stop of
    # the window hook does.
    pid_file = ctx.tmp / "child.pid"
    with ctx.app() as app:
        answer = app.invoke("pty_spawn", {
            "command": "sh",
            "args": ["-c", f"echo $$ > '{pid_file}'; trap '' INT HUP; exec sleep 1000"],
            "cwd": None, "rows": 24, "cols": 80})
        assert answer == {"ok": True, "value": None}, answer
        harness.wait_until(lambda: pid_file.exists() and pid_file.read_text().strip(), what="child pid")
        child = int(pid_file.read_text())
        assert _alive(child)
        assert app.invoke("pty_is_running") == {"ok": True, "value": True}
        assert app.close() == 0
    assert not _alive(child)
