"""The workflow steps in the real window, driving the stand-in repository's
scripts through the real terminal session.

The stand-in repository (tests/fixtures/lerobot_borvane) is copied into the
folder borvane under HOME's work folder, where the workspace detection finds it; its scripts log what
reaches them (arguments, keys) to a file the tests read.
"""

import json
import shutil
from pathlib import Path

import pytest

import harness
import serial_devices
from page_scripts import ATTR, CLICK, ELEMENT, ENTER, ESCAPE, FOCUS, SETTLED, TERMINAL_TEXT, TEXT, is_running, stored_config

FIXTURE = harness.ROOT / "tests" / "fixtures" / "lerobot_borvane"


class Workbench:
    """The program with the stand-in repository and stand-in leader arms.

    `devices` replaces the stand-in adapters ([name, by-id link or None], see
    serial_devices.py); with `control` they can be plugged in and out while
    the program runs (`plug`, `unplug`).
    """

    def __init__(self, ctx, devices=None, control=False):
        self.ctx = ctx
        home = Path(ctx.folders["HOME"])
        self.workspace = home / "work" / "borvane"
        self.workspace.mkdir(parents=True)
        shutil.copytree(FIXTURE, self.workspace / "lerobot_borvane")
        self.cache = home / ".cache" / "huggingface" / "lerobot"
        self.log = ctx.tmp / "fixture-events.jsonl"
        self.gate = ctx.tmp / "gate"
        self.gate.mkdir()
        self.env = {"BORVANE_FIXTURE_LOG": str(self.log), "BORVANE_FIXTURE_GATE": str(self.gate),
                    # Runs that drive the leader arms start only with both arms there.
                    "BORVANE_STUDIO_REAL_BINARY": serial_devices.__file__,
                    "BORVANE_TEST_PROGRAM": str(harness.BINARY)}
        if devices is not None:
            self.env["BORVANE_TEST_SERIAL_DEVICES"] = json.dumps(devices)
        self.serial = ctx.tmp / "serial-control.sock" if control else None
        if control:
            self.env["BORVANE_TEST_SERIAL_CONTROL"] = str(self.serial)
        self.app = None

    def plug(self, name, link=None):
        serial_devices.control(self.serial, "plug", name, link)

    def trained_model(self, step="last"):
        """A checkpoint of the default output folder, as a training of the
        default dataset leaves it: a rollout starts only on a model that is on
        disk, and a new training of that dataset there is no surprise."""
        model = self.workspace / "outputs/act_bv2pro_pick_place/checkpoints" / step / "pretrained_model"
        model.mkdir(parents=True)
        (model / "train_config.json").write_text('{"dataset": {"repo_id": "local/bv2pro_pick_place"}}')
        (model / "config.json").write_text('{"type": "act", "n_params": 1000}')
        return model

    def unplug(self, name):
        serial_devices.control(self.serial, "unplug", name)

    def start(self, lang="zh"):
        self.app = self.ctx.app(env=self.env)
        app = self.app
        # Reload after the script has answered: a reload inside it races the answer.
        app.script(f"localStorage.setItem('borvane_studio_lang_v1', '{lang}');"
                   "window.__languageSet = true; setTimeout(() => location.reload(), 0);")
        harness.wait_until(lambda: self._page_ready(), what="the reloaded page")
        # Start-up has read the workspace once the checkpoint fallback names it.
        app.wait_for_script(
            "return JSON.parse(localStorage.getItem('borvane_studio_config_v2') || '{}').workspaceDir === arguments[0]",
            str(self.workspace))
        return app

    def _page_ready(self):
        try:
            return self.app.script("return !window.__languageSet && document.readyState === 'complete'"
                                   " && !!document.querySelector('[data-nav-step]')")
        except harness.WebDriverError:
            return False  # the old page is going away

    def config(self):
        return stored_config(self.app)

    # -- page helpers ----------------------------------------------------
    def click(self, css, timeout=20):
        harness.wait_until(lambda: self.app.script(CLICK, css), timeout=timeout, what=f"click {css}")

    def text(self, css):
        return self.app.script(TEXT, css)

    def wait_text(self, css, part, timeout=20):
        return harness.wait_until(lambda: (t := self.text(css)) is not None and part in t and t,
                                  timeout=timeout, what=f"{part!r} in {css}")

    def attr(self, css, name):
        return self.app.script(ATTR, css, name)

    def terminal_has(self, part, timeout=20):
        return harness.wait_until(lambda: part in self.app.script(TERMINAL_TEXT), timeout=timeout,
                                  what=f"{part!r} in the terminal")

    # -- real input through the driver (keys and pointer as the window gets them) --
    def press(self, key):
        self.app._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def double_click(self, css):
        element = harness.wait_until(lambda: self.app.script(ELEMENT, css), what=f"{css} on screen")
        harness.wait_until(lambda: self.app.script(SETTLED, css), what=f"{css} taking clicks")
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.app._session("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": element, "x": 0, "y": 0}, *press, *press]}]})

    def type_into_script(self, text):
        """Writes to the running process directly: a marker that queues behind whatever the page sent."""
        assert self.app.invoke("pty_write", {"data": text})["ok"]

    def running(self):
        return is_running(self.app)

    def start_calibration(self, click=None):
        """Opens the calibration step and starts the wizard (`click`, a single click by default) up to its first prompt."""
        self.click('[data-nav-step="2"]')
        (click or self.click)("[data-calib-start]")
        self.wait_text("[data-hint]", "电机已就绪")

    # -- what reached the scripts ------------------------------------------
    def events(self, script=None, event=None):
        if not self.log.exists():
            return []
        out = [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line]
        return [e for e in out if (script is None or e["script"] == script) and (event is None or e["event"] == event)]

    def wait_events(self, script, event, count=1, timeout=20):
        return harness.wait_until(lambda: len(found := self.events(script, event)) >= count and found,
                                  timeout=timeout, what=f"{count} {event} of {script}")

    def keys(self, script):
        return [e["key"] for e in self.events(script, "key")]


@pytest.fixture
def bench(ctx):
    return Workbench(ctx)


def test_calibration_wizard_follows_the_script(bench):
    with bench.start():
        bench.click('[data-nav-step="2"]')
        bench.click("[data-calib-start]")
        start = bench.wait_events("calibrate_bi.py", "start")[0]
        config = bench.config()
        assert start["argv"] == [
            "--teleop.id=so101_leader_bi", "--teleop.arm_profile=bv-leader-6dof",
            f"--teleop.left_port={config['leftMasterPort']}", f"--teleop.right_port={config['rightMasterPort']}",
            "--force"], start

        bench.wait_text("[data-hint]", "电机已就绪")
        bench.click("[data-confirm]")
        bench.wait_events("calibrate_bi.py", "confirm", 1)
        bench.wait_text("[data-hint]", "正在实时记录角度")
        assert "来回转动【左主臂】" in bench.text("[data-phase-title]")
        bench.click("[data-confirm]")
        bench.wait_events("calibrate_bi.py", "confirm", 2)
        bench.wait_text("[data-hint]", "电机已就绪")
        bench.click("[data-confirm]")
        bench.click("[data-confirm]")
        phases = [e["phase"] for e in bench.wait_events("calibrate_bi.py", "confirm", 4)]
        assert phases == ["left-middle", "left-range", "right-middle", "right-range"], phases

        # The script saves and ends; the follow test becomes available.
        bench.wait_text("[data-follow-start]", "开启跟随测试")
        assert bench.attr("[data-follow-start]", "disabled") is None
        assert (bench.cache / "calibration/teleoperators/so_leader/so101_leader_bi_right.json").is_file()
        bench.click('[data-step-page="2"] [data-back]')
        bench.wait_text("[data-calib-skip]", "已检测到校准记录")

        bench.click("[data-calib-skip]")
        bench.click("[data-no-robot]")
        bench.click("[data-follow-start]")
        follow = bench.wait_events("teleoperate_bi.py", "start")[0]
        assert follow["argv"][-1] == "--no_robot", follow
        bench.terminal_has("No robot: reading leader arms only")
        bench.click("[data-follow-stop]")
        harness.wait_until(lambda: not bench.running(), what="follow test stopped")


def test_recording_console_drives_the_script(bench):
    with bench.start(lang="en"):
        bench.click('[data-nav-step="3"]')
        bench.click("[data-to-console]")
        bench.click("[data-record-start]")
        start = bench.wait_events("record_bi.py", "start")[0]
        assert start["argv"][:3] == ["--dataset.repo_id=local/bv2pro_pick_place",
                                     "--dataset.single_task=Pick up the target block and place it into the basket",
                                     "--dataset.num_episodes=30"], start

        bench.wait_text("[data-phase-headline]", "Recording • Episode 1 / 30")
        assert bench.text("[data-countdown]").endswith("s left")
        bench.click("[data-key-next]")
        bench.wait_text("[data-phase-headline]", "Paused • Environment Reset (After Ep 1)")
        assert "Ready, Next Episode (->)" in bench.text("[data-key-next]")
        bench.click("[data-key-next]")
        bench.wait_text("[data-phase-headline]", "Recording • Episode 2 / 30")
        bench.click("[data-key-rerecord]")
        bench.terminal_has("Re-record episode 2")
        bench.click("[data-key-finish]")
        bench.wait_events("record_bi.py", "saved")
        assert bench.keys("record_bi.py") == ["right", "right", "r", "esc"]

        # The run ended: the refreshed list shows the new episodes, and the next
        # recording on the same id resumes instead of starting over.
        bench.wait_text("[data-record-start]", "Resume (From Ep 3)")
        assert bench.events("record_bi.py", "saved")[0]["total_episodes"] == 2
        bench.click('[data-step-page="3"] [data-back]')
        bench.wait_text("[data-dataset-badge]", "2 episodes exist")
        assert bench.text("[data-resume-note]") == "2 episodes detected. Will resume from episode 3"
        assert bench.attr("[data-resume]", "data-state") == "checked"
        bench.click("[data-to-console]")

        bench.click("[data-record-start]")
        resumed = bench.wait_events("record_bi.py", "start", 2)[1]
        config = bench.config()
        assert resumed["argv"] == [
            "--dataset.repo_id=local/bv2pro_pick_place",
            "--dataset.single_task=Pick up the target block and place it into the basket",
            "--dataset.num_episodes=30", "--dataset.episode_time_s=45", "--dataset.reset_time_s=10",
            "--dataset.fps=30", "--robot.remote_ip=192.168.10.2", "--robot.robot_model=borvane2pro",
            "--teleop.arm_profile=bv-leader-6dof", f"--teleop.left_port={config['leftMasterPort']}",
            f"--teleop.right_port={config['rightMasterPort']}", "--dataset.push_to_hub=false",
            "--resume=true"], resumed
        bench.wait_text("[data-phase-headline]", "Recording • Episode 1 / 30")
        bench.click("[data-key-finish]")
        saved = bench.wait_events("record_bi.py", "saved", 2)
        assert saved[1]["total_episodes"] == 3, saved

        # Leaving the step while recording stops the script once the user agreed.
        bench.wait_text("[data-record-start]", "Resume (From Ep 4)")
        bench.click("[data-record-start]")
        bench.wait_events("record_bi.py", "start", 3)
        bench.wait_text("[data-phase-headline]", "Recording • Episode 1 / 30")
        bench.click('[data-nav-step="4"]')
        bench.wait_text('[data-dialog="stop-long-work"]', "Stop the running recording?")
        assert bench.running()
        bench.click("[data-confirm-ok]")
        harness.wait_until(lambda: not bench.running(), what="recording stopped on leaving the step")

        # The replay of episode 0, whole command line.
        bench.click('[data-nav-step="3"]')
        bench.click("[data-replay-start]")
        replay = bench.wait_events("replay_bi.py", "start")[0]
        assert replay["argv"] == ["--dataset.repo_id=local/bv2pro_pick_place", "--dataset.episode=0",
                                  "--robot.remote_ip=192.168.10.2", "--robot.robot_model=borvane2pro"], replay
        bench.terminal_has("Replaying episode 0 of local/bv2pro_pick_place")
        bench.click("[data-replay-stop]")
        harness.wait_until(lambda: not bench.running(), what="replay stopped")


def test_keys_stay_with_focused_controls_and_dialogs(bench):
    with bench.start():
        # Enter on the focused confirm button presses it once: the script and the wizard move together.
        bench.start_calibration()
        bench.app.script(FOCUS, "[data-confirm]")
        bench.press(ENTER)
        bench.wait_text("[data-phase-title]", "来回转动【左主臂】")
        # A marker written behind the key: had a second CR gone out, it would have
        # ended the next prompt with an empty line before the marker arrived.
        bench.type_into_script("marker\r")
        confirms = bench.wait_events("calibrate_bi.py", "confirm", 2)
        assert [(c["phase"], c["line"]) for c in confirms] == [("left-middle", ""), ("left-range", "marker")], confirms

        # With a recording running, Escape closes the settings dialog and nothing else.
        bench.click('[data-nav-step="3"]')
        bench.click("[data-to-console]")
        bench.click("[data-record-start]")
        bench.wait_text("[data-phase-headline]", "正在录制 • 第 1 / 30 集")
        bench.click("[data-settings]")
        bench.wait_text('[data-dialog="settings"]', "设置")
        bench.press(ESCAPE)
        harness.wait_until(lambda: bench.text('[data-dialog="settings"]') is None, what="settings closed")
        bench.type_into_script("r")
        harness.wait_until(lambda: bench.keys("record_bi.py"), what="the marker key reached the script")
        assert bench.keys("record_bi.py") == ["r"], bench.events("record_bi.py")
        assert bench.running()
        # No dialog open: the same key finishes the recording.
        bench.press(ESCAPE)
        bench.wait_events("record_bi.py", "saved")


def test_one_double_click_does_one_thing(bench):
    # The driver counts two presses as a double-click within GTK's double-click
    # time (400 ms): on a loaded machine its second press can come later than
    # that and be a click of its own. A wider time keeps them one double-click.
    gtk = Path(bench.ctx.folders["XDG_CONFIG_HOME"]) / "gtk-3.0"
    gtk.mkdir(parents=True, exist_ok=True)
    (gtk / "settings.ini").write_text("[Settings]\ngtk-double-click-time=3000\n")
    with bench.start():
        # The second click lands where the confirm button appears: it is not a confirm.
        bench.start_calibration(click=bench.double_click)
        bench.type_into_script("marker\r")
        confirm = bench.wait_events("calibrate_bi.py", "confirm")[0]
        assert confirm["line"] == "marker", confirm
        assert "将【左主臂】摆成 90° 直角" in bench.text("[data-phase-title]")
        assert len(bench.events("calibrate_bi.py", "start")) == 1

        # The second click lands on the stop button that replaced the start button: training goes on.
        bench.click('[data-nav-step="4"]')
        bench.double_click("[data-train-start]")
        bench.wait_text("[data-train-step]", "正在训练：Step 25000 / 50000")
        assert bench.running()
        assert len(bench.events("lerobot_train", "start")) == 1
        assert bench.text("[data-train-stop]") is not None


def test_training_survives_a_step_change_and_its_weights_check(bench):
    with bench.start():
        bench.click('[data-nav-step="4"]')
        bench.click("[data-train-start]")
        start = bench.wait_events("lerobot_train", "start")[0]
        assert "--steps=50000" in start["argv"] and "--policy.device=cuda" in start["argv"], start

        # The stand-in holds half-way until released.
        bench.wait_text("[data-train-step]", "正在训练：Step 25000 / 50000")
        assert bench.text("[data-train-loss]") == "Loss: 0.0385"
        assert bench.attr("[data-train-bar]", "data-percent") == "50"

        bench.click('[data-nav-step="5"]')
        # Nothing was chosen: the model is the newest one on disk, which the
        # training saved on its way (no folder it has yet to fill).
        model = bench.wait_text("[data-current-model]", "步权重 (020000)")
        grouped = bench.app.script("return (20000).toLocaleString()")
        assert model == f"act_bv2pro_pick_place · 第 {grouped} 步权重 (020000)", (model, grouped)
        assert bench.running(), "training stopped when its step was left"
        (bench.gate / "release-training").touch()
        harness.wait_until(lambda: not bench.running(), what="training finished")
        checkpoints = bench.workspace / "outputs/act_bv2pro_pick_place/checkpoints"
        assert (checkpoints / "050000/pretrained_model/config.json").is_file()

        bench.click('[data-nav-step="4"]')
        bench.wait_text("[data-weights-notice]", "已检测到本地训练好的模型权重")
        bench.click("[data-verify]")
        bench.terminal_has("✔ 校验通过 (51.60M 参数)")


def test_rollout_phases_keys_and_emergency_stop(bench):
    model = bench.trained_model()
    with bench.start(lang="en"):
        bench.click('[data-nav-step="5"]')
        bench.wait_text("[data-current-model]", "最新保存权重 (last)")
        bench.click("[data-rollout-start]")
        start = bench.wait_events("evaluate_bi.py", "start")[0]
        assert start["argv"][:2] == [f"--policy.path={model}", "--dataset.repo_id=local/eval_bv2pro_pick_place"], start

        bench.wait_text("[data-rollout-status]", "Autonomous execution • Episode 1 / 10")
        bench.click("[data-key-next]")
        bench.wait_text("[data-rollout-status]", "Intermission • Reset objects for episode 2")
        assert bench.text("[data-countdown]").endswith("s left")
        bench.click("[data-key-next]")
        bench.wait_text("[data-rollout-status]", "Autonomous execution • Episode 2 / 10")
        assert bench.keys("evaluate_bi.py") == ["right", "right"]

        bench.click("[data-estop]")
        harness.wait_until(lambda: not bench.running(), what="rollout stopped")
        bench.wait_text("[data-rollout-start]", "Start Rollout")
        assert not bench.events("evaluate_bi.py", "finished")
