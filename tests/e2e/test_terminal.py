"""The terminal session in the real window."""

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

import harness
from page_scripts import EMIT_FROM, ENTER, SETTLED, VISIBLE, is_running
from window_close import request_close, window_of
from xinput import Pointer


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
        assert harness.alive(child)
        assert app.invoke("pty_is_running") == {"ok": True, "value": True}
        assert app.close() == 0
    assert not harness.alive(child)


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


def _written_pid(path: Path) -> int:
    harness.wait_until(path.exists, what=f"the pid in {path.name}")
    return int(path.read_text())


def _parent(pid: int) -> int:
    return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])


# The program killed by its id, or by its name as `pkill -f` sees it (the
# keeper, which ends what the program's runs left, goes by its own name).
@pytest.mark.parametrize("how", ["kill", "pkill"])
def test_a_killed_program_takes_everything_its_terminal_started_with_it(ctx, how):
    # The child ignores every signal a hang-up of its terminal would bring; it
    # leaves a job in a group of its own and a daemon that left its session
    # with a double fork, both as deaf.
    files = {name: ctx.tmp / name for name in ("child", "job", "daemon")}

    def publish(name, pid="$$"):
        path = files[name]
        return f"echo {pid} > '{path}.part'; mv '{path}.part' '{path}'"

    daemon = f"trap '' INT HUP TERM; {publish('daemon')}; exec sleep 1000"
    with ctx.app() as app:
        _spawn(app, f"set -m; trap '' INT HUP TERM; sleep 1000 & {publish('job', '$!')}; "
                    f"setsid -f sh -c \"{daemon}\" </dev/null >/dev/null 2>&1; {publish('child')}; exec sleep 1000")
        pids = {name: _written_pid(path) for name, path in files.items()}
        keeper = _parent(pids["child"])
        program = harness.program_pid(app)
        assert Path(f"/proc/{keeper}/comm").read_text().strip() == "borvane-keeper"
        assert _parent(keeper) == program
        assert _parent(pids["daemon"]) == keeper, "the daemon's orphan did not come to the keeper"
        if how == "kill":
            os.kill(program, signal.SIGKILL)
        else:
            # Only this suite's program: another run of the suites on the
            # machine (in a network namespace of its own) keeps its own.
            subprocess.run(["pkill", "--ns", str(program), "--nslist", "net", "-9", "-f", str(harness.BINARY)],
                           check=True)
        harness.wait_until(lambda: not harness.alive(program), what="the program's end")
        for name, pid in pids.items():
            harness.wait_until(lambda: not harness.alive(pid), what=f"the {name} to end with the program")
        harness.wait_until(lambda: not harness.alive(keeper), what="the keeper's end once its work is done")
        app.close()


def _processes(*argv: str) -> list[int]:
    """The living processes whose command line is exactly `argv`."""
    wanted = ("\0".join(argv) + "\0").encode()
    found = []
    for proc in Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and (proc / "cmdline").read_bytes() == wanted and harness.alive(int(proc.name)):
                found.append(int(proc.name))
        except OSError:
            pass
    return found


class _Detached:
    """What the user leaves behind in the interactive shell, typed into it as
    a user would: a `nohup` job and a `setsid` job, a tmux server with a
    session (and a second session opened on it from outside the program), and
    a plain job that stays in the shell's session. Each `sleep` runs for a
    length of its own, by which it is found."""

    def __init__(self, app, sockets: Path, tag: int):
        self.seconds = {kind: str(900000 + 10 * tag + n) for n, kind in enumerate(("nohup", "setsid", "tmux", "job"))}
        self.socket = sockets / f"tmux-{tag}"
        app.send_keys("[data-terminal] textarea",
                      f"nohup sleep {self.seconds['nohup']} >/dev/null 2>&1 &" + ENTER
                      + f"setsid sleep {self.seconds['setsid']} &" + ENTER
                      + f"tmux -S '{self.socket}' new-session -d sleep {self.seconds['tmux']}" + ENTER
                      + f"sleep {self.seconds['job']} &" + ENTER)
        self.pids = {kind: harness.wait_until(lambda k=kind: _processes("sleep", self.seconds[k]),
                                              what=f"the {kind} sleep")[0] for kind in self.seconds}
        harness.wait_until(lambda: self.tmux("has-session").returncode == 0, what="the tmux server")
        # A session of the same server opened from a terminal outside the program.
        assert self.tmux("new-session", "-d", "-s", "outside", "sleep", "1000").returncode == 0
        self.server = int(self.tmux("display-message", "-p", "#{pid}").stdout)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-f", "/dev/null", "-S", str(self.socket), *args], capture_output=True,
                              text=True, timeout=30)

    def check_left_running(self, when: str):
        for kind in ("nohup", "setsid", "tmux"):
            assert harness.alive(self.pids[kind]), f"the {kind} sleep ended with {when}"
        assert harness.alive(self.server), f"the tmux server ended with {when}"
        assert self.tmux("has-session", "-t", "outside").returncode == 0, f"the outside tmux session ended with {when}"

    def end(self):
        self.tmux("kill-server")
        for pid in [*self.pids.values(), self.server]:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


def _open_shell(app):
    app.click("[data-settings]")
    app.click("[data-open-shell]")
    harness.wait_until(lambda: is_running(app), what="the shell runs")
    # The harness ends whatever carries its program's mark in its environment
    # when it closes the program: what is detached here is the test's to end.
    app.send_keys("[data-terminal] textarea", "unset BORVANE_STUDIO_EXIT_STATUS_FILE" + ENTER)


def _click_stop(app):
    app.wait_for_script(SETTLED, "[data-stop]")
    centre = app.script(VISIBLE + "const r = shown[0].getBoundingClientRect();"
                        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", "[data-stop]")
    with Pointer(app.ctx.display) as pointer:
        pointer.click(*centre)


# The interactive shell ends as a terminal's shell ends, however it ends (the
# user's exit, a stop, the program's close, the program killed): the job left
# in its session gets hang-up; what the user detached on purpose keeps
# running, and so does a tmux server that became the parent of work started
# elsewhere. A workflow run still takes what left its session with it.
def test_the_interactive_shell_leaves_what_the_user_detached_running(ctx):
    assert shutil.which("tmux"), "tmux is not installed (make deps installs it)"
    sockets = Path(tempfile.mkdtemp(prefix="bt-"))
    left: list[_Detached] = []
    try:
        with ctx.app() as app:
            for how in ("exit", "stop"):
                _open_shell(app)
                left.append(_Detached(app, sockets, len(left)))
                if how == "exit":
                    app.send_keys("[data-terminal] textarea", "exit" + ENTER)
                else:
                    _click_stop(app)
                harness.wait_until(lambda: not is_running(app), what=f"the shell's end by {how}")
                harness.wait_until(lambda: not harness.alive(left[-1].pids["job"]),
                                   what=f"the hang-up of the job left in the session ({how})")
                for earlier in left:
                    earlier.check_left_running(f"the shell's {how}")

            # A connection-check run that left its session: it ends with the
            # run, and nothing of the shells' goes with it.
            started = ctx.tmp / "run-setsid"
            assert app.script(EMIT_FROM, "HardwareDoctor", "run-command", {
                "title": "setsid", "script": "/bin/sh",
                "args": ["-c", f"setsid sleep 800001 </dev/null >/dev/null 2>&1 & echo $! > '{started}'; read line"],
            }) == "ok"
            run_child = _written_pid(started)
            assert harness.alive(run_child)
            assert app.invoke("pty_write", {"data": "done\n"})["ok"]
            harness.wait_until(lambda: not is_running(app), what="the run's own end")
            harness.wait_until(lambda: not harness.alive(run_child), what="the run's setsid child to end with it")
            for earlier in left:
                earlier.check_left_running("a workflow run's end")

            _open_shell(app)
            left.append(_Detached(app, sockets, len(left)))
            _ask_to_close(app)
            harness.wait_until(app.status_file.exists, what="the program's exit")
            for earlier in left:
                earlier.check_left_running("the program's close")

        with ctx.app() as app:
            _open_shell(app)
            left.append(_Detached(app, sockets, len(left)))
            program = harness.program_pid(app)
            keeper = _parent(_parent(left[-1].pids["job"]))
            os.kill(program, signal.SIGKILL)
            harness.wait_until(lambda: not harness.alive(program), what="the program's end")
            harness.wait_until(lambda: not harness.alive(left[-1].pids["job"]),
                               what="the hang-up of the job left in the session (kill)")
            harness.wait_until(lambda: not harness.alive(keeper), what="the keeper's end")
            for earlier in left:
                earlier.check_left_running("the program killed")
    finally:
        for detached in left:
            detached.end()
        shutil.rmtree(sockets, ignore_errors=True)


def _ask_to_close(app):
    window = harness.wait_until(lambda: window_of(app.ctx.display, harness.program_pid(app)), what="the window")
    request_close(app.ctx.display, window)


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


# Runs in the page: collects a run's output as its pty-data listeners get it.
OUTPUT_OF_RUN = """
const [script, done] = [arguments[0], arguments[arguments.length - 1]];
const bridge = window.__BORVANE__;
const pieces = [];
const offs = [await bridge.listen('pty-data', (text) => { pieces.push(text); })];
const exited = new Promise((resolve) => bridge.listen('pty-exit', resolve).then((off) => offs.push(off)));
await bridge.invoke('pty_spawn', {command: 'sh', args: ['-c', script], cwd: null, rows: 24, cols: 80});
const exit = await exited;
offs.forEach((off) => off());
done({text: pieces.join(''), types: [...new Set(pieces.map((p) => typeof p))], exit});
"""


def test_output_reaches_listeners_as_written(app):
    # A byte-order mark first (a decoder may swallow one), characters JSON
    # escapes, characters of several bytes, and control sequences.
    text = '\ufeff"quoted" back\\slash \u4e2d\u6587 \U0001F642 tab\t\x1b[1mbold\x1b[0m\x07 end'
    octal = "".join(f"\\{b:03o}" for b in text.encode())
    result = app.async_script(f"(async () => {{ {OUTPUT_OF_RUN} }})();", f"printf '{octal}'", timeout=60)
    assert (result["text"], result["types"], result["exit"]["exit_code"]) == (text, ["string"], 0), result


def test_output_reaches_a_reloaded_page(app):
    # The page a reload replaces can live on for a while beside the new one;
    # output must go to the page on screen, every run of it.
    app.script("window.__replaced = true; setTimeout(() => location.reload(), 0);")

    def reloaded():
        try:
            return app.script("return !window.__replaced && document.readyState === 'complete' && !!window.__BORVANE__")
        except harness.WebDriverError:
            return False  # the old page is going away

    harness.wait_until(reloaded, what="the reloaded page")
    for i in range(10):
        result = app.async_script(f"(async () => {{ {OUTPUT_OF_RUN} }})();", f"echo run {i}", timeout=60)
        assert (result["text"], result["exit"]["exit_code"]) == (f"run {i}\r\n", 0), (i, result)


def _listening_ports(pids) -> set[int]:
    """The TCP ports on which any of `pids` listens."""
    inodes = set()
    for pid in pids:
        try:
            fds = list((Path("/proc") / str(pid) / "fd").iterdir())
        except OSError:
            continue  # ended since it was listed: it listens on nothing
        for fd in fds:
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


def test_the_page_takes_its_events_through_no_port_from_a_private_folder(ctx):
    runtime = Path(ctx.folders["XDG_RUNTIME_DIR"])
    gone = subprocess.Popen(["true"])
    gone.wait()

    def planted(name):
        folder = runtime / name
        folder.mkdir()
        (folder / "libborvane-page.so").write_text("not ours to load")
        return folder

    left = planted(f"borvane-studio-page-{gone.pid}-aaaaaa")   # a run that ended without exiting
    living = planted(f"borvane-studio-page-{os.getpid()}-bbbbbb")  # a run still going
    elsewhere = planted("elsewhere")
    (runtime / f"borvane-studio-page-{gone.pid}-cccccc").symlink_to(elsewhere)  # never followed

    with ctx.app() as app:
        host = harness.program_pid(app)
        loaded = harness.loaded_page_extension(app)
        folder = loaded.parent
        assert folder.parent == runtime and folder.name.startswith(f"borvane-studio-page-{host}-"), loaded
        assert (folder.stat().st_mode & 0o777, folder.stat().st_uid) == (0o700, os.geteuid())
        assert loaded.stat().st_mode & 0o022 == 0
        assert not left.exists()
        assert (living / "libborvane-page.so").exists() and (elsewhere / "libborvane-page.so").exists()
        # Only the automation's own port (this test's driver) is open.
        inspector = int(dict(e.split(b"=", 1) for e in (Path("/proc") / str(host) / "environ").read_bytes().split(b"\0")
                             if b"=" in e)[b"WEBKIT_INSPECTOR_SERVER"].rsplit(b":", 1)[1])
        tree = [host] + [pid for pid, _ in harness.children(host)]
        assert _listening_ports(tree) <= {inspector}
        result = app.async_script(f"(async () => {{ {OUTPUT_OF_RUN} }})();", "echo through the page", timeout=60)
        assert (result["text"], result["exit"]["exit_code"]) == ("through the page\r\n", 0), result
    assert not folder.exists()


def test_output_reaches_the_page_with_a_proxy_in_the_environment(ctx):
    # A proxy named in the environment, as on many lab networks, must not
    # come between the host and its page. The driver's connection is left
    # direct; anything else would go to a proxy that is not there.
    wrapper = ctx.tmp / "behind-a-proxy"
    wrapper.write_text(f"""#!/bin/sh
proxy=http://127.0.0.1:9
export http_proxy=$proxy https_proxy=$proxy all_proxy=$proxy HTTP_PROXY=$proxy HTTPS_PROXY=$proxy ALL_PROXY=$proxy
export no_proxy="$WEBKIT_INSPECTOR_SERVER" NO_PROXY="$WEBKIT_INSPECTOR_SERVER"
exec '{harness.BINARY}' "$@"
""")
    wrapper.chmod(0o755)
    with ctx.app(env={"BORVANE_STUDIO_REAL_BINARY": str(wrapper)}) as app:
        result = app.async_script(f"(async () => {{ {OUTPUT_OF_RUN} }})();", "echo no proxy", timeout=30)
        assert (result["text"], result["exit"]["exit_code"]) == ("no proxy\r\n", 0), result


# Runs in the page: follows a flood of numbered lines through a pty-data
# listener, checking that every number comes once and in order, and calls a
# command once output flows to see that the page and host still answer.
FLOOD_IN_ORDER = """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const bridge = window.__BORVANE__;
let carry = '', expected = 1, fault = null, chars = 0, answeredAt = null;
const offs = [];
offs.push(await bridge.listen('pty-data', (text) => {
  chars += text.length;
  const lines = (carry + text).split('\\r\\n');
  carry = lines.pop();
  for (const line of lines) {
    if (fault === null && line !== String(expected)) fault = `expected ${expected}, got ${line.slice(0, 40)}`;
    expected++;
  }
  if (answeredAt === null && chars > 100000) {
    answeredAt = -1;
    bridge.invoke('pty_is_running', {}).then((v) => { answeredAt = v === true ? chars : -2; });
  }
}));
const exited = new Promise((resolve) => bridge.listen('pty-exit', resolve).then((off) => offs.push(off)));
await bridge.invoke('pty_spawn', {command: 'seq', args: ['1', String(count)], cwd: null, rows: 24, cols: 80});
const exit = await exited;
offs.forEach((off) => off());
done({fault, last: expected - 1, carry, chars, answeredAt, exit});
"""


def test_a_flood_arrives_whole_and_in_order_while_commands_answer(app):
    count = 1_500_000  # about 10 MiB of lines: far more than the host queues
    result = app.async_script(f"(async () => {{ {FLOOD_IN_ORDER} }})();", count, timeout=300)
    assert result["fault"] is None, result
    assert result["last"] == count and result["carry"] == "", result
    assert result["exit"]["exit_code"] == 0, result
    # The answer came while the flood was still arriving.
    assert 0 < result["answeredAt"] < result["chars"], result


# Runs in the page: starts a run that floods without end, waits for its
# output, then stops it (pty_kill) or replaces it (pty_spawn of a run that
# prints a mark), and counts the old run's characters that arrive after the
# answer, until the next run's mark shows everything before it has passed.
OLD_RUN_AFTER_ANSWER = """
const [how, done] = [arguments[0], arguments[arguments.length - 1]];
const bridge = window.__BORVANE__;
let old = 0, afterAnswer = null, marked = false;
const off = await bridge.listen('pty-data', (text) => {
  if (text.includes('OLDRUN')) old += text.length;
  if (text.includes('NEWRUN-MARK')) marked = true;
});
const spawn = (script) => bridge.invoke('pty_spawn', {command: 'sh', args: ['-c', script], cwd: null, rows: 24, cols: 80});
const waitFor = async (ok) => { while (!ok()) await new Promise((r) => setTimeout(r, 10)); };
await spawn('yes OLDRUN-0123456789-0123456789-0123456789-0123456789-0123456789');
await waitFor(() => old > 1000000);
if (how === 'kill') await bridge.invoke('pty_kill', {});
else await spawn('echo NEWRUN-MARK; exec sleep 1000');
const atAnswer = old;
if (how === 'kill') await spawn('echo NEWRUN-MARK; exec sleep 1000');
await waitFor(() => marked);
await bridge.invoke('pty_kill', {});
off();
done({late: old - atAnswer, before: atAnswer});
"""


def test_a_stopped_or_replaced_run_falls_silent_once_answered(app):
    for how in ("kill", "replace"):
        result = app.async_script(f"(async () => {{ {OLD_RUN_AFTER_ANSWER} }})();", how, timeout=120)
        # At most the batch already on its way.
        assert result["late"] <= 64 * 1024, (how, result)
