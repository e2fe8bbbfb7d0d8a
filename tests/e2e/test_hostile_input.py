"""Hostile files and arguments around the real program: it answers and lives on."""

import os
from pathlib import Path

import harness


def _settings_file(ctx) -> Path:
    folder = Path(ctx.folders["XDG_CONFIG_HOME"]) / "borvane-studio"
    folder.mkdir(parents=True, exist_ok=True)
    return folder / "settings.json"


def _alive(app):
    answer = app.invoke("cmd_get_app_version")
    assert answer["ok"] and answer["value"]["version"] == harness.VERSION, answer


def test_a_folder_or_fifo_as_settings_is_passed_over_and_named(ctx):
    for kind in ("folder", "fifo"):
        settings = _settings_file(ctx)
        if kind == "folder":
            settings.mkdir()
        else:
            os.mkfifo(settings)
        # The interface checks for updates at start-up: that read must neither
        # end the program nor hold the window.
        app = ctx.app()
        try:
            check = app.invoke("cmd_check_app_update", {"customUrl": None})
            assert check["ok"], check
            assert check["value"]["error"] == (f"检查更新失败: 未配置更新清单地址（设置文件 {settings} 不是普通文件，已忽略）"), check
            # The download command answers at once; it reads its key on its own thread.
            download = app.invoke("cmd_download_and_install_update",
                                  {"downloadUrl": "https://127.0.0.1:1/x.AppImage", "signature": None}, timeout=15)
            assert download["ok"], download
            _alive(app)
        finally:
            status = app.close()
        assert status == 0, (kind, status)
        if kind == "folder":
            settings.rmdir()
        else:
            settings.unlink()


def test_deep_arguments_are_refused_and_the_program_lives(app):
    # Sent as the raw message the bridge posts, so the page's own JSON
    # writer (which has its own depth limit) is not in the way.
    error = app.async_script(
        "const done = arguments[arguments.length - 1];"
        "const deep = '['.repeat(100000) + ']'.repeat(100000);"
        "window.webkit.messageHandlers.borvane.postMessage("
        "  {cmd: 'cmd_submit_feedback_report', args: '{\"payload\": ' + deep + '}'}"
        ").then(v => done('answered: ' + v), e => done(String(e && e.message || e)));")
    assert error == "invalid args `payload` for command `cmd_submit_feedback_report`: recursion limit exceeded", error
    _alive(app)
