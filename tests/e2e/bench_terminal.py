#!/usr/bin/env python3
"""Figures, not a test: how long the real window takes to show 50 MiB of
terminal output, and how long the page takes to answer a script meanwhile.

Run inside a network namespace of its own, after a build:
    tools/netns python3 tests/e2e/bench_terminal.py
"""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from test_frame import EMIT_FROM, ROWS  # noqa: E402

MIB = 1024 * 1024
SIZE = 50 * MIB
MARK = "BENCH-END-MARK"


def main():
    if not harness.in_own_network_namespace():
        print("run inside its own network namespace (tools/netns)", file=sys.stderr)
        return 2
    xvfb = harness.Xvfb().start()
    try:
        with harness.temporary_root() as tmp:
            ctx = harness.Context(xvfb, tmp)
            with ctx.app() as app:
                app.wait_for_script("return !!document.querySelector('[data-terminal]')")
                # Lines of 64 bytes, then a last line the widget must show.
                command = f"yes 'borvane terminal throughput line ......................... 0123' | head -c {SIZE}; echo {MARK}"
                started = time.monotonic()
                result = app.script(EMIT_FROM, "HardwareDoctor", "run-command",
                                    {"title": "bench", "script": "/bin/sh", "args": ["-c", command]})
                if result != "ok":
                    print(f"could not start the run: {result}")
                    return 1
                latencies = []
                while True:
                    t0 = time.monotonic()
                    rows = app.script(ROWS)
                    latencies.append(time.monotonic() - t0)
                    if any(MARK in r for r in rows):
                        break
                    if time.monotonic() - started > 600:
                        print("the last line did not appear within 600 s")
                        return 1
                    time.sleep(0.05)
                elapsed = time.monotonic() - started
                print(f"terminal: {SIZE / MIB:.0f} MiB shown in {elapsed:.1f} s ({SIZE / MIB / elapsed:.1f} MiB/s)")
                print(f"page answers while flooding: {len(latencies)} polls, median "
                      f"{statistics.median(latencies) * 1000:.0f} ms, max {max(latencies) * 1000:.0f} ms")
    finally:
        xvfb.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
