"""Where the step pages and their scripts could fall out of step, in the real
window: Enter on the calibration page, a click meant for a control that has
just been replaced, the resume flag of a recording, the settings of a running
training, and the emergency stop of a rollout in a small window.

The stand-in scripts (tests/fixtures/lerobot_borvane) log what reaches them;
the calibration logs every key with the phase it arrived in.
"""

import json

import pytest

import harness
from page_scripts import ENTER, SETTLED, VISIBLE
from test_steps import Workbench
from xinput import Pointer

# Where the first visible match lies in the window and whether a click at its
# centre reaches it (nothing lies over it).
PLACE = VISIBLE + """
if (!shown.length) return null;
const r = shown[0].getBoundingClientRect();
const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return {top: r.top, bottom: r.bottom, left: r.left, right: r.right,
        width: innerWidth, height: innerHeight, reached: !!hit && shown[0].contains(hit)};
"""

# A point of arguments[0] (a rectangle [left, top, right, bottom] where a
# control will appear) on which, as the page stands now, no control lies, or
# null. A click there that comes before that control does lands on nothing.
INERT_POINT = """
const [left, top, right, bottom] = arguments[0];
const y = Math.round((top + bottom) / 2);
for (let x = Math.round(left) + 8; x < right - 8; x += 8) {
  const hit = document.elementFromPoint(x, y);
  if (hit && !hit.closest('button, a, input, select, textarea, [role="button"], [data-calib-start], [data-calib-skip]'))
    return [x, y];
}
return null;
"""

LEFT_MID = "将【左主臂】摆成 90° 直角"
LEFT_RANGE = "来回转动【左主臂】"


class Guards(Workbench):
    def settled(self, css):
        harness.wait_until(lambda: self.app.script(SETTLED, css), what=f"{css} taking clicks")

    def centre(self, css):
        """The centre of the first visible match in screen pixels (the window is undecorated, at the origin)."""
        assert self.app.script("return [screenX, screenY, outerHeight - innerHeight]") == [0, 0, 0]
        return self.app.script(VISIBLE + "const r = shown[0].getBoundingClientRect();"
                               "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", css)

    def after_handled(self, pointer, css):
        """Clicks a plain part of the page (`css`) and waits until the page has had
        that click: the hand's input before it has been handled too."""
        self.app.script("window.__handled = false; document.addEventListener('click', e => {"
                        "  if (e.target.closest(arguments[0])) window.__handled = true; }, {capture: true});", css)
        pointer.click(*self.centre(css))
        harness.wait_until(lambda: self.app.script("return window.__handled"), what="the page had the click")

    def calibration_keys(self):
        return [(e["phase"], e["key"]) for e in self.events("calibrate_bi.py", "key")]

    def keys_to_marker(self):
        """The calibration's keys since the last marker, once a new marker written
        behind them has arrived: nothing the page sent before it is missing."""
        markers = [k for _, k in self.calibration_keys()].count("~")
        self.type_into_script("~")
        harness.wait_until(lambda: [k for _, k in self.calibration_keys()].count("~") > markers,
                           what="the marker key")
        keys = self.calibration_keys()
        ends = [i for i, (_, k) in enumerate(keys) if k == "~"]
        return keys[ends[-2] + 1 if len(ends) > 1 else 0:ends[-1]]

    def resize(self, width, height):
        self.app._session("POST", "/window/rect", {"width": width, "height": height})
        harness.wait_until(lambda: self.app.script("return [innerWidth, innerHeight]") == [width, height],
                           what=f"a window of {width}x{height}")


@pytest.fixture
def guards(ctx):
    return Guards(ctx)


def test_enter_on_the_calibration_page_is_its_confirm_button(guards):
    with guards.start():
        guards.start_calibration()
        guards.settled("[data-confirm]")
        # The focus on the page itself, on no control.
        guards.app.script("document.activeElement && document.activeElement.blur();")
        guards.press(ENTER)
        guards.wait_text("[data-phase-title]", LEFT_RANGE)
        assert guards.attr('[data-chip="2"]', "class") and "blue" in guards.attr('[data-chip="2"]', "class")
        assert guards.keys_to_marker() == [("left-middle", "enter")]

        # Once its button takes clicks again, the next Enter moves both on once more.
        guards.settled("[data-confirm]")
        guards.press(ENTER)
        guards.wait_text("[data-phase-title]", "将【右主臂】摆成 90° 直角")
        assert guards.keys_to_marker() == [("left-range", "enter")]


@pytest.mark.parametrize("busy", [False, True], ids=["idle", "busy page"])
def test_a_control_just_shown_ignores_the_click_meant_for_the_one_before(guards, busy):
    with guards.start():
        # Where the confirm button stands while the wizard runs: a first run, left again.
        guards.start_calibration()
        area = guards.app.script(VISIBLE + "const r = shown[0].getBoundingClientRect();"
                                 "return [r.left, r.top, r.right, r.bottom];", "[data-confirm]")
        guards.click('[data-step-page="2"] [data-back]')
        harness.wait_until(lambda: not guards.running(), what="the first run stopped")
        guards.settled("[data-calib-start]")
        start = guards.centre("[data-calib-start]")
        # Where the confirm button will stand, on no control of the page as it
        # is now: on a busy machine the wizard may come after the second click
        # (the start first looks at the arms), which then meets nothing.
        confirm = guards.app.script(INERT_POINT, area)
        assert confirm, area
        if busy:
            # The page is held up once it has drawn the confirm button: the
            # second click, made meanwhile, is handled long after it appeared.
            guards.app.script(
                "document.querySelector('[data-calib-start]').addEventListener('click', () =>"
                "  requestAnimationFrame(() => setTimeout(() => {"
                "    const end = performance.now() + 1500; while (performance.now() < end) {} })), {once: true});")
        # Two clicks of the hand 200 ms apart and apart on the screen, so no
        # double-click: the second lands where the confirm button appears.
        with Pointer(guards.ctx.display) as pointer:
            pointer.click(*start)
            pointer.click(*confirm, delay_ms=200)
            guards.wait_events("calibrate_bi.py", "start", 2)
            guards.after_handled(pointer, "[data-phase-title]")
        assert guards.keys_to_marker() == []
        assert LEFT_MID in guards.text("[data-phase-title]")

        # Settled, the button takes a click (the last click was on the title: no double-click).
        guards.settled("[data-confirm]")
        with Pointer(guards.ctx.display) as pointer:
            pointer.click(*guards.centre("[data-confirm]"))
        guards.wait_text("[data-phase-title]", LEFT_RANGE)
        assert guards.keys_to_marker() == [("left-middle", "enter")]


def test_a_new_dataset_is_recorded_new(guards):
    old = guards.cache / "local" / "bv2pro_pick_place" / "meta"
    old.mkdir(parents=True)
    (old / "info.json").write_text(json.dumps({"total_episodes": 5}))
    with guards.start(lang="en"):
        guards.click('[data-nav-step="3"]')
        guards.wait_text("[data-dataset-badge]", "5 episodes exist")
        assert guards.attr("[data-resume]", "data-state") == "checked"
        # A new id typed over the existing one: the switch stays on, the page says new.
        guards.app.script("const f = document.querySelector('[data-repo-id]');"
                          "f.value = 'local/brand_new'; f.dispatchEvent(new Event('input', {bubbles: true}));")
        guards.wait_text("[data-dataset-badge]", "New Dataset")
        assert guards.attr("[data-resume]", "data-state") == "checked"
        guards.click("[data-to-console]")
        guards.wait_text("[data-record-start]", "Start Recording")
        guards.click("[data-record-start]")
        start = guards.wait_events("record_bi.py", "start")[0]
        assert start["argv"][0] == "--dataset.repo_id=local/brand_new", start
        assert "--resume=true" not in start["argv"], start
        guards.wait_text("[data-phase-headline]", "Recording • Episode 1 / 30")
        guards.click("[data-key-finish]")
        guards.wait_events("record_bi.py", "saved")


def test_a_running_training_keeps_its_settings(guards):
    with guards.start():
        guards.click('[data-nav-step="4"]')
        guards.click("[data-train-start]")
        guards.wait_text("[data-train-step]", "正在训练：Step 25000 / 50000")
        guards.click("[data-output-toggle]")
        # Another preset clicked during the run changes nothing: not the label, not the bar, not what is stored.
        with Pointer(guards.ctx.display) as pointer:
            for css in ('[data-steps-preset="100000"]', '[data-steps-preset="20000"]'):
                pointer.click(*guards.centre(css))
            guards.after_handled(pointer, '[data-step-page="4"] h2')
        assert guards.text("[data-train-step]") == "正在训练：Step 25000 / 50000"
        assert guards.attr("[data-train-bar]", "data-percent") == "50"
        assert guards.attr('[data-steps-preset="50000"]', "data-active") is not None
        prefs = guards.app.script("return JSON.parse(localStorage.getItem('borvane_studio_train_prefs_v1'))") or {}
        assert (prefs.get("trainingSteps", 50000), prefs.get("batchSize", 8)) == (50000, 8), prefs
        for css in ('[data-steps-preset="20000"]', "[data-output-dataset]", "[data-output-dir]"):
            assert guards.attr(css, "disabled") is not None, css

        (guards.gate / "release-training").touch()
        harness.wait_until(lambda: not guards.running(), what="training finished")
        guards.settled('[data-steps-preset="100000"]')
        guards.click('[data-steps-preset="100000"]')
        harness.wait_until(lambda: guards.attr('[data-steps-preset="100000"]', "data-active") is not None,
                           what="the preset taken once the training ended")


def test_the_emergency_stop_stays_in_sight_during_a_rollout(guards):
    checkpoints = guards.workspace / "outputs/act_bv2pro_pick_place/checkpoints"
    for step in ("last", "050000", "040000", "030000", "020000", "010000"):
        model = checkpoints / step / "pretrained_model"
        model.mkdir(parents=True)
        (model / "config.json").write_text('{"type": "act", "n_params": 1000}')
    with guards.start(lang="en"):
        guards.resize(960, 640)
        guards.click('[data-nav-step="5"]')
        guards.click("[data-toggle-list]")
        guards.wait_text("[data-checkpoint-panel]", "Select trained checkpoint")
        guards.click("[data-rollout-start]")
        guards.wait_text("[data-rollout-status]", "Autonomous execution • Episode 1 / 10")

        def in_sight(what):
            place = guards.app.script(PLACE, "[data-estop]")
            assert place and 0 <= place["top"] and place["bottom"] <= place["height"] and place["reached"], (
                what, place)

        # The log dock opened with the run; then at full screen; then in the default window.
        in_sight("960x640, checkpoint list and log open")
        guards.click("[data-fullscreen]")
        harness.wait_until(lambda: guards.attr("[data-terminal-pane]", "data-state") == "fullscreen",
                           what="the log at full screen")
        in_sight("960x640, log at full screen")
        guards.click("[data-fullscreen]")
        guards.resize(1200, 820)
        in_sight("1200x820, checkpoint list and log open")

        guards.resize(960, 640)
        with Pointer(guards.ctx.display) as pointer:
            pointer.click(*guards.centre("[data-estop]"))
        harness.wait_until(lambda: not guards.running(), what="rollout stopped by the emergency stop")
