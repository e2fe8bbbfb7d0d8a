"""Runs decided from what is on disk when the operator starts them, in the
real window with the stand-in scripts: the model an autonomous run gets after
a training, and whether a recording resumes a dataset the workspace list does
not show (or has not read yet).
"""

import contextlib
import json
import shutil
import subprocess
import sys

import pytest

import harness
from test_steps import Workbench

# Holds a file's opening by any other process until a line arrives on its
# input: a write lease. The program's first look at the workspace reads the
# file and waits there, however fast the machine, until the test lets it go.
HOLD_OPEN = r"""
import fcntl, os, signal, sys
signal.signal(signal.SIGIO, signal.SIG_IGN)
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
print("held", flush=True)
sys.stdin.readline()
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
"""


@contextlib.contextmanager
def opening_held(path):
    """Other processes' opening of `path` waits until release() is called (or the block ends)."""
    holder = subprocess.Popen([sys.executable, "-c", HOLD_OPEN, str(path)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "held"

        def release():
            if holder.poll() is None:
                holder.stdin.write("\n")
                holder.stdin.flush()
                holder.wait(10)

        yield release
        release()
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()


def checkpoint(folder):
    model = folder / "pretrained_model"
    model.mkdir(parents=True)
    (model / "config.json").write_text('{"type": "act", "n_params": 1000}')
    return model


def dataset(folder, episodes):
    (folder / "meta").mkdir(parents=True)
    (folder / "meta" / "info.json").write_text(json.dumps({"total_episodes": episodes}))
    return folder / "meta" / "info.json"


@pytest.fixture
def bench(ctx):
    return Workbench(ctx)


def reloaded_with(app, css):
    """The page loaded again (after `window.__reloading` was set) shows `css`."""
    try:
        return app.script("return !window.__reloading && document.readyState === 'complete'"
                          " && !!document.querySelector(arguments[0])", css)
    except harness.WebDriverError:
        return False  # the old page is going away


def type_into(app, css, value):
    app.script("const f = document.querySelector(arguments[0]);"
               "f.value = arguments[1]; f.dispatchEvent(new Event('input', {bubbles: true}));", css, value)


def test_runs_follow_the_disk_the_rollouts_model_and_a_recordings_resume(bench):
    """Both parts in one program start: the rollout first, then the recording,
    which ends by loading the page again."""
    old = bench.workspace / "outputs/act_old_task/checkpoints"
    for step in ("050000", "last"):
        checkpoint(old / step)
    cache = bench.cache
    dataset(cache / "local" / "kept_set", 4)
    (cache / "lab").mkdir()
    (cache / "lab" / "alias").symlink_to(cache / "local" / "kept_set")
    dataset(cache / "local" / "data", 3)  # a name the library's own folders use
    held = dataset(cache / "local" / "held", 5)
    with bench.start(lang="en") as app:
        the_rollout_runs_the_model_just_trained_and_nothing_that_is_not_on_disk(bench, app)
        a_recording_resumes_the_dataset_on_disk_whatever_the_list_shows(bench, app, held)


def the_rollout_runs_the_model_just_trained_and_nothing_that_is_not_on_disk(bench, app):
    new = bench.workspace / "outputs/act_new_task/checkpoints"
    # The operator moves on to a new task; the earlier run's model is still the one chosen.
    bench.click('[data-nav-step="3"]')
    type_into(app, "[data-repo-id]", "local/new_task")
    harness.wait_until(lambda: bench.config()["outputDir"] == "outputs/act_new_task", what="the new output folder")
    bench.click('[data-nav-step="5"]')
    bench.wait_text("[data-current-model]", "act_old_task · 最新保存权重 (last)")
    bench.wait_text('[data-model-note="outside"]',
                    "The chosen model is not in the current output folder outputs/act_new_task: "
                    "it comes from act_old_task.")

    # A training of the new dataset saves its own checkpoints.
    (bench.gate / "release-training").touch()
    bench.click('[data-nav-step="4"]')
    bench.click("[data-train-start]")
    assert "--output_dir=outputs/act_new_task" in bench.wait_events("lerobot_train", "start")[0]["argv"]
    harness.wait_until(lambda: (new / "last/pretrained_model/config.json").is_file() and not bench.running(),
                       what="the training saved and ended")

    # The rollout gets the new run's newest checkpoint, and the page names its run.
    bench.click('[data-nav-step="5"]')
    bench.wait_text("[data-current-model]", "act_new_task · 最新保存权重 (last)")
    assert bench.text('[data-model-note="outside"]') is None
    bench.click("[data-rollout-start]")
    start = bench.wait_events("evaluate_bi.py", "start")[0]
    assert start["argv"][:2] == [f"--policy.path={new}/last/pretrained_model",
                                 "--dataset.repo_id=local/eval_new_task"], start
    bench.click("[data-estop]")
    harness.wait_until(lambda: not bench.running(), what="rollout stopped")

    # A checkpoint whose saving did not get as far as its config.json is not run.
    (new / "last/pretrained_model/config.json").unlink()
    bench.click('[data-nav-step="4"]')
    bench.click('[data-nav-step="5"]')
    bench.wait_text('[data-model-note="missing"]', "not on disk or not completely saved (no config.json)")
    bench.click("[data-rollout-start]")
    bench.wait_text("[data-run-refusal-reason]",
                    f"not on disk or not completely saved (no config.json): {new}/last/pretrained_model")

    # Nothing on disk: the page has no model to offer, and a start says why.
    shutil.rmtree(bench.workspace / "outputs")
    bench.click('[data-nav-step="4"]')
    bench.click('[data-nav-step="5"]')
    bench.wait_text("[data-current-model][data-no-model]", "No trained model yet")
    assert "050000" not in (bench.text("[data-step-page='5']") or "")
    bench.click("[data-rollout-start]")
    bench.wait_text("[data-run-refusal-reason]", "not on disk or not completely saved")
    assert len(bench.events("evaluate_bi.py", "start")) == 1


def a_recording_resumes_the_dataset_on_disk_whatever_the_list_shows(bench, app, held):
    bench.click('[data-nav-step="3"]')
    for repo_id, episodes in (("lab/alias", 4), ("local/data", 3)):
        type_into(app, "[data-repo-id]", repo_id)
        bench.wait_text("[data-dataset-badge]", f"{episodes} episodes exist")
        assert bench.attr("[data-resume]", "data-state") == "checked"
        bench.click("[data-to-console]")
        bench.wait_text("[data-record-start]", f"Resume (From Ep {episodes + 1})")
        bench.click("[data-record-start]")
        start = bench.wait_events("record_bi.py", "start", 1 + len(bench.events("record_bi.py", "start")))[-1]
        assert start["argv"][0] == f"--dataset.repo_id={repo_id}" and start["argv"][-1] == "--resume=true", start
        bench.wait_text("[data-phase-headline]", "Recording • Episode")
        saved = len(bench.events("record_bi.py", "saved"))
        bench.click("[data-key-finish]")
        assert bench.wait_events("record_bi.py", "saved", saved + 1)[-1]["total_episodes"] == episodes + 1
        # The page has seen the end too: its start is back.
        bench.wait_text("[data-record-start]", "Resume (From Ep")
        # Turning resume off over those episodes is asked first.
        bench.click('[data-step-page="3"] [data-back]')
        bench.click("[data-resume]")
        bench.wait_text('[data-dialog="resume-off"]', f"Dataset {repo_id} already has {episodes + 1} episodes")
        bench.click('[data-dialog="resume-off"] [data-confirm-cancel]')
        harness.wait_until(lambda: bench.text('[data-dialog="resume-off"]') is None, what="the question closed")

    # A start pressed before the program has read the workspace (its first
    # look is held at the dataset's info.json), with the switch left off.
    with opening_held(held) as release:
        app.script("const c = JSON.parse(localStorage.getItem('borvane_studio_config_v2'));"
                   "c.datasetRepoId = 'local/held'; c.outputDir = 'outputs/act_held';"
                   "localStorage.setItem('borvane_studio_config_v2', JSON.stringify(c));"
                   "localStorage.setItem('borvane_studio_teleop_prefs_v1',"
                   "  JSON.stringify({resumeExisting: false, viewStep: 2}));"
                   "window.__reloading = true; setTimeout(() => location.reload(), 0);")
        harness.wait_until(lambda: reloaded_with(app, "[data-record-start]"), what="the page loaded again")
        bench.click("[data-record-start]")
        bench.wait_text('[data-record-start][data-waiting="workspace"]', "Waiting for the workspace...")
        assert bench.attr("[data-record-start]", "disabled") is not None
        release()
        # Episodes on disk, resume off: nothing starts before the operator says.
        bench.wait_text('[data-dialog="start-over"]', "Dataset local/held already holds 5 episodes on disk")
    assert len(bench.events("record_bi.py", "start")) == 2
    bench.click('[data-dialog="start-over"] [data-confirm-cancel]')
    bench.wait_text("[data-record-start]", "Resume (From Ep 6)")
    bench.click("[data-record-start]")
    start = bench.wait_events("record_bi.py", "start", 3)[-1]
    assert start["argv"][0] == "--dataset.repo_id=local/held" and start["argv"][-1] == "--resume=true", start
    bench.wait_text("[data-phase-headline]", "Recording • Episode")
    bench.click("[data-key-finish]")
    assert bench.wait_events("record_bi.py", "saved", 3)[-1]["total_episodes"] == 6
