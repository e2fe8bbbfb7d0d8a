"""Restarting the real program: what it starts, how it ends, what it stops first."""

import harness

ARGS = ["--first", "two words"]
ARG_LINES = "--first\ntwo words\n"


def _marker(ctx):
    """A stand-in application image that records the arguments it was started with."""
    marker = ctx.tmp / "marker.sh"
    marker.write_text('#!/bin/sh\nprintf "%s\\n" "$@" > "$MARKER_OUT.part"\nmv "$MARKER_OUT.part" "$MARKER_OUT"\n')
    marker.chmod(0o755)
    return marker


def _start(ctx):
    started = ctx.tmp / "started"
    app = ctx.app(env={"APPIMAGE": str(_marker(ctx)), "MARKER_OUT": str(started)}, args=ARGS)
    return app, started


def _invoke_without_answer(app, command, args):
    # A restart never answers, and the program is gone before a script that
    # invoked it could report back: send the invoke once this script is done.
    app.script("const [c, a] = arguments; setTimeout(() => window.__BORVANE__.invoke(c, a), 200); return true;",
               command, args)


def test_restart_stops_the_terminal_command_and_starts_the_image(ctx):
    app, started = _start(ctx)
    typed = ctx.tmp / "typed"
    try:
        # A raw-mode reader receives the interrupt and end-of-file keys of the
        # stop that comes first: nothing could stop it after the restart.
        spawned = app.invoke("pty_spawn", {"command": "sh", "args": ["-c", f"stty raw -echo; exec cat > '{typed}'"],
                                           "cwd": None, "rows": 24, "cols": 80})
        assert spawned == {"ok": True, "value": None}, spawned
        harness.wait_until(typed.exists, what="the terminal command")
        _invoke_without_answer(app, "cmd_restart_app", {})
        harness.wait_until(started.exists, what="the restarted image")
        assert started.read_text() == ARG_LINES
    finally:
        status = app.close()
    assert status == 0, status
    assert typed.read_bytes().startswith(b"\x03\x04"), typed.read_bytes()


def test_apply_refuses_a_number_and_otherwise_restarts(ctx):
    app, started = _start(ctx)
    try:
        answer = app.invoke("cmd_apply_update_and_restart", {"filePath": 5})
        assert answer == {"ok": False, "error": "invalid args `filePath` for command `cmd_apply_update_and_restart`: "
                                                "invalid type: integer `5`, expected a string"}, answer
        assert app.invoke("cmd_get_app_version")["ok"]
        assert not started.exists()
        _invoke_without_answer(app, "cmd_apply_update_and_restart", {"filePath": "/tmp/Borvane_Studio.AppImage"})
        harness.wait_until(started.exists, what="the restarted image")
        assert started.read_text() == ARG_LINES
    finally:
        status = app.close()
    assert status == 0, status
