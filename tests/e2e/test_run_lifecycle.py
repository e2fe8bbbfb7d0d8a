"""Runs that outlive the page or end with the program, in the real window.

The stand-in training (tests/fixtures/lerobot_borvane) logs each hang-up,
interrupt and terminate it gets, and leaves a helper in a process group of
its own that ignores all three, as a data loader or a `nohup` job would.
Nothing of a run may end without the operator's word, and nothing of it may
outlive the program.
"""

import json
import os
import signal
from pathlib import Path

import pytest

import harness
from page_scripts import PANEL_LOG, is_running
from test_dialogs import _Release, _shot, _stand_ins, _update_phase
from test_step_guards import Guards
from window_close import request_close, window_of
from xinput import Pointer


TRAIN_PREFS = "borvane_studio_train_prefs_v1"
TELEOP_PREFS = "borvane_studio_teleop_prefs_v1"
INFER_PREFS = "borvane_studio_infer_prefs_v1"


@pytest.fixture
def bench(ctx):
    workbench = Guards(ctx)
    workbench.env["BORVANE_FIXTURE_HELPER"] = "1"
    return workbench


def _start_training(bench):
    """Starts the training from its page; answers the helper's pid once the training holds half-way."""
    bench.click('[data-nav-step="4"]')
    bench.click("[data-train-start]")
    bench.wait_text("[data-train-step]", "Step 25000 / 50000")
    helper = bench.wait_events("lerobot_train", "helper")[0]["pid"]
    assert harness.alive(helper)
    return helper


def _lose_the_page(bench):
    """Kills the page's process; returns once the page loaded in its place is up."""
    harness.kill_page_process(bench.app)
    bench.app.wait_for_script(
        "return document.readyState === 'complete' && !!document.querySelector('[data-nav-step]')", timeout=30)


def _close_window(bench):
    """Closes the window as the user does (the driver may be one attached later) and checks the program's exit."""
    _ask_to_close(bench.app)
    harness.wait_until(bench.app.status_file.exists, what="the program's exit")
    assert bench.app.close() == 0


def _panel_log(bench):
    return harness.wait_until(lambda: bench.app.script(PANEL_LOG), what="the panel's log")


def _signals(bench):
    return [e["name"] for e in bench.events("lerobot_train", "signal")]


def _ask_to_close(app):
    window = harness.wait_until(lambda: window_of(app.ctx.display, harness.program_pid(app)), what="the window")
    request_close(app.ctx.display, window)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=lambda s: s.name)
def test_a_signal_to_the_program_stops_the_run_as_closing_the_window_does(bench, sig):
    app = bench.start()
    helper = _start_training(bench)
    os.kill(harness.program_pid(app), sig)
    # The script is told first (the interrupt key), then its session ends.
    harness.wait_until(lambda: _signals(bench), what="the training told to stop")
    assert _signals(bench)[0] == "SIGINT", bench.events("lerobot_train")
    harness.wait_until(lambda: not harness.alive(helper), timeout=5, what="the helper ended with the session")
    assert app.close() == 0


def test_a_killed_program_leaves_nothing_of_its_terminal_session(bench):
    app = bench.start()
    helper = _start_training(bench)
    os.kill(harness.program_pid(app), signal.SIGKILL)
    harness.wait_until(lambda: not harness.alive(helper), timeout=3, what="the helper ended after the program")
    app.close()


def test_a_run_outlives_its_lost_page_and_the_page_takes_it_back(bench):
    app = bench.start()
    _start_training(bench)
    _lose_the_page(bench)
    # Still running, untouched; the page shows it with its stop buttons.
    assert is_running(app)
    assert _signals(bench) == []
    bench.wait_text("[data-running-title]", "训练模型")
    assert bench.text("[data-terminal-pane] [data-stop]") is not None
    bench.wait_text("[data-train-stop]", "")
    # Its new output reaches the panel and the page; its end clears both.
    (bench.gate / "release-training").touch()
    bench.terminal_has("End of training", timeout=30)
    harness.wait_until(lambda: bench.text("[data-train-stop]") is None, what="the training page idle again")
    assert bench.text("[data-terminal-pane] [data-stop]") is None
    # A driver attached to a running program does not close its window.
    _ask_to_close(app)
    harness.wait_until(app.status_file.exists, what="the program's exit")
    assert app.close() == 0


@pytest.mark.parametrize("lose_page", [False, True], ids=["page kept", "page lost"])
def test_a_training_taken_back_reads_locks_and_ends_as_on_its_own_page(bench, lose_page):
    """The same training with and without a lost page in the middle: the page
    that comes back shows what its page showed, and the rollout afterwards
    runs the checkpoint it would have run had the page stayed."""
    with bench.start():
        _start_training(bench)
        checkpoints = bench.workspace / "outputs/act_bv2pro_pick_place/checkpoints"
        harness.wait_until(lambda: (checkpoints / "020000").exists(), what="checkpoint 020000 saved")
        if lose_page:
            _lose_the_page(bench)
            # The training prints nothing while it holds: all of this comes from
            # what the host kept, at once.
            bench.wait_text("[data-train-step]", "Step 25000 / 50000", timeout=3)
            assert bench.text("[data-train-loss]") == "Loss: 0.0385"
            log = _panel_log(bench)
            assert log.count("INFO Creating dataset local/bv2pro_pick_place") == 1, log
            assert log.count("step:25000") == 1, log
            # Its presets stay locked: a real click on another one stores nothing.
            presets = "return [...document.querySelectorAll('[data-steps-preset]')].map(b => b.disabled)"
            assert bench.app.script(presets) == [True, True, True]
            stored = f"return localStorage.getItem('{TRAIN_PREFS}')"
            before = bench.app.script(stored)
            bench.app.script("document.querySelector('[data-output-toggle]').scrollIntoView({block: 'end'})")
            with Pointer(bench.ctx.display) as pointer:
                pointer.click(*bench.centre('[data-steps-preset="100000"]'))
                # Input is handled in order: once the page had the next click
                # (which opens the output fields), it had the one on the preset.
                bench.after_handled(pointer, "[data-output-toggle]")
            harness.wait_until(lambda: bench.text("[data-output-dir]") is not None, what="the output fields")
            assert bench.app.script(stored) == before
            assert bench.app.script("return ['[data-output-dataset]', '[data-output-dir]']"
                                    ".map(s => document.querySelector(s).disabled)") == [True, True]
            assert _signals(bench) == []

        (bench.gate / "release-training").touch()
        bench.terminal_has("End of training", timeout=30)
        harness.wait_until(lambda: bench.text("[data-train-stop]") is None, what="the training page idle again")
        assert (checkpoints / "last").exists()
        bench.click('[data-nav-step="5"]')
        bench.click("[data-rollout-start]")
        start = bench.wait_events("evaluate_bi.py", "start")[0]
        # The newest checkpoint the training saved, as its own page would have had it.
        assert start["argv"][0] == f"--policy.path={checkpoints / 'last' / 'pretrained_model'}", start
        bench.click("[data-estop]")
        harness.wait_until(lambda: not bench.running(), what="the rollout stopped")
        _close_window(bench)


def test_a_recording_taken_back_shows_its_phase_and_takes_its_keys(bench):
    with bench.start(lang="en"):
        # Long phases: the page's return must not race the script's own clock.
        bench.app.script(f"localStorage.setItem('{TELEOP_PREFS}', arguments[0])",
                         json.dumps({"episodeTimeS": 600, "resetTimeS": 600}))
        bench.click('[data-nav-step="3"]')
        bench.click("[data-to-console]")
        bench.click("[data-record-start]")
        bench.wait_text("[data-phase-headline]", "Recording • Episode 1 / 30")
        bench.click("[data-key-next]")
        bench.wait_text("[data-phase-headline]", "Paused • Environment Reset (After Ep 1)")

        _lose_the_page(bench)
        bench.wait_text("[data-phase-headline]", "Paused • Environment Reset (After Ep 1)")
        assert "Ready, Next Episode (->)" in bench.text("[data-key-next]")
        assert _panel_log(bench).count("Connecting to robot and cameras...") == 1
        bench.click("[data-key-next]")
        bench.wait_text("[data-phase-headline]", "Recording • Episode 2 / 30")
        bench.click("[data-key-finish]")
        assert bench.wait_events("record_bi.py", "saved")[0]["total_episodes"] == 2
        assert bench.keys("record_bi.py") == ["right", "right", "esc"]
        harness.wait_until(lambda: not bench.running(), what="the recording ended")
        _close_window(bench)


def test_a_rollout_taken_back_shows_its_phase_and_stops_at_the_emergency_stop(ctx):
    guards = Guards(ctx)
    model = guards.trained_model()
    with guards.start(lang="en"):
        guards.app.script(f"localStorage.setItem('{INFER_PREFS}', arguments[0])", json.dumps({"evalTimeS": 600}))
        guards.click('[data-nav-step="5"]')
        guards.click("[data-rollout-start]")
        guards.wait_text("[data-rollout-status]", "Autonomous execution • Episode 1 / 10")

        _lose_the_page(guards)
        guards.wait_text("[data-rollout-status]", "Autonomous execution • Episode 1 / 10")
        assert _panel_log(guards).count(f"Loading policy from {model}") == 1
        guards.click("[data-key-next]")
        guards.wait_text("[data-rollout-status]", "Intermission • Reset objects for episode 2")
        guards.settled("[data-estop]")
        with Pointer(guards.ctx.display) as pointer:
            pointer.click(*guards.centre("[data-estop]"))
        harness.wait_until(lambda: not guards.running(), what="the rollout stopped by the emergency stop")
        guards.wait_text("[data-rollout-start]", "Start Rollout")
        assert not guards.events("evaluate_bi.py", "finished")
        _close_window(guards)


def test_closing_the_window_asks_before_it_ends_a_training(bench):
    app = bench.start()
    helper = _start_training(bench)
    _ask_to_close(app)
    bench.wait_text('[data-dialog="stop-long-work"]', "停止正在进行的训练")
    bench.click("[data-confirm-cancel]")
    harness.wait_until(lambda: bench.text('[data-dialog="stop-long-work"]') is None, what="the question gone")
    assert is_running(app) and _signals(bench) == []

    _ask_to_close(app)
    bench.wait_text('[data-dialog="stop-long-work"]', "停止正在进行的训练")
    bench.click("[data-confirm-ok]")
    harness.wait_until(app.status_file.exists, what="the program's exit")
    assert _signals(bench)[0] == "SIGINT", bench.events("lerobot_train")
    harness.wait_until(lambda: not harness.alive(helper), timeout=5, what="the helper ended with the session")
    assert app.close() == 0


def test_closing_the_window_without_long_work_closes_it(ctx):
    app = ctx.app()
    # The interactive shell is not long work: no question.
    app.click("[data-settings]")
    app.click("[data-open-shell]")
    harness.wait_until(lambda: is_running(app), what="the shell runs")
    _ask_to_close(app)
    harness.wait_until(app.status_file.exists, what="the program's exit")
    assert app.close() == 0


def test_an_update_waits_for_the_run_and_restarts_when_it_ends(bench):
    release = _Release(bench.ctx.tmp)
    bench.env.update({**release.env(), **_stand_ins(bench.ctx)})
    restarted = Path(bench.env["RESTARTED"])
    try:
        app = bench.start()
        # The quiet check at start-up offers the update; later, with a training running, it is downloaded.
        _update_phase(app, "idle")
        bench.click("[data-dismiss]")
        helper = _start_training(bench)
        bench.click("[data-settings]")
        bench.click("[data-check-update]")
        bench.click("[data-download]", timeout=60)
        _update_phase(app, "finished")

        # Ready, and waiting for the run: no countdown while it lives.
        bench.wait_text("[data-restart-after-run]", "结束后应用将自动重启生效")
        _shot(app, "update-waits-for-the-run")
        assert bench.text("[data-countdown]") is None
        assert is_running(app) and not restarted.exists()

        # Restart now asks as a step change would; keeping the run keeps everything.
        bench.click("[data-restart]")
        bench.wait_text('[data-dialog="stop-long-work"]', "训练模型")
        _shot(app, "update-restart-now-asks")
        bench.click("[data-confirm-cancel]")
        harness.wait_until(lambda: bench.text('[data-dialog="stop-long-work"]') is None, what="the question gone")
        assert is_running(app) and _signals(bench) == []
        assert bench.text("[data-restart-after-run]") is not None

        # The run ends on its own: the countdown starts, then the restart.
        (bench.gate / "release-training").touch()
        bench.wait_text("[data-countdown]", "秒后自动重启生效", timeout=30)
        harness.wait_until(restarted.exists, timeout=15, what="the restart")
        assert _signals(bench) == []
        # What the run left in its session ends with the restart's stop.
        harness.wait_until(lambda: not harness.alive(helper), timeout=5, what="the helper ended")
        assert app.close() == 0
    finally:
        release.stop()
