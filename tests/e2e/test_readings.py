"""What the pages read from a script's output in the real window, when the
page was busy while the script printed several prompts (they reach the page
in one piece).
"""

import http.server
import threading

import pytest

import harness
from test_steps import Workbench


class PageHold:
    """A loopback address whose answer the test holds back: a page that asks
    it synchronously stands still (a long task) until the test lets go."""

    def __init__(self):
        self.entered = threading.Event()
        self.release = threading.Event()
        hold = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hold.entered.set()
                hold.release.wait(60)
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/hold"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def hold():
    h = PageHold()
    yield h
    h.close()


# Records every piece of output the page takes; once armed, the next piece
# makes the page stand still until the test lets go, as a long frame or a
# garbage collection would. The host sends nothing further until the page has
# taken that piece, so all output meanwhile reaches the page as one piece.
RECORD_PIECES = """
const url = arguments[0];
window.__pieces = [];
window.__armed = false;
window.__BORVANE__.listen('pty-data', (text) => {
  window.__pieces.push(text);
  if (!window.__armed) return;
  window.__armed = false;
  const request = new XMLHttpRequest();
  request.open('GET', url, false);
  request.send();
});
"""


def test_calibration_hint_follows_the_script_after_a_busy_page(ctx, hold):
    bench = Workbench(ctx)
    (bench.gate / "hold-arms").touch()
    with bench.start() as app:
        app.script(RECORD_PIECES, hold.url)
        bench.click('[data-nav-step="2"]')
        bench.click("[data-calib-start]")
        bench.wait_events("calibrate_bi.py", "start")
        harness.wait_until(lambda: app.script("return window.__pieces.join('').includes('Connecting to leader')"),
                           what="the connecting line")
        # The operator confirms before the arms answer; the page then stands
        # still on the echo of that key while the script prints its middle-pose
        # prompt, takes the typed-ahead key and starts recording ranges.
        app.script("window.__armed = true")
        bench.click("[data-confirm]")
        assert hold.entered.wait(20), "the page never stood still"
        (bench.gate / "hold-arms").unlink()
        bench.wait_events("calibrate_bi.py", "recording")
        hold.release.set()

        bench.wait_text("[data-hint]", "正在实时记录角度")
        assert "来回转动【左主臂】" in bench.text("[data-phase-title]")
        pieces = app.script("return window.__pieces")
        assert any("middle" in p and "Recording positions" in p.split("middle", 1)[1] for p in pieces), pieces

