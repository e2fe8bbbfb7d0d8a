"""Issue reports sent from the page through the real bridge to an object store on loopback."""

import json

import harness
from oss_store import BUCKET, SECRET, RunningStore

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


def test_reports_through_the_bridge(ctx):
    store = RunningStore(ctx.tmp)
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
