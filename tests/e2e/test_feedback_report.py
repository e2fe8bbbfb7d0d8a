"""Issue reports sent from the page through the real bridge to an object store on loopback."""

import json
import subprocess
import sys
from pathlib import Path

import harness

SUPPORT = harness.ROOT / "tests" / "support"
BUCKET = "reports"
KEY_ID = "LTAI-e2e-key-id"
SECRET = "e2e-Secret-That-Never-Leaves"
PAYLOAD = {
    "description": "相机没有画面",
    "contact": None,
    "client_version": harness.VERSION,
    "os": "linux",
    "arch": "x86_64",
    "system_env": {"python": {"version": "3.11"}, "git": {"installed": True}},
    "hardware_status": None,
    "terminal_logs": "ok\r\nPASSWORD=hunter2\r\n",
    "console_errors": [],
    "screenshot_base64": "data:image/png;base64,iVBORw0KGgo=",
}


class _Store:
    """tls_fixture.py serving oss_store.py: checks signatures, keeps objects, logs requests."""

    def __init__(self, tmp: Path):
        certs = tmp / "certs"
        subprocess.run([sys.executable, str(SUPPORT / "tls_fixture.py"), "--dir", str(certs), "--make-certs"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, str(SUPPORT / "oss_store.py"), "--issue-cert", str(certs),
                        f"{BUCKET}.localhost"], check=True)
        self.ca = certs / "ca.pem"
        self.root = tmp / "store"
        self.log = tmp / "store-requests.log"
        self.proc = subprocess.Popen(
            [sys.executable, "-u", str(SUPPORT / "tls_fixture.py"), "--dir", str(certs),
             "--handler", f"{SUPPORT / 'oss_store.py'}:OssStore", "--log", str(self.log),
             "--arg", str(self.root), "--arg", KEY_ID, "--arg", SECRET],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def endpoint(self):
        return f"localhost:{self.port}"

    def requests(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)

    def env(self):
        """The program's settings for uploading to this store."""
        return {
            "BORVANE_STUDIO_OSS_BUCKET": BUCKET,
            "BORVANE_STUDIO_OSS_ENDPOINT": self.endpoint(),
            "BORVANE_STUDIO_OSS_ACCESS_KEY_ID": KEY_ID,
            "BORVANE_STUDIO_OSS_ACCESS_KEY_SECRET": SECRET,
            "SSL_CERT_FILE": str(self.ca),
        }


def test_reports_through_the_bridge(ctx):
    store = _Store(ctx.tmp)
    env = store.env()
    try:
        with ctx.app(env=env) as app:
            without_os = {k: v for k, v in PAYLOAD.items() if k != "os"}
            refused = app.invoke("cmd_submit_feedback_report", {"payload": without_os})
            assert refused == {"ok": False, "error": "invalid args `payload` for command "
                                                     "`cmd_submit_feedback_report`: missing field `os`"}, refused
            assert store.requests() == []

            sent = app.invoke("cmd_submit_feedback_report", {"payload": PAYLOAD})
            assert sent["ok"], sent
            answer = sent["value"]
            assert sorted(answer) == ["error", "report_id", "report_url", "screenshot_url", "success"], answer
            assert answer["success"] is True and answer["error"] is None, answer
            paths = [r["path"] for r in store.requests()]
            assert [p.rsplit("/", 1)[1] for p in paths] == ["screenshot.png", "terminal.log", "diagnosis.json"]
            assert answer["report_url"] == f"https://{BUCKET}.{store.endpoint()}{paths[2]}", answer
            assert f"/{answer['report_id']}/" in paths[2]
            log = (store.root / BUCKET / paths[1].lstrip("/")).read_text()
            assert log == "ok\nPASSWORD=******\n", log
            assert SECRET not in json.dumps(answer)
    finally:
        store.stop()

    # Nothing of the run (the program's output in the driver log, its home and
    # configuration folders, the stored objects) holds the secret.
    for path in ctx.tmp.rglob("*"):
        if path.is_file():
            assert SECRET.encode() not in path.read_bytes(), path
