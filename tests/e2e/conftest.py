"""Fixtures of the real-window tests (see tests/support/harness.py).

`ctx` gives the display pytest-xvfb started for the run and fresh HOME and
XDG folders; `app` is a program started in them, closed after the test.
"""

import os
from pathlib import Path

import pytest

import harness


def pytest_sessionstart(session):
    if not harness.in_own_network_namespace():
        pytest.exit("refusing to run: start the end-to-end tests inside their own network namespace "
                    "(unshare --net, loopback only)", returncode=2)
    if not harness.BINARY.exists():
        pytest.exit(f"no program at {harness.BINARY}: build it first", returncode=2)


def pytest_collection_modifyitems(config, items):
    """With BORVANE_STUDIO_WINDOW_SHARD=i/n (tools/window-suite), keep every
    n-th test from the i-th on: n runs of the suite, each on its own display
    and in its own network namespace, share the tests between them."""
    shard = os.environ.get("BORVANE_STUDIO_WINDOW_SHARD")
    if not shard:
        return
    index, count = (int(part) for part in shard.split("/"))
    kept = items[index::count]
    config.hook.pytest_deselected(items=[item for item in items if item not in kept])
    items[:] = kept


@pytest.fixture
def ctx(request, xvfb):
    display = f":{xvfb.display}" if xvfb is not None else os.environ["DISPLAY"]
    with harness.temporary_root() as tmp:
        request.node.studio_ctx = harness.Context(display, tmp)
        yield request.node.studio_ctx


@pytest.fixture
def app(ctx):
    started = ctx.app()
    yield started
    started.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item):
    """A failed test's report ends with what WebKitWebDriver said last."""
    report = (yield).get_result()
    ctx = getattr(item, "studio_ctx", None)
    if report.failed and ctx is not None:
        for log in sorted(Path(ctx.tmp).glob("webdriver-*.log")):
            tail = log.read_text(errors="replace").splitlines()[-20:]
            report.sections.append((f"{log.name} (last lines)", "\n".join(tail)))
