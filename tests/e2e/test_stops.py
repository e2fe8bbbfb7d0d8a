"""Stops that take the operator's first click, Enter that stays the script's,
and a stop still in reach when the interface cannot be: in the real window,
with the hand's pointer and keys (XTEST).

A click is stamped by the X server when it is made. Where a test holds the
page busy right after it drew a stop, a click made meanwhile is handled late
but stamped early: soon after the stop appeared, whatever the machine's load.
"""


import time

import pytest

import harness
from page_scripts import FIND_COMPONENT, PANEL_LOG, VISIBLE, is_running
from test_page_extension import namespaced
from test_step_guards import Guards
from window_close import request_close, window_of
from xinput import Pointer

# On the next click that lands on arguments[0], finds arguments[1] once it has
# been shown for 200 ms (the panel unfolding for the run may move it in the
# frames after the first) and notes its box [left, top, right, bottom] as
# window.__stopPlace; with
# arguments[2] the page is then kept busy for 1.5 s. A stop taken by a click
# before it stood that long (a busy machine drew it late) is noted where it
# was last drawn.
WATCH_STOP = """
const [start, stop, hold] = arguments;
window.__stopPlace = null;
let armed = true;
document.addEventListener('click', (e) => {
  if (!armed || !e.target.closest || !e.target.closest(start)) return;
  armed = false;
  let seen = null, last = null;
  const look = (now) => {
    const shown = [...document.querySelectorAll(stop)].filter(s => s.getClientRects().length);
    if (!shown.length) {
      if (last) window.__stopPlace = last;
      else requestAnimationFrame(look);
      return;
    }
    seen ??= now;
    const r = shown[0].getBoundingClientRect();
    last = [r.left, r.top, r.right, r.bottom].map(Math.round);
    if (now - seen < 200) return requestAnimationFrame(look);
    window.__stopPlace = last;
    if (hold) setTimeout(() => { const end = performance.now() + 1500; while (performance.now() < end) {} });
  };
  requestAnimationFrame(look);
}, true);
"""

# From the next press on arguments[0], notes in every frame of the desktop's
# double-click time where arguments[1] is drawn and whether it can be seen,
# as window.__stopFrames [[left, top, right, bottom, visible], ...].
WATCH_DOUBLE_CLICK_TIME = """
const [start, stop] = arguments;
window.__stopFrames = null;
document.addEventListener('mousedown', (e) => {
  if (!e.target.closest || !e.target.closest(start)) return;
  const frames = [], until = e.timeStamp + (window.__BORVANE_POINTER__?.doubleClickMs ?? 400);
  const look = (now) => {
    for (const s of document.querySelectorAll(stop)) {
      const r = s.getBoundingClientRect();
      if (r.width) frames.push([r.left, r.top, r.right, r.bottom, getComputedStyle(s).visibility === 'visible']);
    }
    if (now < until) requestAnimationFrame(look);
    else window.__stopFrames = frames;
  };
  requestAnimationFrame(look);
}, {capture: true, once: true});
"""

# Scrolls the main region so that the first visible arguments[0] lies above
# it; room below the page lets it scroll that far, as a longer page would.
SCROLL_AWAY = VISIBLE + """
const main = document.querySelector('main');
main.firstElementChild.style.paddingBottom = main.clientHeight + 'px';
const r = shown[0].getBoundingClientRect(), m = main.getBoundingClientRect();
main.scrollTop += r.bottom - m.top + 8;
const after = shown[0].getBoundingClientRect();
return after.bottom <= main.getBoundingClientRect().top ||
  {stop: [after.top, after.bottom], main: [m.top, m.bottom], scroll: [main.scrollTop, main.scrollHeight]};
"""

# Scrolls it back into view, answers its centre and keeps the page busy for
# 1.5 s from the frame that shows it again.
SCROLL_BACK = VISIBLE + """
shown[0].scrollIntoView({block: 'center'});
const r = shown[0].getBoundingClientRect();
requestAnimationFrame(() => setTimeout(() => { const end = performance.now() + 1500; while (performance.now() < end) {} }));
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""

# Resolves once two frames have passed: what the last layout change told
# the page's observers has reached them.
TWO_FRAMES = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true))));
"""

# The panel's line for a run the page stopped, in either language.
TERMINATED = ("进程已终止", "Process terminated")


class Stops(Guards):
    def stop_place(self, start, stop, end_learning):
        """Where `stop` is drawn once shown after a click on `start`: a first
        run, ended again by `end_learning`."""
        self.settled(start)
        self.app.script(WATCH_STOP, start, stop, False)
        self.click(start)
        place = harness.wait_until(lambda: self.app.script("return window.__stopPlace"), what=f"{stop} drawn")
        end_learning()
        return place

    def start_then_stop(self, start, stop, place, clicks=1):
        """A click of the hand on `start`, then `clicks` on `stop` where it is
        drawn (its box `place`), the first 300 ms later, the others 250 ms
        apart. Each click is as close to the other as the two controls allow,
        where the stop overlaps the start at the same place: the platform
        counts them all into one sequence with the click on the start
        unless the stop stands apart."""
        self.settled(start)
        left, top, right, bottom = self.app.script(VISIBLE + "const r = shown[0].getBoundingClientRect();"
                                                   "return [r.left, r.top, r.right, r.bottom];", start)
        on_start = _nearest((left, top, right, bottom), place)
        on_stop = _nearest(place, (*on_start, *on_start))
        self.app.script(WATCH_STOP, start, stop, clicks == 1)
        self.app.script(WATCH_DOUBLE_CLICK_TIME, start, stop)
        with Pointer(self.ctx.display) as pointer:
            pointer.click(*on_start)
            pointer.click(*on_stop, delay_ms=300)
            for _ in range(clicks - 1):
                pointer.click(*on_stop, delay_ms=250)
        # Drawn where the first run drew it (give or take a stop shrunk while
        # pressed): the clicks were aimed at it.
        drawn = harness.wait_until(lambda: self.app.script("return window.__stopPlace"), what=f"{stop} drawn")
        assert all(abs(a - b) <= 3 for a, b in zip(drawn, place)), (drawn, place)
        # Within the double-click time no stop could be seen where the second
        # press of a double-click on the start would land.
        frames = harness.wait_until(lambda: self.app.script("return window.__stopFrames && {seen: window.__stopFrames}"),
                                    what="the frames seen")["seen"]
        px = self.app.script("return window.__BORVANE_POINTER__?.doubleClickPx ?? 5")
        under = [f for f in frames if f[4] and f[0] - px <= on_start[0] <= f[2] + px and f[1] - px <= on_start[1] <= f[3] + px]
        assert not under, (on_start, under)

    def js_click(self, css):
        """A click the program makes: no guard holds it back."""
        self.click(css)

    def stops_seen(self):
        """How many runs the page has stopped, as its terminal tells."""
        log = self.app.script(PANEL_LOG) or ""
        return sum(log.count(line) for line in TERMINATED)

    def terminated(self, before):
        """Waits until the page has stopped one more run than `before` and its session has ended."""
        harness.wait_until(lambda: self.stops_seen() > before, what="the run stopped by the page")
        harness.wait_until(lambda: not self.running(), what="the session ended")


def _nearest(box, other):
    """The point of `box` ([left, top, right, bottom], 8 pixels in from its
    edges, where a button pressed, shrunk a little, still is) nearest to the
    box `other`: the middle of where they overlap."""
    point = []
    for low, high, other_low, other_high in ((box[0] + 8, box[2] - 8, other[0], other[2]),
                                             (box[1] + 8, box[3] - 8, other[1], other[3])):
        a, b = max(low, other_low), min(high, other_high)
        point.append(round((a + b) / 2) if a <= b else round(high if other_low > high else low))
    return point


@pytest.fixture
def stops(ctx):
    return Stops(ctx)


def _training(s):
    s.click('[data-nav-step="4"]')


def _follow_test(s):
    s.click('[data-nav-step="2"]')
    s.click("[data-calib-skip]")


def _replay(s):
    s.click('[data-nav-step="3"]')
    s.click("[data-to-console]")


def _rollout(s):
    s.click('[data-nav-step="5"]')


# [case, where the start is, start, stop]
APPEARING = [
    ("training", _training, "[data-train-start]", "[data-train-stop]"),
    ("follow test", _follow_test, "[data-follow-start]", "[data-follow-stop]"),
    ("replay", _replay, "[data-replay-start]", "[data-replay-stop]"),
    ("terminal panel", _training, "[data-train-start]", "[data-terminal-pane] [data-stop]"),
    ("rollout's emergency stop", _rollout, "[data-rollout-start]", "[data-estop]"),
]


@pytest.mark.parametrize("where, start, stop", [c[1:] for c in APPEARING], ids=[c[0] for c in APPEARING])
def test_a_stop_takes_a_click_made_300_ms_after_it_appeared(stops, where, start, stop):
    stops.trained_model()
    with stops.start():
        where(stops)
        place = stops.stop_place(start, stop, lambda: (stops.js_click(stop), stops.terminated(0)))
        stops.start_then_stop(start, stop, place)
        stops.terminated(1)
        if stop == "[data-train-stop]":
            # A burst at the stop: five clicks that the platform counts on from
            # the one on the start (the third of them, the fourth...) end it too.
            stops.start_then_stop(start, stop, place, clicks=5)
            stops.terminated(2)
            assert len(stops.events("lerobot_train", "start")) == 3


# [case, where the run is, how it starts, what asks, the question]
QUESTIONS = [
    ("leaving a recording", _replay, "[data-record-start]", '[data-nav-step="4"]', "stop-long-work"),
    ("going back from a recording", _replay, "[data-record-start]", '[data-step-page="3"] [data-back]',
     "stop-recording"),
]


@pytest.mark.parametrize("where, start, ask, name", [c[1:] for c in QUESTIONS], ids=[c[0] for c in QUESTIONS])
def test_the_confirm_of_a_stop_question_takes_a_click_made_300_ms_after_it_appeared(stops, where, start, ask, name):
    confirm = f'[data-dialog="{name}"] [data-confirm-ok]'
    with stops.start():
        where(stops)
        stops.click(start)
        harness.wait_until(stops.running, what="the run")

        def keep_running():
            stops.click(f'[data-dialog="{name}"] [data-confirm-cancel]')
            harness.wait_until(lambda: stops.text(confirm) is None, what="the question answered")

        place = stops.stop_place(ask, confirm, keep_running)
        assert stops.running()
        stops.start_then_stop(ask, confirm, place)
        stops.terminated(0)


def _recording_finish(s):
    _replay(s)
    s.click("[data-record-start]")
    s.wait_text("[data-phase-headline]", "Recording • Episode 1")
    return '[data-step-page="3"] [data-key-finish]', lambda: (
        s.wait_events("record_bi.py", "saved"),
        harness.wait_until(lambda: not s.running(), what="the recording ended"),
    )


def _training_stop(s):
    _training(s)
    s.click("[data-train-start]")
    s.wait_text("[data-train-step]", "Step 25000 / 50000")
    return "[data-train-stop]", lambda: s.terminated(0)


@pytest.mark.parametrize("run", [_recording_finish, _training_stop], ids=["recording's finish", "training"])
def test_a_stop_takes_a_click_right_after_it_scrolled_back_into_view(stops, run):
    with stops.start(lang="en"):
        stops.resize(960, 640)
        stop, ended = run(stops)
        away = stops.app.script(SCROLL_AWAY, stop)
        assert away is True, away
        stops.app.async_script(TWO_FRAMES)
        place = stops.app.script(SCROLL_BACK, stop)
        with Pointer(stops.ctx.display) as pointer:
            pointer.click(*place)
        ended()


def _calibration_choice(s):
    """From the follow test back to the choice of the calibration step."""
    s.click('[data-step-page="2"] [data-back]')


# [case, where the start is, start, its script]; one program start for all,
# in an order that moves from page to page.
STARTS = [
    ("follow test", _follow_test, "[data-follow-start]", "teleoperate_bi.py"),
    ("calibration", _calibration_choice, "[data-calib-start]", "calibrate_bi.py"),
    ("replay", _replay, "[data-replay-start]", "replay_bi.py"),
    ("recording", lambda s: None, "[data-record-start]", "record_bi.py"),
    ("training", _training, "[data-train-start]", "lerobot_train"),
    ("rollout", _rollout, "[data-rollout-start]", "evaluate_bi.py"),
]


def test_a_double_click_on_each_start_leaves_one_run_running(stops):
    """A real double-click on a start: its second press must meet no stop
    and no key that ends the run the first press started."""
    stops.trained_model()
    with stops.start():
        for case, where, start, script in STARTS:
            where(stops)
            stops.settled(start)
            place = stops.centre(start)
            with Pointer(stops.ctx.display) as pointer:
                pointer.click(*place)
                pointer.click(*place)
                # A plain spot that stays put whatever the run does to the page's layout.
                stops.after_handled(pointer, "header img")
            stops.wait_events(script, "start")
            # Nothing ends it on its own within this time: whatever the second
            # press did would have shown by then.
            time.sleep(2)
            assert stops.running(), case
            assert len(stops.events(script, "start")) == 1, case
            assert stops.events(script, "key") == [], (case, stops.events(script, "key"))
            assert stops.stops_seen() == 0, case
            stops.js_click("[data-terminal-pane] [data-stop]")
            stops.terminated(0)
            # The next case counts its own runs and stops.
            stops.log.unlink()
            stops.app.script(FIND_COMPONENT + "mounted('TerminalPane').exposed.clear();")


def test_enter_after_a_click_on_next_episode_is_a_line_for_the_recorder_not_a_second_press(stops):
    with stops.start(lang="en"):
        _replay(stops)
        stops.click("[data-record-start]")
        stops.wait_text("[data-phase-headline]", "Recording • Episode 1")
        stops.settled("[data-key-next]")
        with Pointer(stops.ctx.display) as hand:
            hand.click(*stops.centre("[data-key-next]"))
            # The recorder took the right arrow and pauses for the reset.
            stops.wait_text("[data-phase-headline]", "Paused")
            assert stops.app.script("return document.activeElement.matches('[data-key-next]')")
            hand.key("Return")
        keys = harness.wait_until(lambda: len(k := stops.keys("record_bi.py")) >= 2 and k, what="the key after the arrow")
        assert keys == ["right", "enter"], keys
        assert "Paused" in stops.text("[data-phase-headline]")
        assert stops.running()


def test_enter_after_a_click_on_restart_confirms_instead_of_restarting_the_calibration(stops):
    with stops.start():
        stops.start_calibration()
        with Pointer(stops.ctx.display) as hand:
            hand.click(*stops.centre("[data-restart]"))
            stops.wait_events("calibrate_bi.py", "start", 2)
            stops.wait_text("[data-hint]", "电机已就绪")
            stops.settled("[data-confirm]")
            assert stops.app.script("return document.activeElement.matches('[data-restart]')")
            hand.key("Return")
        stops.wait_text("[data-phase-title]", "来回转动【左主臂】")
        assert stops.keys_to_marker() == [("left-middle", "enter")]
        assert len(stops.events("calibrate_bi.py", "start")) == 2


def test_the_page_lost_three_times_still_shows_the_rollout_and_stops_it(stops):
    stops.trained_model()
    with stops.start():
        _rollout(stops)
        stops.click("[data-rollout-start]")
        stops.wait_events("evaluate_bi.py", "start")
        for _ in range(3):
            harness.kill_page_process(stops.app)
        stops.app.wait_for_script("return !!document.querySelector('[data-page-process-lost] [data-run-title]')",
                                  timeout=30)
        assert stops.text("[data-run-title]") == "AI 自主运行"
        assert "停止运行" in stops.text("#stop") and "Stop the run" in stops.text("#stop")
        with Pointer(stops.ctx.display) as hand:
            hand.click(*stops.centre("#stop"))
        stops.app.wait_for_script("return !!document.querySelector('[data-nothing-running]')", timeout=30)
        assert not is_running(stops.app)
        assert stops.events("evaluate_bi.py", "finished") == []
        assert stops.app.script("return document.querySelectorAll('#stop').length") == 0


def _plain_page_after_losses(s):
    """Kills the page's process until the plain page stands in for it (three
    losses within a minute bring it; fewer when losses came shortly before)."""
    for _ in range(3):
        harness.kill_page_process(s.app)
        s.app.wait_for_script("return document.readyState === 'complete' && !!document.body"
                              " && !!document.querySelector('[data-page-process-lost], [data-nav-step]')", timeout=30)
        if s.app.script("return !!document.querySelector('[data-page-process-lost]')"):
            return
    raise AssertionError("the plain page never came")


def test_the_plain_page_leaves_the_output_to_the_interface_its_reload_brings_back(stops):
    """The plain page asks what runs; the output kept for a page that comes
    back still goes to the interface that its reload brings. A run that ends
    meanwhile shows its end there, and a stop of it keeps its output and its
    end for the interface too."""
    with stops.start():
        _training(stops)
        stops.click("[data-train-start]")
        stops.wait_text("[data-train-step]", "Step 25000 / 50000")
        for _ in range(3):
            harness.kill_page_process(stops.app)
        stops.app.wait_for_script("return !!document.querySelector('[data-page-process-lost] [data-run-title]')",
                                  timeout=30)
        assert stops.text("[data-run-title]").startswith("训练模型")
        with Pointer(stops.ctx.display) as hand:
            hand.click(*stops.centre("#reload"))
        stops.app.wait_for_script(
            "return document.readyState === 'complete' && !!document.querySelector('[data-nav-step]')", timeout=30)
        # No new output: what the page shows comes from before the losses.
        stops.wait_text("[data-train-step]", "Step 25000 / 50000", timeout=3)
        log = harness.wait_until(lambda: stops.app.script(PANEL_LOG), what="the panel's log")
        assert log.count("step:25000") == 1, log
        assert is_running(stops.app)

        # Lost once more: the training fails while the plain page stands in.
        _plain_page_after_losses(stops)
        assert stops.text("[data-running-run]") is not None
        (stops.gate / "fail-training").touch()
        stops.app.wait_for_script("return document.querySelector('[data-exit-code]')?.dataset.exitCode === '3'",
                                  timeout=30)
        assert "exit status 3" in stops.text("[data-run-ended]")
        assert stops.app.script("return document.querySelectorAll('#stop').length") == 0
        # The stop of the page that was drawn before that end, followed now.
        stops.app.script("location.href = arguments[0]", "borvane://localhost/page-lost/stop-run")
        stops.app.wait_for_script("return !!document.querySelector('[data-exit-code]')", timeout=30)
        with Pointer(stops.ctx.display) as hand:
            hand.click(*stops.centre("#reload"))
        stops.app.wait_for_script(
            "return document.readyState === 'complete' && !!document.querySelector('[data-nav-step]')", timeout=30)
        log = harness.wait_until(lambda: "(3)" in (stops.app.script(PANEL_LOG) or "") and stops.app.script(PANEL_LOG),
                                 what="the training's end in the panel")
        assert "RuntimeError: CUDA error" in log and "进程异常退出 (3)" in log, log
        assert log.count("step:25000") == 1, log
        assert not is_running(stops.app)


def test_closing_the_window_when_no_event_reaches_the_page_ends_the_program_and_its_run(stops):
    noexec = [(stops.ctx.folders[name], "noexec,mode=700") for name in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "TMPDIR")]
    stops.env.update(namespaced(stops.ctx, stops.ctx.tmp, noexec))
    app = stops.start()
    app.wait_for_script("return document.querySelectorAll('[data-no-host-events]').length === 1")
    _training(stops)
    stops.click("[data-train-start]")
    stops.wait_events("lerobot_train", "start")
    assert stops.running()
    window = harness.wait_until(lambda: window_of(stops.ctx.display, harness.program_pid(app)), what="the window")
    request_close(stops.ctx.display, window)
    harness.wait_until(app.status_file.exists, what="the program's exit")
    assert [e["name"] for e in stops.events("lerobot_train", "signal")][:1] == ["SIGINT"]
    assert app.close() == 0
