"""The connection-check step in the real window, against the real host checks.

The workspace is a fixture: a real git clone without an upstream, an
interpreter that runs the system python3 with stand-in packages (torch absent,
so the environment needs setting up) and a stand-in uv that records its calls.
"""

import json
import os
import shutil
import subprocess
from pathlib import Path

import harness
from page_scripts import text

FIXTURES = harness.ROOT / "tests" / "fixtures"
STAND_INS = {"torch": "absent/torch.py", "lerobot": "present/lerobot", "zmq": "present/zmq.py",
             "scservo_sdk": "absent/scservo_sdk.py", "cv2": "present/cv2.py"}


def git(*args, cwd=None):
    env = dict(os.environ, GIT_AUTHOR_NAME="Op", GIT_AUTHOR_EMAIL="op@example.test",
               GIT_COMMITTER_NAME="Op", GIT_COMMITTER_EMAIL="op@example.test", GIT_CONFIG_NOSYSTEM="1",
               GIT_CONFIG_GLOBAL=os.devnull)
    return subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True, text=True).stdout.strip()


def make_workspace(ctx) -> Path:
    home = Path(ctx.folders["HOME"])
    workspace = home / "borvane"
    origin = ctx.tmp / "origin"
    origin.mkdir()
    git("init", "-q", "-b", "main", cwd=origin)
    (origin / "README.md").write_text("lerobot_borvane\n")
    git("add", "README.md", cwd=origin)
    git("commit", "-q", "-m", "Bimanual examples", cwd=origin)
    workspace.mkdir(parents=True)
    git("clone", "-q", str(origin), str(workspace / "lerobot_borvane"), cwd=workspace)
    git("branch", "--unset-upstream", cwd=workspace / "lerobot_borvane")

    packages = ctx.tmp / "stand-ins"
    packages.mkdir()
    for name, source in STAND_INS.items():
        target = FIXTURES / "python" / source
        (packages / (name + ".py" if target.suffix == ".py" else name)).symlink_to(target)
    python = workspace / ".venv" / "bin" / "python"
    python.parent.mkdir(parents=True)
    python.write_text(f'#!/bin/sh\nPYTHONPATH="{packages}" exec {harness.system_python()} "$@"\n')
    python.chmod(0o755)

    uv = home / ".local" / "bin" / "uv"
    uv.parent.mkdir(parents=True)
    shutil.copy(FIXTURES / "check" / "uv", uv)
    return workspace


def wait_text(app, selector, expected, timeout=30):
    return harness.wait_until(lambda: text(app, selector) == expected, timeout=timeout,
                              what=f"{selector} to read {expected!r} (now {text(app, selector)!r})")


def test_board_setup_run_and_an_unreachable_remote(ctx):
    workspace = make_workspace(ctx)
    commit = git("rev-parse", "--short", "HEAD", cwd=workspace / "lerobot_borvane")
    home = Path(ctx.folders["HOME"])
    with ctx.app() as app:
        app.wait_for_script("return !!document.querySelector('[data-step-page=\"1\"][data-view=\"1\"]')")
        if "助手" in text(app, "[data-app-title]"):
            app.click("[data-lang-toggle]")
        app.click("[data-start-inspection]")

        wait_text(app, "[data-repo-badge]", "Up to date")
        assert app.script("return document.querySelector('[data-repo-card] [data-tone]').dataset.tone") == "green"
        assert text(app, "[data-repo-line]") == f"main · {commit}"
        assert text(app, "[data-commit-message]") == "Latest commit: Bimanual examples"
        assert app.script("return !!document.querySelector('[data-git-fetch]')")

        wait_text(app, "[data-python-badge]", "Deps Pending")
        assert text(app, "[data-interpreter]") == "Interpreter: ./.venv/bin/python"
        chips = app.script("return [...document.querySelectorAll('[data-package]')]"
                           ".map(e => [e.dataset.package, e.dataset.installed !== undefined])")
        assert chips == [["lerobot", True], ["pyzmq", True], ["feetech-servo-sdk", False], ["opencv-python", True]], chips
        assert text(app, "[data-status-banner]") == 'Click "Setup Environment" above to install PyTorch and dependencies.'

        # The set-up run installs the servo SDK: the check after the run sees it.
        packages = ctx.tmp / "stand-ins"
        uv = home / ".local" / "bin" / "uv"
        uv.write_text(uv.read_text() + f'if [ "$1" = pip ]; then rm "{packages}/scservo_sdk.py"; '
                      f'ln -s "{FIXTURES}/python/present/scservo_sdk" "{packages}/scservo_sdk"; fi\n')
        app.click('[data-run="setup"]')
        log = home / "uv-calls.log"
        harness.wait_until(lambda: log.exists() and len(log.read_text().splitlines()) == 2, timeout=30,
                           what="both uv calls of the set-up run")
        repo = workspace / "lerobot_borvane"
        assert log.read_text().splitlines() == [f"{repo} | sync --locked --extra all",
                                                f"{repo} | pip install pyzmq feetech-servo-sdk"]
        terminal = app.wait_for_script(
            "const t = document.querySelector('.xterm-rows')?.textContent || '';"
            "return t.includes('stand-in uv: pip install') ? t : null;")
        assert "一键配置算法环境 (uv sync & dependencies)" in terminal, terminal

        # The run ended: the software check ran again and the board still stands.
        harness.wait_until(lambda: app.script(
            "const e = document.querySelector('[data-package=\"feetech-servo-sdk\"]');"
            "return !!e && e.dataset.installed !== undefined"), timeout=60,
            what="the check after the run to see the installed servo SDK")
        wait_text(app, "[data-python-badge]", "Deps Pending")
        stored = json.loads(app.script("return localStorage.getItem('borvane_studio_config_v2')"))
        assert stored["pythonPath"] == str(workspace / ".venv" / "bin" / "python"), stored

        # The remote moved away three commits ahead: "Check Updates" cannot
        # reach it, and the card says so and why, never "Up to date".
        repo = workspace / "lerobot_borvane"
        git("branch", "--set-upstream-to=origin/main", cwd=repo)
        origin = ctx.tmp / "origin"
        for n in range(3):
            (origin / "README.md").write_text(f"lerobot_borvane {n}\n")
            git("commit", "-q", "-am", f"Change {n}", cwd=origin)
        origin.rename(ctx.tmp / "origin-moved")
        app.click("[data-git-fetch]")
        wait_text(app, "[data-repo-badge]", "Update Check Failed")
        reason = text(app, "[data-repo-status][data-fetch-failed]")
        assert reason.startswith("Could not check for updates: git fetch 错误: ") and str(origin) in reason, reason
        assert app.script("return document.querySelector('[data-repo-card] [data-tone]').dataset.tone") == "amber"
        app.click("[data-lang-toggle]")
        wait_text(app, "[data-repo-badge]", "检查更新失败")
        assert text(app, "[data-repo-status][data-fetch-failed]").startswith("检查更新失败：git fetch 错误: ")


def test_guide_copies_in_the_web_view(app):
    # The copied mark shows only after the clipboard took the text.
    app.wait_for_script("return !!document.querySelector('[data-open-guide=\"view1\"]')")
    app.click('[data-open-guide="view1"]')
    app.wait_for_script("return !!document.querySelector('[data-guide-instructions=\"linux\"]')")
    app.click('[data-copy="linux_ip"]')
    wait_text(app, '[data-copy="linux_ip"]', "已复制", timeout=10)
    wait_text(app, '[data-copy="linux_ip"]', "复制命令", timeout=10)
