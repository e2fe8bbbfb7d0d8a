"""The window, the bridge and the command table, seen from the page."""

import os
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import harness

BYTES_INVOKE = (
    "const done = arguments[arguments.length - 1];"
    "window.__BORVANE__.invoke('cmd_open_file_folder', new Uint8Array([1, 2])).then("
    "  v => done({ok: true, value: v}), e => done({ok: false, error: e}));")


def test_commands_through_the_bridge(app):
    version = app.invoke("cmd_get_app_version")
    assert version == {"ok": True, "value": {"version": harness.VERSION, "name": "Borvane Studio",
                                               "os": "linux", "arch": "x86_64"}}, version

    # Records keep their key order on the way to the page.
    keys = app.async_script(
        "const done = arguments[arguments.length - 1];"
        "window.__BORVANE__.invoke('cmd_get_app_version', {}).then(v => done(Object.keys(v)), e => done(e));")
    assert keys == ["version", "name", "os", "arch"], keys

    assert app.invoke("cmd_get_app_versionX") == {"ok": False, "error": "Command cmd_get_app_versionX not found"}

    prefix = "invalid args `filePath` for command `cmd_open_file_folder`: "
    cases = [
        ({}, prefix + "command cmd_open_file_folder missing required key filePath"),
        ({"filePath": 5}, prefix + "invalid type: integer `5`, expected a string"),
        ({"filePath": "/no/such/file"}, "路径不存在: /no/such/file"),
    ]
    for args, error in cases:
        answer = app.invoke("cmd_open_file_folder", args)
        assert answer == {"ok": False, "error": error}, (args, answer)

    raw = app.async_script(BYTES_INVOKE)
    assert raw == {"ok": False, "error": prefix + "command cmd_open_file_folder expected a value for key "
                                                  "filePath but the IPC call used a bytes payload"}, raw

    assert app.invoke("pty_is_running") == {"ok": True, "value": False}
    assert app.invoke("pty_kill") == {"ok": True, "value": None}


def test_window_geometry_and_clean_exit(app):
    size = app.script("return [window.innerWidth, window.innerHeight]")
    assert size == [1200, 820], size
    out = subprocess.run(["xwininfo", "-display", app.ctx.display, "-root", "-tree"],
                         capture_output=True, text=True).stdout
    assert "Borvane Studio - 具身智能工作台" in out, out
    # The page keeps drawing: animation frames arrive (a stalled compositor
    # leaves the window blank after its first frame).
    frames = app.async_script(
        "const done = arguments[arguments.length - 1]; let n = 0;"
        "const tick = () => { n++; if (n < 3) requestAnimationFrame(tick); else done(n); };"
        "requestAnimationFrame(tick);", timeout=20)
    assert frames == 3, frames
    assert app.close() == 0


def test_embedded_files_from_the_page(app):
    checks = app.async_script(
        "const done = arguments[arguments.length - 1];"
        "Promise.all(['/index.html', '/logo.png', '/no-such-file'].map(p => fetch(p).then("
        "  r => [p, r.status, r.headers.get('content-type')]))).then(done, e => done(String(e)));")
    assert checks[0] == ["/index.html", 200, "text/html"], checks
    assert checks[1] == ["/logo.png", 200, "image/png"], checks
    assert checks[2][1] == 404, checks


class _Page(BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        _Page.requests.append(self.path)
        body = b"<!doctype html><title>outside</title><p>outside</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_the_view_never_leaves_the_embedded_interface(app):
    server = ThreadingHTTPServer(("127.0.0.1", 0), _Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        outside = f"http://127.0.0.1:{server.server_address[1]}"
        app.script(
            "const out = arguments[0];"
            "setTimeout(() => {"
            "  const f = document.createElement('iframe'); f.src = out + '/frame'; document.body.appendChild(f);"
            "  const a = document.createElement('a'); a.href = out + '/link'; document.body.appendChild(a); a.click();"
            "  const b = document.createElement('a'); b.href = 'file:///etc/passwd'; b.target = '_blank';"
            "  document.body.appendChild(b); b.click();"
            "  window.open(out + '/popup');"
            "  window.location.href = out + '/main';"
            "}, 0);", outside)
        app.wait_for_script("return document.querySelectorAll('iframe').length === 1")
        assert app.url().startswith("borvane://localhost/"), app.url()
        # A navigation of our own, decided after the page's attempts: once it
        # has landed, any attempt that got through has reached the server.
        app.navigate("borvane://localhost/index.html?after")
        harness.wait_until(lambda: app.url().endswith("?after"), what="the in-app navigation after the attempts")
        app.wait_for_script("return document.readyState === 'complete' && !!window.__BORVANE__")
        assert _Page.requests == [], _Page.requests
        # The page still talks to the host afterwards.
        assert app.invoke("pty_is_running") == {"ok": True, "value": False}
    finally:
        server.shutdown()


def test_no_display_aborts_with_a_message():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.run([str(harness.BINARY)], env=env, capture_output=True, text=True, timeout=60)
    assert proc.returncode != 0
    assert "window system back end" in proc.stderr, proc.stderr


def test_only_the_application_host_of_the_scheme_is_served(app):
    statuses = app.async_script(
        "const done = arguments[arguments.length - 1];"
        "Promise.all(['borvane://localhost/index.html', 'borvane://evil.example/index.html',"
        "             'borvane://evil.example/', 'borvane://localhost.evil/logo.png'].map(u => fetch(u).then("
        "  r => r.status, e => String(e)))).then(done, e => done(String(e)));")
    assert statuses == [200, 404, 404, 404], statuses


def test_gtk_options_on_the_command_line_are_not_obeyed(ctx):
    # Both would end the start (no such display) or load code into the host.
    with ctx.app(args=["--display=:bogus", "--gtk-module=borvane-no-such-module"]) as app:
        assert app.invoke("cmd_get_app_version")["ok"]
        out = subprocess.run(["xwininfo", "-display", ctx.display, "-root", "-tree"],
                             capture_output=True, text=True).stdout
        assert "Borvane Studio - 具身智能工作台" in out, out


def _window_count(ctx):
    out = subprocess.run(["xwininfo", "-display", ctx.display, "-root", "-tree"],
                         capture_output=True, text=True).stdout
    return out.count('"Borvane Studio - 具身智能工作台"')


def _second_start_leaves(app):
    """Starts the program again on `app`'s folders: it hands over to the running one and ends with 0."""
    with open(app.ctx.tmp / "second.log", "w") as log:
        second = subprocess.Popen([str(harness.BINARY)], env=app.environment(), stdout=log, stderr=subprocess.STDOUT)
    try:
        assert second.wait(timeout=30) == 0, (app.ctx.tmp / "second.log").read_text()
    finally:
        if second.poll() is None:
            second.kill()


def test_a_second_start_on_the_same_home_shows_the_first_and_leaves(ctx):
    with ctx.app() as first:
        assert _window_count(ctx) == 1
        _second_start_leaves(first)
        assert first.invoke("cmd_get_app_version")["ok"]
        assert _window_count(ctx) == 1
        assert first.close() == 0


def test_starts_on_different_homes_both_run(ctx):
    other = ctx.tmp / "other"
    folders = {key: str(other / key.lower()) for key in ctx.folders}
    for folder in folders.values():
        os.makedirs(folder, mode=0o700, exist_ok=True)
    with ctx.app() as first, harness.App(ctx, env=folders).start() as second:
        assert first.invoke("cmd_get_app_version")["ok"]
        assert second.invoke("cmd_get_app_version")["ok"]
        assert _window_count(ctx) == 2


def _real_image(ctx):
    """An application image that is the real program, started as the desktop would (no driver attached)."""
    image = ctx.tmp / "image.sh"
    image.write_text('#!/bin/sh\nexec env -u WEBKIT_INSPECTOR_SERVER -u BORVANE_STUDIO_AUTOMATION '
                     '"$BORVANE_STUDIO_REAL_BINARY" "$@"\n')
    image.chmod(0o755)
    return image


def test_a_restart_is_not_refused_by_the_instance_it_replaces(ctx):
    # The image started again is the real program: the old one still holds
    # the data folder while the new one starts.
    with ctx.app(env={"APPIMAGE": str(_real_image(ctx))}) as app:
        old = harness.program_pid(app)
        app.script("setTimeout(() => window.__BORVANE__.invoke('cmd_restart_app', {}), 200); return true;")

        def restarted():
            # Past its claim on the folder once it runs a page process of its own.
            pids = harness.program_pids(app)
            up = [p for p in pids if any(n.startswith("WebKitWebProces") for _, n in harness.children(p))]
            return up[0] if old not in pids and len(up) == 1 else None

        new = harness.wait_until(restarted, timeout=30, what="the restarted program alone")
        # The restarted program holds the folder: it answers a later start.
        _second_start_leaves(app)
        assert new in harness.program_pids(app)
