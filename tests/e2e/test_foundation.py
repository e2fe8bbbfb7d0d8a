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
    assert version == {"ok": True, "value": {"version": "0.2.1", "name": "Borvane Studio",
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
    out = subprocess.run(["xwininfo", "-display", app.ctx.xvfb.display, "-root", "-tree"],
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
