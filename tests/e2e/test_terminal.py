"""The terminal session in the real window."""

import os
import signal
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


def _spawn(app, script):
    answer = app.invoke("pty_spawn", {"command": "sh", "args": ["-c", script], "cwd": None, "rows": 24, "cols": 80})
    assert answer == {"ok": True, "value": None}, answer


def test_a_paste_into_a_child_that_does_not_read_leaves_the_window_answering(app):
    ready = app.ctx.tmp / "ready"
    _spawn(app, f"touch '{ready}'; exec sleep 60")
    harness.wait_until(ready.exists, what="the terminal command")
    paste = "".join(f"line {i} of a pasted script\n" for i in range(4000))
    assert len(paste) > 100_000
    for _ in range(2):
        assert app.invoke("pty_write", {"data": paste}) == {"ok": True, "value": None}
    assert app.invoke("cmd_get_app_version")["ok"]
    assert app.invoke("pty_is_running") == {"ok": True, "value": True}
    assert app.invoke("pty_kill") == {"ok": True, "value": None}
    assert app.invoke("pty_is_running") == {"ok": True, "value": False}


def test_a_killed_program_takes_its_terminal_program_with_it(ctx):
    # The child ignores every signal a hang-up of its terminal would bring.
    pid_file = ctx.tmp / "child.pid"
    with ctx.app() as app:
        _spawn(app, f"trap '' INT HUP TERM; echo $$ > '{pid_file}.part'; mv '{pid_file}.part' '{pid_file}'; "
                    "exec sleep 1000")
        harness.wait_until(pid_file.exists, what="child pid")
        child = int(pid_file.read_text())
        program = int(Path(f"/proc/{child}/stat").read_text().rsplit(")", 1)[1].split()[1])
        assert Path(f"/proc/{program}/comm").read_text().strip() == "borvane-studio"
        os.kill(program, signal.SIGKILL)
        harness.wait_until(lambda: not _alive(child), what="the terminal program to end with the program")
        app.close()


def _invoke_built(app, source):
    """Invokes the command and arguments that `source` (an expression giving [name, args]) builds in the page."""
    return app.async_script(
        "const done = arguments[arguments.length - 1];"
        f"const [c, a] = {source};"
        "window.__BORVANE__.invoke(c, a).then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));")


def test_texts_the_bridge_could_cut_are_refused_whole(app):
    # A NUL byte in a name or a text, and a string that is not valid Unicode,
    # built in the page itself so nothing on the way can change them.
    nul = "String.fromCharCode(0)"
    assert _invoke_built(app, f"['cmd_get_app_version' + {nul} + 'evil', {{}}]") == {
        "ok": False, "error": "Command cmd_get_app_version\\u{0}evil not found"}
    assert _invoke_built(app, f"['cmd_open_file_folder', {{filePath: '/etc' + {nul} + '/../nonexist'}}]") == {
        "ok": False, "error": "invalid args `filePath` for command `cmd_open_file_folder`: invalid value: string "
                              "\"/etc\\u{0}/../nonexist\", expected a string without NUL bytes"}
    answer = _invoke_built(app, "['pty_write', {data: 'ab' + String.fromCharCode(0xD800)}]")
    assert answer == {"ok": False, "error": "invalid args `data` for command `pty_write`: invalid string: surrogate "
                                            "U+D800..U+DBFF must be followed by U+DC00..U+DFFF at byte 18 of the "
                                            "arguments"}, answer
    assert app.invoke("cmd_get_app_version")["ok"]
