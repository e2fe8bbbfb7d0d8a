"""The interface's dialogs in the real window, against the real host: an issue
report stored in an object store on loopback, and an update found at start-up,
downloaded with its progress, verified and followed by the restart."""

import hashlib
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import harness
from oss_store import BUCKET, RunningStore

SHOTS = os.environ.get("BORVANE_STUDIO_DIALOG_SHOTS")


def _update_phase(app, phase, timeout=60):
    """Waits until the update dialog shows `phase` (idle, downloading, finished, error)."""
    app.wait_for_script("return !!document.querySelector(arguments[0])",
                        f'[data-dialog="update"][data-phase="{phase}"]', timeout=timeout)


def _shot(app, name):
    """Pictures for a person to look at, only when asked for."""
    if SHOTS:
        app.screenshot(Path(SHOTS) / f"{name}.png")


def test_a_report_from_the_dialog_reaches_the_store(ctx):
    store = RunningStore(ctx.tmp)
    env = store.env()
    try:
        with ctx.app(env=env) as app:
            app.wait_for_script("return !!document.querySelector('[data-feedback]')")
            app.click("[data-feedback]")
            # The capture of the frame, made by the dialog itself when it opens.
            shot = app.wait_for_script(
                "const img = document.querySelector('[data-preview] img'); return img && img.getAttribute('src')",
                timeout=30)
            assert shot.startswith("data:image/png;base64,"), shot[:40]
            app.send_keys("[data-description]", "相机没有画面")
            app.send_keys("[data-contact]", " wx: operator ")
            _shot(app, "feedback-form")
            app.click("[data-submit]")
            report_id = app.wait_for_script(
                "const e = document.querySelector('[data-report-id]'); return e && e.textContent.trim()", timeout=30)
            assert report_id.startswith("report_"), report_id
            _shot(app, "feedback-success")

        stored = {Path(r["path"]).name: r for r in store.requests()}
        assert sorted(stored) == ["diagnosis.json", "screenshot.png", "terminal.log"], store.requests()
        day = report_id.split("_")[1]
        folder = store.root / BUCKET / "studio" / "reports" / f"{day[:4]}-{day[4:6]}-{day[6:]}" / report_id
        diagnosis = json.loads((folder / "diagnosis.json").read_text())
        assert diagnosis["description"] == "相机没有画面", diagnosis
        assert diagnosis["contact"] == "wx: operator", diagnosis
        assert diagnosis["client_version"] == harness.VERSION, diagnosis
        assert diagnosis["report_id"] == report_id
        # The software environment with the host's keys, the hardware status in the shell's copy.
        assert {"git", "python", "is_all_ready"} <= set(diagnosis["system_env"]), diagnosis["system_env"]
        assert "status_message" in diagnosis["system_env"]["git"], diagnosis["system_env"]
        assert {"piIp", "masterArms", "permissionOk"} <= set(diagnosis["hardware_status"]), diagnosis
        assert (folder / "screenshot.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    finally:
        store.stop()


class _Release:
    """A signed application image and its manifest, served over HTTPS on loopback, slowly."""

    def __init__(self, tmp: Path, size=640 * 1024, image_options=()):
        self.certs = tmp / "release-certs"
        self.files = tmp / "release-files"
        (self.files / "studio" / "releases").mkdir(parents=True)
        self.image = os.urandom(size)
        (self.files / "Borvane_Studio_0.3.0.AppImage").write_bytes(self.image)
        key = tmp / "release.pem"
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(key)], check=True)
        self.public_key = subprocess.run(
            f"openssl pkey -in '{key}' -pubout -outform DER | tail -c 32 | base64 -w0",
            shell=True, check=True, capture_output=True, text=True).stdout
        # The signature names the version with the image's SHA-256.
        signed = tmp / "release-signed.txt"
        signed.write_text(f"borvane-studio-release\n0.3.0\n{hashlib.sha256(self.image).hexdigest()}\n")
        signature = subprocess.run(
            f"openssl pkeyutl -sign -rawin -inkey '{key}' -in '{signed}' | base64 -w0",
            shell=True, check=True, capture_output=True, text=True).stdout
        # Pieces of one 64 KiB read, a pause between them: the progress is seen moving.
        self.procs = []
        self.base = self._serve(["--chunk", "65536", "--pause", "0.25"])
        # The image from a server of its own when it answers in its own way.
        image_base = self._serve(list(image_options)) if image_options else self.base
        manifest = {
            "version": "0.3.0",
            "notes": "支持新的夹爪\n修复串口重连后的状态同步",
            "pub_date": "2026-12-01T08:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"{image_base}/Borvane_Studio_0.3.0.AppImage",
                                           "signature": signature}},
        }
        (self.files / "studio" / "releases" / "latest.json").write_text(json.dumps(manifest))

    def env(self):
        return {
            "SSL_CERT_FILE": str(self.certs / "ca.pem"),
            "BORVANE_STUDIO_UPDATE_MANIFEST_URL": f"{self.base}/studio/releases/latest.json",
            "BORVANE_STUDIO_UPDATE_PUBLIC_KEY": self.public_key,
        }

    def _serve(self, options):
        proc = subprocess.Popen(
            [sys.executable, "-u", str(harness.SUPPORT / "tls_fixture.py"), "--dir", str(self.certs),
             "--files", str(self.files), *options],
            stdout=subprocess.PIPE, text=True)
        self.procs.append(proc)
        return f"https://127.0.0.1:{int(proc.stdout.readline())}"

    def stop(self):
        for proc in self.procs:
            proc.terminate()
            proc.wait(10)


def _stand_ins(ctx):
    """An application image that records its start, and an xdg-open that records what it was given."""
    bin_dir = ctx.tmp / "bin"
    bin_dir.mkdir()
    opener = bin_dir / "xdg-open"
    opener.write_text('#!/bin/sh\nprintf "%s\\n" "$@" >> "$OPENED_LOG"\n')
    opener.chmod(0o755)
    image = ctx.tmp / "installed.AppImage"
    image.write_text('#!/bin/sh\necho started > "$RESTARTED.part" && mv "$RESTARTED.part" "$RESTARTED"\n')
    image.chmod(0o755)
    return {
        "PATH": f"{bin_dir}:{os.environ['PATH']}",
        "OPENED_LOG": str(ctx.tmp / "opened.log"),
        "APPIMAGE": str(image),
        "RESTARTED": str(ctx.tmp / "restarted"),
    }


def test_an_update_found_at_start_is_downloaded_verified_and_restarts(ctx):
    release = _Release(ctx.tmp)
    env = {**release.env(), **_stand_ins(ctx)}
    try:
        app = ctx.app(env=env)
        try:
            # The quiet check at the end of start-up opens the dialog by itself.
            _update_phase(app, "idle")
            assert app.text("[data-latest]") == "v0.3.0"
            assert app.text("[data-pub-date]") == "2026-12-01"
            _shot(app, "update-idle")
            app.click("[data-download]")

            seen = set()
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                state = app.script(
                    "const d = document.querySelector('[data-dialog=\"update\"]');"
                    "const p = document.querySelector('[data-percent]');"
                    "return [d && d.dataset.phase, p && p.textContent.trim()];")
                if state[0] == "downloading" and state[1]:
                    if not seen:
                        _shot(app, "update-downloading")
                    seen.add(state[1])
                if state[0] in ("finished", "error"):
                    break
                time.sleep(0.05)
            assert state[0] == "finished", (state, app.script(
                "const e = document.querySelector('[data-error-text]'); return e && e.textContent"))
            # Several steps of progress were on screen before the end.
            assert len({p for p in seen if p not in ("0%", "100%")}) >= 2, seen
            _shot(app, "update-finished")
            countdown = app.text("[data-countdown]")
            assert re.fullmatch(r"将在 [1-3] 秒后自动重启生效|Restarting in [1-3] s\.\.\.", countdown), countdown

            harness.wait_until(Path(env["RESTARTED"]).exists, timeout=15, what="the restart")
        finally:
            status = app.close()
        assert status == 0, status
        # The image sits in a fresh folder of the program's own in TMPDIR.
        [downloaded] = Path(ctx.folders["TMPDIR"]).glob("borvane-update-*/Borvane_Studio_0.3.0.AppImage")
        assert downloaded.parent.stat().st_mode & 0o777 == 0o700
        assert hashlib.sha256(downloaded.read_bytes()).digest() == hashlib.sha256(release.image).digest()
        assert Path(env["OPENED_LOG"]).read_text().splitlines() == [str(downloaded)]
    finally:
        release.stop()


def test_an_image_announced_too_large_ends_in_the_error_view_and_leaves_nothing(ctx):
    # A server announcing 10 GiB: refused before a byte is written, and said so.
    release = _Release(ctx.tmp, image_options=["--header", f"Content-Length: {10 << 30}"])
    env = {**release.env(), **_stand_ins(ctx)}
    try:
        app = ctx.app(env=env)
        try:
            _update_phase(app, "idle")
            app.click("[data-download]")
            _update_phase(app, "error")
            _shot(app, "update-too-large")
            assert app.text("[data-error-text]") == "更新包过大，已拒绝下载: 服务器声明 10.0 GB，上限为 2.0 GB"
            assert app.script("return !!document.querySelector('[data-retry]')")
        finally:
            status = app.close()
        assert status == 0, status
        assert list(Path(ctx.folders["TMPDIR"]).glob("borvane-update-*")) == []
        assert not Path(env["OPENED_LOG"]).exists()
    finally:
        release.stop()
