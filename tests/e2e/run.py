#!/usr/bin/env python3
"""Runs the real-window tests: every function test_* of tests/e2e/test_*.py.

A test takes `app` (a started program, closed afterwards) or `ctx` (the
display and temporary folders, for tests that start programs themselves).
Prints one line per test and a closing line "N passed, N failed" (and
", N skipped" when a test cannot run on this machine).
Arguments: optional substrings; only tests whose "module::name" contains one run.
"""

import importlib.util
import inspect
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402


def main(argv):
    if not harness.in_own_network_namespace():
        print("refusing to run: start the end-to-end tests inside their own network namespace "
              "(unshare --net, loopback only)", file=sys.stderr)
        return 2
    if not harness.BINARY.exists():
        print(f"no program at {harness.BINARY}: build it first", file=sys.stderr)
        return 2
    here = Path(__file__).resolve().parent
    passed = failed = skipped = 0
    xvfb = harness.Xvfb().start()
    try:
        for path in sorted(here.glob("test_*.py")):
            spec = importlib.util.spec_from_file_location(path.stem, path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            tests = [(n, f) for n, f in vars(module).items() if n.startswith("test_") and callable(f)]
            for name, fn in tests:
                label = f"{path.stem}::{name}"
                if argv and not any(a in label for a in argv):
                    continue
                started = time.monotonic()
                with harness.temporary_root() as tmp:
                    ctx = harness.Context(xvfb, tmp)
                    app = None
                    try:
                        params = inspect.signature(fn).parameters
                        kwargs = {}
                        if "ctx" in params:
                            kwargs["ctx"] = ctx
                        if "app" in params:
                            app = kwargs["app"] = ctx.app()
                        fn(**kwargs)
                        passed += 1
                        print(f"PASS {label} ({time.monotonic() - started:.1f} s)", flush=True)
                    except harness.Skip as reason:
                        skipped += 1
                        print(f"SKIP {label}: {reason}", flush=True)
                    except Exception:
                        failed += 1
                        print(f"FAIL {label}", flush=True)
                        traceback.print_exc()
                        for log in tmp.glob("webdriver-*.log"):
                            print(f"--- {log.name} (last lines)")
                            print("\n".join(log.read_text(errors="replace").splitlines()[-20:]))
                    finally:
                        if app is not None:
                            app.close()
    finally:
        xvfb.stop()
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
