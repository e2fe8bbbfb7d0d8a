"""Drives the real borvane-studio window through WebKitWebDriver.

The real-window tests (tests/e2e, run by pytest with tests/e2e/conftest.py)
take the fixtures `app` (a started App, closed afterwards) or `ctx` (the
display and fresh folders, for tests that start programs themselves):

    def test_something(app):
        answer = app.invoke("cmd_get_app_version")
        assert answer["ok"] and answer["value"]["version"] == harness.VERSION

    def test_other(ctx):
        with ctx.app(env={"APPIMAGE": "..."}) as app:
            ...

Every app gets fresh HOME and XDG folders (kept across `app.restart()` so
local storage persists), runs with BORVANE_STUDIO_AUTOMATION=1, and must run
inside a network namespace of its own: the tests refuse to start otherwise.
Nothing here needs pytest: the terminal benchmark drives the window too.
"""

from __future__ import annotations

import contextlib
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("BORVANE_STUDIO_BINARY", ROOT / "build" / "borvane-studio"))
SUPPORT = Path(__file__).resolve().parent
LAUNCHER = SUPPORT / "launch.sh"


def system_python() -> str:
    """A real python3 of the system, found as tests/support/fixture_tree.hpp finds it."""
    for path in ("/usr/bin/python3", "/usr/local/bin/python3"):
        if os.access(path, os.X_OK):
            return path
    raise RuntimeError("no python3 found")
# The version the build gave the program (CMake writes it beside the binary).
VERSION = json.loads((BINARY.parent / "interface-settings.json").read_text())["STUDIO_VERSION"]


# The first match of arguments[0], brought into view as the driver's click
# would, exists and takes clicks.
SETTLED_FIRST = ("const e = document.querySelector(arguments[0]); if (!e) return false;"
                 "e.scrollIntoView({block: 'nearest'}); return !e.closest('[data-settling]');")


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


class WebDriverError(Exception):
    pass


class App:
    """One run of the program under WebKitWebDriver (one WebDriver session)."""

    def __init__(self, ctx: "Context", env: dict | None = None, args: list[str] | None = None):
        self.ctx = ctx
        self.extra_env = dict(env or {})
        self.args = list(args or [])
        self.driver = None
        self.port = None
        self.session = None
        self.status_file = ctx.tmp / f"exit-status-{time.monotonic_ns()}"
        self.exit_status = None

    # -- life cycle ---------------------------------------------------------
    def environment(self) -> dict:
        env = dict(os.environ)
        env.update(self.ctx.folders)
        env.update({
            "DISPLAY": self.ctx.display,
            "GDK_BACKEND": "x11",
            "BORVANE_STUDIO_AUTOMATION": "1",
            "BORVANE_STUDIO_REAL_BINARY": str(BINARY),
            "BORVANE_STUDIO_EXIT_STATUS_FILE": str(self.status_file),
            "NO_AT_BRIDGE": "1",
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.update(self.extra_env)
        return env

    def start(self):
        self.port = free_port()
        self.driver_log = open(self.ctx.tmp / f"webdriver-{self.port}.log", "wb")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
                                       env=self.environment(), stdout=self.driver_log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        wait_until(self._driver_ready, timeout=20, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(LAUNCHER), "args": self.args}}}}
        answer = self._request("POST", "/session", caps, timeout=60)
        self.session = answer["sessionId"]
        self.wait_for_script("return document.readyState === 'complete' && !!window.__BORVANE__")
        return self

    def _driver_ready(self):
        try:
            self._request("GET", "/status", timeout=1)
            return True
        except (OSError, WebDriverError):
            return False

    def close(self, timeout=15.0):
        """Ends the WebDriver session (the window closes) and waits for the exit status."""
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=30)
            except (OSError, WebDriverError):
                pass
            self.session = None
        with contextlib.suppress(TimeoutError):
            wait_until(self.status_file.exists, timeout=timeout, what="program exit")
        if self.status_file.exists():
            text = self.status_file.read_text().strip()
            self.exit_status = int(text) if text.lstrip("-").isdigit() else text
        self._stop_driver()
        return self.exit_status

    def _stop_driver(self):
        if self.driver and self.driver.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.driver.pid, signal.SIGKILL)
            self.driver.wait(5)
        self.driver = None
        # Anything this run left behind (a restarted program, say): the
        # processes that carry this run's exit-status file in their environment.
        marker = f"BORVANE_STUDIO_EXIT_STATUS_FILE={self.status_file}".encode()
        for proc in Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                if marker in (proc / "environ").read_bytes().split(b"\0"):
                    os.kill(int(proc.name), signal.SIGKILL)
            except OSError:
                pass
        if getattr(self, "driver_log", None):
            self.driver_log.close()

    def reattach(self):
        """Drives the running program through a new WebDriver session.

        The driver ends its session when the page's process dies; the program
        lives on, and a driver started on its inspector address reaches it again.
        """
        program = program_pid(self)
        environ = (Path("/proc") / str(program) / "environ").read_bytes().split(b"\0")
        target = next(e.split(b"=", 1)[1].decode() for e in environ if e.startswith(b"WEBKIT_INSPECTOR_SERVER="))
        if self.driver and self.driver.poll() is None:
            self.driver.kill()  # the driver alone: the program runs in its process group
            self.driver.wait(5)
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1",
                                        f"--target={target}"], env=self.environment(), stdout=self.driver_log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        wait_until(self._driver_ready, timeout=20, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(LAUNCHER), "args": self.args}}}}
        self.session = self._request("POST", "/session", caps, timeout=60)["sessionId"]
        return self

    def restart(self):
        """Closes this run and starts the program again with the same folders."""
        self.close()
        self.status_file = self.ctx.tmp / f"exit-status-{time.monotonic_ns()}"
        return self.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- WebDriver protocol ---------------------------------------------------
    def _request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {e.code} {detail}") from None

    def _session(self, method, path, body=None, timeout=30):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def script(self, source: str, *args):
        """Runs `source` (a function body) in the page and returns its value."""
        return self._session("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source: str, *args, timeout=30):
        """Runs `source` with a callback as its last argument (arguments[arguments.length-1])."""
        self._session("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self._session("POST", "/execute/async", {"script": source, "args": list(args)},
                             timeout=timeout + 10)

    def invoke(self, command: str, args=None, timeout=30) -> dict:
        """Calls a host command through the page's bridge: {'ok': bool, 'value'|'error': ...}."""
        # The value comes back as JSON text: the driver's own serialisation
        # does not keep the key order of objects, the page's does.
        answer = self.async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__BORVANE__.invoke(arguments[0], arguments[1]).then("
            "  v => done({ok: true, json: JSON.stringify(v === undefined ? null : v)}),"
            "  e => done({ok: false, error: e}));",
            command, {} if args is None else args, timeout=timeout)
        if answer.get("ok"):
            return {"ok": True, "value": json.loads(answer["json"])}
        return answer

    def wait_for_script(self, source: str, *args, timeout=20.0):
        """Waits until `source` (a function body) returns something truthy; returns it.

        A script that meets the page's document unloading (a reload or a
        navigation under way) counts as not yet."""
        def attempt():
            try:
                return self.script(source, *args)
            except WebDriverError as e:
                if "before the unload event" in str(e):
                    return None
                raise

        return wait_until(attempt, timeout=timeout, what=source)

    def navigate(self, url: str):
        return self._session("POST", "/url", {"url": url})

    def url(self) -> str:
        return self._session("GET", "/url")

    def find(self, css: str) -> str:
        found = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css: str):
        # A control that has just appeared lets the pointer through for a moment
        # (data-settling): the driver would call it not interactable.
        wait_until(lambda: self.script(SETTLED_FIRST, css), what=f"{css} taking clicks")
        return self._session("POST", f"/element/{self.find(css)}/click", {})

    def send_keys(self, css: str, text: str):
        return self._session("POST", f"/element/{self.find(css)}/value", {"text": text})

    def text(self, css: str) -> str:
        return self._session("GET", f"/element/{self.find(css)}/text")

    def screenshot(self, path: Path | str):
        """Saves a PNG of the whole X screen (the real window with its frame)."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", self.ctx.display, "-window", "root", str(path)], check=True)
        return path


class Context:
    """One test's display (an X display name such as ":99") and scratch root."""

    def __init__(self, display: str, tmp: Path):
        self.display = display
        self.tmp = tmp
        home = tmp / "home"
        self.folders = {
            "HOME": str(home),
            "XDG_DATA_HOME": str(tmp / "xdg-data"),
            "XDG_CACHE_HOME": str(tmp / "xdg-cache"),
            "XDG_CONFIG_HOME": str(tmp / "xdg-config"),
            "XDG_RUNTIME_DIR": str(tmp / "xdg-runtime"),
            "TMPDIR": str(tmp / "tmp"),
        }
        for folder in self.folders.values():
            Path(folder).mkdir(parents=True, exist_ok=True)
        os.chmod(self.folders["XDG_RUNTIME_DIR"], 0o700)

    def app(self, env=None, args=None) -> App:
        return App(self, env, args).start()


def in_own_network_namespace() -> bool:
    """True when loopback is the only network interface (nothing can leave the machine)."""
    # /proc/net/dev lists the interfaces of the caller's own namespace.
    lines = Path("/proc/net/dev").read_text().splitlines()[2:]
    names = {line.split(":", 1)[0].strip() for line in lines}
    return names == {"lo"}


# Gone when the test ends, whatever it left running there (pytest's tmp_path
# keeps the folders of the last runs).
@contextlib.contextmanager
def temporary_root(prefix="borvane-e2e-"):
    path = Path(tempfile.mkdtemp(prefix=prefix))
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def program_pids(app: "App") -> list[int]:
    """The running borvane-studio processes started for `app` (a restarted one included)."""
    marker = f"BORVANE_STUDIO_EXIT_STATUS_FILE={app.status_file}".encode()
    found = []
    for proc in Path("/proc").iterdir():
        try:
            if (proc.name.isdigit() and (proc / "comm").read_text().strip() == BINARY.name[:15]
                    and marker in (proc / "environ").read_bytes().split(b"\0")):
                found.append(int(proc.name))
        except OSError:
            pass
    # A child the program has forked and not yet replaced looks like the program.
    return [pid for pid in found if _parent(pid) not in found]


def program_pid(app: "App") -> int:
    """The one running borvane-studio process of `app`, once there is one.

    A program that just started may have a child of its own that has not yet
    become the program it runs; it looks like the program for a moment.
    """
    def one():
        pids = program_pids(app)
        return pids[0] if len(pids) == 1 else None

    return wait_until(one, what="one program process")


def stored_on_disk(app: "App", key: str) -> str | None:
    """The value the page's local storage holds for `key` on disk, as the next
    start of the program will read it (WebKit's own database), or None."""
    folder = Path(app.ctx.folders["XDG_DATA_HOME"]) / "borvane-studio" / "localstorage"
    for database in folder.glob("*.localstorage"):
        with contextlib.suppress(sqlite3.Error), contextlib.closing(
                sqlite3.connect(f"file:{database}?mode=ro", uri=True)) as db:
            row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
            if row:
                return row[0] if isinstance(row[0], str) else bytes(row[0]).decode("utf-16-le")
    return None


def page_process(app: "App") -> int | None:
    """The program's one page process (WebKit's web process), or None."""
    found = [pid for pid, name in children(program_pid(app)) if name.startswith("WebKitWebProces")]
    return found[0] if len(found) == 1 else None


def kill_page_process(app: "App"):
    """Kills the page's process once the page is up; drives the program again once a new one is there."""
    app.wait_for_script("return document.readyState === 'complete'", timeout=30)
    page = wait_until(lambda: page_process(app), what="the page process")
    os.kill(page, signal.SIGKILL)
    wait_until(lambda: page_process(app) not in (None, page), what="a new page process")
    app.reattach()


def loaded_page_extension(app: "App") -> Path:
    """The page extension's file as the page's process has loaded it."""
    page = wait_until(lambda: page_process(app), what="the page process")
    maps = (Path("/proc") / str(page) / "maps").read_text()
    [loaded] = {line.split()[-1] for line in maps.splitlines() if line.endswith("/libborvane-page.so")}
    return Path(loaded)


def alive(pid: int) -> bool:
    """Whether `pid` is a process that has not ended (a zombie counts as ended)."""
    try:
        state = (Path("/proc") / str(pid) / "stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        # Gone before its stat was opened, or while it was read (ESRCH).
        return False
    return state not in ("Z", "X")


def _parent(pid: int) -> int | None:
    try:
        stat = (Path("/proc") / str(pid) / "stat").read_text()
        return int(stat[stat.rindex(")") + 2:].split()[1])
    except (OSError, ValueError):
        return None


def children(pid: int) -> list[tuple[int, str]]:
    """The (pid, name) of each living child of `pid`."""
    found = []
    for proc in Path("/proc").iterdir():
        try:
            if not proc.name.isdigit():
                continue
            stat = (proc / "stat").read_text()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
            if int(ppid) == pid and state != "Z":
                found.append((int(proc.name), name))
        except (OSError, ValueError):
            pass
    return found
