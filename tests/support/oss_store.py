"""A stand-in object store for tls_fixture.py's handler mode.

    tls_fixture.py --dir D --handler oss_store.py:OssStore --log LOG \
        --arg ROOT --arg KEY_ID --arg SECRET [--arg SUFFIX=STATUS ...]

Every PUT must carry Date, Content-Type and "Authorization: OSS KEY_ID:SIG",
where SIG is the Base64 HMAC-SHA1, keyed with SECRET, of
"PUT\\n\\n{content type}\\n{date}\\n/{bucket}{key}", the key being the
request path with its percent escapes decoded, as the real store does; the
bucket is the first label of the Host header. A request that fails the check
is answered 403.
Otherwise the answer is the STATUS of the first SUFFIX the path ends with,
else 200; on 200 and 204 the body is stored as ROOT/{bucket}{path}.

The certificate of tls_fixture.py names only 127.0.0.1 and localhost, while
uploads go to https://{bucket}.{endpoint}/. Run this file directly to replace
the server certificate in D with one for the given names, signed by D's
authority:

    python3 oss_store.py --issue-cert D NAME [NAME ...]

RunningStore does all of that for a test and starts the store.
"""

import base64
import json
import email.utils
import hashlib
import hmac
import re
import subprocess
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The bucket and the key the real-window tests give the program.
BUCKET = "reports"
KEY_ID = "LTAI-e2e-key-id"
SECRET = "e2e-Secret-That-Never-Leaves"

DATE_FORM = re.compile(
    r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
    r"\d\d:\d\d:\d\d GMT")


class OssStore(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _answer(self, status, text=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def _signature_ok(self, bucket):
        root, key_id, secret = self.server.handler_args[:3]
        date = self.headers.get("Date", "")
        content_type = self.headers.get("Content-Type", "")
        if not DATE_FORM.fullmatch(date) or email.utils.parsedate_to_datetime(date) is None:
            return False
        to_sign = f"PUT\n\n{content_type}\n{date}\n/{bucket}{urllib.parse.unquote(self.path)}"
        digest = hmac.new(secret.encode(), to_sign.encode(), hashlib.sha1).digest()
        expected = f"OSS {key_id}:{base64.b64encode(digest).decode()}"
        return hmac.compare_digest(self.headers.get("Authorization", ""), expected)

    def do_PUT(self):
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size)
        self.server.log_request_line(self, len(body))
        bucket = self.headers.get("Host", "").split(".", 1)[0]
        if not self._signature_ok(bucket):
            self._answer(403, b"SignatureDoesNotMatch\n")
            return
        status = 200
        for rule in self.server.handler_args[3:]:
            suffix, _, code = rule.rpartition("=")
            if urllib.parse.unquote(self.path).endswith(suffix):
                status = int(code)
                break
        if status in (200, 204):
            root = Path(self.server.handler_args[0]).resolve()
            target = (root / bucket / urllib.parse.unquote(self.path).lstrip("/")).resolve()
            if root not in target.parents:
                self._answer(403, b"outside the store\n")
                return
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(body)
        self._answer(status)


def issue_cert(folder, names):
    d = Path(folder)
    san = ",".join(["IP:127.0.0.1"] + [f"DNS:{n}" for n in names])
    (d / "oss_server.ext").write_text(
        f"subjectAltName={san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=d, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
            "-out", "oss_server.csr", "-subj", f"/CN={names[0]}")
    openssl("x509", "-req", "-in", "oss_server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "oss_server.ext", "-out", "server.pem")


class RunningStore:
    """tls_fixture.py serving this file's OssStore on loopback: checks signatures, keeps objects, logs requests."""

    def __init__(self, tmp: Path):
        certs = tmp / "certs"
        subprocess.run([sys.executable, str(HERE / "tls_fixture.py"), "--dir", str(certs), "--make-certs"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, str(HERE / "oss_store.py"), "--issue-cert", str(certs),
                        f"{BUCKET}.localhost"], check=True)
        self.ca = certs / "ca.pem"
        self.root = tmp / "store"
        self.log = tmp / "store-requests.log"
        self.proc = subprocess.Popen(
            [sys.executable, "-u", str(HERE / "tls_fixture.py"), "--dir", str(certs),
             "--handler", f"{HERE / 'oss_store.py'}:OssStore", "--log", str(self.log),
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


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] != "--issue-cert":
        sys.exit(__doc__)
    issue_cert(sys.argv[2], sys.argv[3:])
