"""Where the page extension goes, and what the page says when it cannot load.

Each program runs in a mount namespace of its own (unshare -m) that starts it
in a folder of the test's and lays tmpfs mounts over folders: over the
account's home, so that nothing lands in the real one, or `noexec`, so that
nothing there can be loaded as a program.
"""

import os
import pwd
import shlex
import subprocess
from pathlib import Path

import pytest

import harness
from test_terminal import OUTPUT_OF_RUN

ACCOUNT_HOME = pwd.getpwuid(os.getuid()).pw_dir


def namespaced(ctx, start: Path, mounts: list[tuple[Path | str, str]]) -> dict:
    """The environment that makes the driver start the program that way."""
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace can be made here")
    inner = ctx.tmp / "in-namespace.sh"
    lines = ["#!/bin/sh", "set -e", "mount --make-rprivate /"]
    lines += [f"mount -t tmpfs -o {options} tmpfs {shlex.quote(str(path))}" for path, options in mounts]
    lines += [f"cd {shlex.quote(str(start))}", f'exec {shlex.quote(str(harness.BINARY))} "$@"']
    inner.write_text("\n".join(lines) + "\n")
    outer = ctx.tmp / "launch-in-namespace.sh"
    outer.write_text(f'#!/bin/sh\nexec unshare -m {shlex.quote(str(inner))} "$@"\n')
    for script in (inner, outer):
        script.chmod(0o755)
    return {"BORVANE_STUDIO_REAL_BINARY": str(outer)}


def output_of(app, command):
    return app.async_script(f"(async () => {{ {OUTPUT_OF_RUN} }})();", command, timeout=60)


@pytest.mark.parametrize("home", ["relhome", ""], ids=["relative", "empty"])
def test_a_relative_or_empty_home_counts_as_unset(ctx, home, monkeypatch):
    start = ctx.tmp / "start"
    start.mkdir()
    # The driver gets the same HOME: what it leaves goes to a folder of its own.
    (ctx.tmp / "driver").mkdir()
    monkeypatch.chdir(ctx.tmp / "driver")
    env = {"HOME": home, "XDG_RUNTIME_DIR": "", "XDG_CACHE_HOME": "",
           **namespaced(ctx, start, [(ACCOUNT_HOME, "mode=700")])}
    with ctx.app(env=env) as app:
        loaded = harness.loaded_page_extension(app)
        assert loaded.parent.parent == Path(ACCOUNT_HOME) / ".cache", loaded
        result = output_of(app, "echo through the page")
        assert (result["text"], result["exit"]["exit_code"]) == ("through the page\r\n", 0), result
    assert app.exit_status == 0
    assert not [str(p) for p in start.rglob("*borvane-studio-page-*")]


def test_an_extension_refused_by_a_noexec_runtime_folder_loads_from_the_cache_folder(ctx):
    runtime = ctx.folders["XDG_RUNTIME_DIR"]
    env = namespaced(ctx, ctx.tmp, [(runtime, "noexec,mode=700")])
    with ctx.app(env=env) as app:
        loaded = harness.loaded_page_extension(app)
        assert loaded.parent.parent == Path(ctx.folders["XDG_CACHE_HOME"]), loaded
        result = output_of(app, "echo through the page")
        assert (result["text"], result["exit"]["exit_code"]) == ("through the page\r\n", 0), result
        assert app.script("return document.querySelectorAll('[data-no-host-events]').length") == 0


def test_a_page_without_the_extension_says_so_once(ctx):
    noexec = [(ctx.folders[name], "noexec,mode=700") for name in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "TMPDIR")]
    with ctx.app(env=namespaced(ctx, ctx.tmp, noexec)) as app:
        note = app.wait_for_script("const n = document.querySelectorAll('[data-no-host-events]');"
                                   "return n.length && [n.length, n[0].innerText];")
        assert note[0] == 1, note
        assert "页面扩展未能加载" in note[1] and "page extension could not be loaded" in note[1], note
        # The rest of the interface works: commands still answer.
        assert app.invoke("cmd_get_app_version")["ok"]
        assert app.script("return document.querySelectorAll('[data-no-host-events]').length") == 1
        # Put away, it lets the header be seen again.
        app.click("[data-no-host-events] button")
        assert app.script("return document.querySelectorAll('[data-no-host-events]').length") == 0
    assert app.exit_status == 0
