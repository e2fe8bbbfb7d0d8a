"""The interface frame against the real host: start-up, the terminal panel,
run control across step changes, and the stored language."""

import os

import harness
from page_scripts import EMIT_FROM, ENTER, is_running, rows, stored_config


def wait_for_row(app, predicate, what):
    return harness.wait_until(lambda: any(predicate(r) for r in rows(app)), timeout=20, what=what)


def running_title(app):
    return app.script("return document.querySelector('[data-running-title]').textContent.trim()")


def test_start_up_fills_the_frame_from_the_host(app):
    detected = app.invoke("cmd_detect_workspace_env")["value"]
    config = harness.wait_until(
        lambda: (c := stored_config(app)) and c.get("workspaceDir") and c, what="detected workspace stored")
    assert config["workspaceDir"] == detected["workspace_dir"], config
    assert config["lerobotDir"] == detected["lerobot_dir"], config
    ports = detected["detected_ports"]
    assert config["leftMasterPort"] == (ports[0] if ports else "/dev/ttyACM0"), config
    assert config["rightMasterPort"] == (ports[1] if len(ports) > 1 else "/dev/ttyACM1"), config
    assert app.script("return document.querySelectorAll('[data-nav-step]').length") == 5
    logo = app.script("const i = document.querySelector('header img'); "
                      "return [i.complete, i.naturalWidth, i.naturalHeight, i.getAttribute('src')]")
    assert logo[:3] == [True, 2167, 726] and logo[3].startswith("/assets/logo-"), logo


def test_interactive_shell_runs_typed_commands(app):
    app.click("[data-settings]")
    app.click("[data-open-shell]")
    harness.wait_until(lambda: app.script("return !!document.querySelector('[data-stop]')"), what="running badge")
    title = running_title(app)
    assert title == "系统终端 (/bin/bash)", title
    assert is_running(app)
    app.send_keys("[data-terminal] textarea", "echo hel''lo" + ENTER)
    wait_for_row(app, lambda r: r == "hello", "hello in the widget")
    assert any("▶ [系统终端 (/bin/bash)]" in r for r in rows(app)), rows(app)

    app.send_keys("[data-terminal] textarea", "exit 3" + ENTER)
    wait_for_row(app, lambda r: r.startswith("⚠ [") and r.endswith(" (3)]"), "failure line")
    harness.wait_until(lambda: app.script("return !document.querySelector('[data-stop]')"), what="idle badge")


def test_a_missing_program_shows_the_title_and_the_start_failure(app):
    assert app.script(EMIT_FROM, "HardwareDoctor", "run-command",
                      {"title": "不存在的程序", "script": "/no/such/program", "args": []}) == "ok"
    wait_for_row(app, lambda r: "▶ [不存在的程序]" in r, "title line")
    wait_for_row(app, lambda r: "✘ 启动进程失败: Failed to spawn command '/no/such/program'" in r, "start failure")
    assert app.script("return document.querySelector('[data-terminal-pane]').dataset.state") == "expanded"
    assert app.script("return !document.querySelector('[data-stop]')")
    assert not is_running(app)


def test_leaving_a_step_stops_its_run_but_not_training(app):
    sleep = {"script": "/bin/sh", "args": ["-c", "sleep 60"], "expandTerminal": False}
    app.click('[data-nav-step="3"]')
    harness.wait_until(lambda: app.script(EMIT_FROM, "TeleopRecord", "run-command", {"title": "录制", **sleep}) == "ok",
                       what="recording page")
    harness.wait_until(lambda: is_running(app), what="recording runs")
    app.click('[data-nav-step="4"]')
    harness.wait_until(lambda: not is_running(app), what="recording stopped")
    assert app.script("return !document.querySelector('[data-stop]')")

    assert app.script(EMIT_FROM, "TrainingPipeline", "run-command", {"title": "训练", **sleep}) == "ok"
    harness.wait_until(lambda: is_running(app), what="training runs")
    app.click('[data-nav-step="1"]')
    app.wait_for_script("return document.querySelector('[data-nav-step=\"1\"]').className.includes('font-bold')")
    assert is_running(app)
    assert running_title(app) == "训练", running_title(app)
    app.click("[data-stop]")
    harness.wait_until(lambda: not is_running(app), what="training stopped")


def test_the_language_survives_a_restart(app):
    label = "return document.querySelector('[data-settings]').textContent.trim()"
    first = app.wait_for_script(label)
    chosen, expected = ("en", "Settings") if first == "设置" else ("zh", "设置")
    app.click("[data-lang-toggle]")
    app.wait_for_script(label + " === arguments[0]", expected)
    # WebKit takes the page's write to its storage on its own time and drops
    # it when the page goes first: on a busy machine a close this soon after
    # the choice would lose it (WebKit's doing, not what this test is about).
    harness.wait_until(lambda: harness.stored_on_disk(app, "borvane_studio_lang_v1") == chosen,
                       what="the choice on disk")
    app.restart()
    assert app.wait_for_script(label) == expected
    assert app.script("return localStorage.getItem('borvane_studio_lang_v1')") == chosen


def test_a_killed_page_process_reloads_the_interface_and_keeps_the_session(app):
    marker = app.ctx.tmp / "child"
    app.click("[data-settings]")
    app.click("[data-open-shell]")
    harness.wait_until(lambda: is_running(app), what="the shell runs")
    app.send_keys("[data-terminal] textarea", f"echo $$ > '{marker}'" + ENTER)
    child = int(harness.wait_until(lambda: marker.exists() and marker.read_text().strip(), what="the shell's pid"))

    harness.kill_page_process(app)
    app.wait_for_script("return document.readyState === 'complete' && !!document.querySelector('[data-settings]')",
                        timeout=30)
    assert app.invoke("pty_is_running") == {"ok": True, "value": True}
    assert open(f"/proc/{child}/stat").read().split(") ")[1][0] != "Z"
    # The reloaded page shows the shell running, and the terminal in the
    # page's new process reaches it and shows its output.
    app.wait_for_script("const t = document.querySelector('[data-running-title]');"
                        "return t && t.textContent.includes('系统终端')")
    app.send_keys("[data-terminal] textarea", "echo back-$((6*7))" + ENTER)
    harness.wait_until(lambda: any("back-42" in row for row in rows(app)), what="the shell's output")


def test_a_page_process_that_keeps_dying_gets_a_reload_control(app):
    for _ in range(3):
        harness.kill_page_process(app)
    app.wait_for_script("return !!document.querySelector('[data-page-process-lost]')", timeout=30)
    app.click("#reload")
    app.wait_for_script("return document.readyState === 'complete' && !!document.querySelector('[data-settings]')",
                        timeout=30)
    assert app.invoke("cmd_get_app_version")["ok"]


def test_a_page_process_without_the_page_extension_is_told_so(app):
    # Without the extension in its process, no event could reach the page:
    # its ask for them fails, and says why, instead of going unanswered.
    os.unlink(harness.loaded_page_extension(app))
    harness.kill_page_process(app)
    app.wait_for_script("return document.readyState === 'complete' && !!window.__BORVANE__", timeout=30)
    answer = app.async_script("""
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.borvane.postMessage({events: true}).then((v) => done({ok: v}), (e) => done({error: e.message}));
""")
    assert answer.get("error", "").startswith("The page's event socket was not taken"), answer
