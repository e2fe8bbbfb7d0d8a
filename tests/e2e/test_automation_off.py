"""The program as a user starts it: without BORVANE_STUDIO_AUTOMATION.

Every other window test runs with automation on. Here WebKitWebDriver starts
the program without it: the window opens and stays, and no WebDriver session
can take it over.
"""

import subprocess

import harness


def _windows(ctx) -> str:
    return subprocess.run(["xwininfo", "-root", "-tree", "-display", ctx.display],
                          capture_output=True, text=True, check=True).stdout


def test_without_automation_the_window_refuses_webdriver(ctx):
    app = harness.App(ctx)
    environment = app.environment()
    environment.pop("BORVANE_STUDIO_AUTOMATION")
    app.environment = lambda: environment
    try:
        try:
            # Waits as long as the harness gives a session to start on a busy machine.
            app.start()
        except (harness.WebDriverError, OSError) as refused:
            assert app.session is None, refused
        else:
            raise AssertionError(f"a WebDriver session took the window: {app.session}")
        # The program itself runs: its window is on the screen and stays.
        harness.wait_until(lambda: '"Borvane Studio' in _windows(ctx), timeout=30, what="the program's window")
        assert app.exit_status is None and not app.status_file.exists()
    finally:
        app.close(timeout=1)
