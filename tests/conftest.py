"""Puts tests/ on the path of every suite, so that the helpers they share import as the package
`support`, keeps the solver's databases under build/, registers the markers by which the
Makefile's sanitized, memcheck and counted runs leave out what they cannot check, skips what a
run's time budget has no room for, ends a run at its first hung test, and lets Ctrl-C reach the
tests however the run was started."""

from __future__ import annotations

import os
import signal
import sys
import time
from pathlib import Path
from typing import Generator

import pytest

TESTS = Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS))

# The solver's 4x4 databases are built by the first test that needs them and kept for every
# later run, on either interpreter, under build/ rather than in the user's cache. Processes the
# tests start, the game in tmux among them, inherit the place.
os.environ["XDG_CACHE_HOME"] = str(TESTS.parent / "build" / "cache")

# A run started in the background of a script inherits SIGINT ignored, and so would every program
# it starts: Python then never raises KeyboardInterrupt, and the tests that stop a call with
# Ctrl-C, here and in the programs they start, would wait in vain. A handler, unlike an ignored
# signal, is not passed on to a program that a child runs.
signal.signal(signal.SIGINT, signal.default_int_handler)

# What a test needs that some run cannot give it. A test carries each marker that holds for it.
MARKERS = {
    "own_process": "the code it checks runs in a program the test starts (a fresh interpreter, "
    "the game in tmux, pip), not in pytest's process; valgrind follows no such child, so the "
    "memcheck run leaves the test out. A child made by fork() alone does not count: it runs the "
    "same program.",
    "own_build": "builds and installs the project itself rather than checking the build on the "
    "path; the sanitized and memcheck runs, which check a build of their own, leave it out.",
    "real_allocator": "needs the C library's allocator, whose failure the module turns into "
    "MemoryError; the sanitizer's allocator reports a failed allocation as an error of its "
    "own, so the sanitized run leaves the test out.",
    "pypy_keeps_alive": "leaves a puzzle alive for good on PyPy, which never frees a class whose "
    "instances reached C code, nor what the class refers to; the counted PyPy run, which "
    "requires every puzzle freed at the end, leaves the test out.",
}


# A run may be given a time budget in seconds (VEXILO_TIME_BUDGET): the tests that would start
# after it are skipped, each saying so, so that a run that is slow on a small machine (valgrind's,
# on two cores) ends in time.
TIME_BUDGET = float(os.environ.get("VEXILO_TIME_BUDGET", "0"))
STARTED = time.monotonic()


def pytest_runtest_setup(item: pytest.Item) -> None:
    if TIME_BUDGET and time.monotonic() - STARTED > TIME_BUDGET:
        pytest.skip(f"past the run's time budget of {TIME_BUDGET:g} s")


def pytest_configure(config: pytest.Config) -> None:
    for name, meaning in MARKERS.items():
        config.addinivalue_line("markers", f"{name}: {meaning}")


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(
    item: pytest.Item, call: pytest.CallInfo[None]
) -> Generator[None, pytest.TestReport, pytest.TestReport]:
    # A hang seldom comes alone: a solver that never ends hangs every test that calls it. The
    # first test that runs out of time (pytest-timeout's failure) ends the run, with its report
    # and those of the tests before it.
    report = yield
    if call.excinfo is not None and call.excinfo.errisinstance(pytest.fail.Exception):
        if str(call.excinfo.value).startswith("Timeout (>"):
            item.session.shouldstop = f"{item.nodeid} ran out of time"
    return report
