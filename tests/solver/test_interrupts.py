"""A pending signal (Ctrl-C's) stops the solver's long calls at once: a search, and the building of
the 4x4 tables, from Python code on the main thread and in the command vexilo-solve.

Each case runs in a process of its own, which says when it is in the call; the signal is sent
then, and the process prints the time (CLOCK_MONOTONIC, which processes share) at which the call
gave up. Builds run on one core, where a level takes up to a second: a stop at the end of a
level would show."""

from __future__ import annotations

import os
import pty
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path
from typing import Optional

import pytest

# The slowest 4x4 board known here: a search of 80 moves that takes a minute or more.
HARDEST = "0 12 9 13 15 11 10 14 3 7 5 6 4 8 2 1"
NEAR = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 0 15"
# Builds are interrupted early in the level after this one, which takes most of a second.
BUILD_LEVEL = "1 of 3: 14 moves out"
WITHIN = 0.2
# How long after saying it is ready a process is surely in the call: in native code, where a
# signal is not seen at once unless the call looks for it.
IN_THE_SEARCH = 0.3
IN_THE_LEVEL = 0.1

pytestmark = pytest.mark.own_process

# find() from Python code; the time it was interrupted.
CALLING = """
import time
from vexilo_solver import find, tables_for

cells = [int(word) for word in HARDEST.split()]
rows = [cells[r : r + 4] for r in range(0, 16, 4)]

def progress(text):
    if BUILD_LEVEL in text:
        print("ready", flush=True)

try:
    CALL
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
"""
# The command; its exit status and the time it returned.
COMMAND = """
import time
from vexilo_solver.command import main

status = main([])
print(status, time.monotonic(), flush=True)
"""


def one_core() -> str:
    """A core this process may run on."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("Cpus_allowed_list:"):
                return line.split()[1].split(",")[-1].split("-")[-1]
    raise AssertionError("no Cpus_allowed_list")


def terminal_text(master: int, ready: str) -> str:
    """What is written to the terminal of `master` up to `ready` (progress lines are rewritten in
    place, so they end in no newline)."""
    seen = ""
    while ready not in seen:
        try:
            seen += os.read(master, 4096).decode()
        except OSError:  # the terminal's other end closed
            raise AssertionError(f"never ready: {seen!r}") from None
    return seen


def interrupted(
    source: str, ready: str, stream: str, stdin: str = "", cache: Optional[Path] = None
) -> tuple[str, str, float]:
    """Runs `source` in a process of its own (on one core with a fresh `cache` folder); sends it
    SIGINT a moment after `ready` is in a line of its `stream` ("stdout" or "stderr", or
    "terminal": standard error on a terminal, where the command shows its progress). Returns
    what it wrote and how long after the signal it gave up, by its last word."""
    source = textwrap.dedent(source).replace("HARDEST", repr(HARDEST))
    command = [sys.executable, "-c", source.replace("BUILD_LEVEL", repr(BUILD_LEVEL))]
    env = dict(os.environ)
    if cache is not None:
        env["XDG_CACHE_HOME"] = str(cache)
        command = ["taskset", "-c", one_core()] + command
    master, terminal = pty.openpty() if stream == "terminal" else (None, None)
    with tempfile.TemporaryFile("w+") as given:
        given.write(stdin)
        given.seek(0)
        errors = subprocess.PIPE if terminal is None else terminal
        child = subprocess.Popen(
            command, stdin=given, stdout=subprocess.PIPE, stderr=errors, text=True, env=env
        )
    try:
        if master is not None:
            assert terminal is not None
            os.close(terminal)
            shown = terminal_text(master, ready)
        else:
            for line in getattr(child, stream):
                if ready in line:
                    break
            else:
                raise AssertionError(f"never ready: {child.communicate()}")
        time.sleep(IN_THE_SEARCH if cache is None else IN_THE_LEVEL)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
        if master is not None:
            os.close(master)
    return out, err if master is None else shown, float(out.split()[-1]) - sent


def test_a_search_from_python_code_stops_at_once() -> None:
    call = 'tables_for(4)\n    print("ready", flush=True)\n    find(rows)'
    _, err, after = interrupted(CALLING.replace("CALL", call), "ready", "stdout")
    assert after < WITHIN, err


# Beams over small groups that stand in for the 6x6 tables, on a mixed 16x16 board: the edges
# first, then the 6x6 square, then the windows, each of which looks for the signal.
BEAMS = """
import random
import vexilo_solver._tables as tables
from vexilo_solver import Board

tables.PARTITIONS[6] = tuple(tuple(range(t, min(t + 3, 36))) for t in range(1, 36, 3))
cells = list(range(256))
random.Random(16).shuffle(cells)
if not Board([cells[r : r + 16] for r in range(0, 256, 16)]).is_solvable():
    first, second = [i for i, tile in enumerate(cells) if tile][:2]
    cells[first], cells[second] = cells[second], cells[first]
rows = [cells[r : r + 16] for r in range(0, 256, 16)]
tables_for(6)
print("ready", flush=True)
find(rows, seconds=60)
"""


@pytest.mark.parametrize("threads", [1, 4])
def test_beams_from_python_code_stop_at_once(tmp_path: Path, threads: int) -> None:
    call = textwrap.indent(BEAMS.replace("seconds=60", f"seconds=60, threads={threads}"), "    ")
    source = CALLING.replace("    CALL", call)
    _, err, after = interrupted(source, "ready", "stdout", cache=tmp_path)
    assert after < WITHIN, err


def test_a_build_from_python_code_stops_at_once(tmp_path: Path) -> None:
    call = "find(rows, progress=progress)"
    _, err, after = interrupted(CALLING.replace("CALL", call), "ready", "stdout", cache=tmp_path)
    assert after < WITHIN, err


def test_the_command_stops_a_search_at_once() -> None:
    # The board near the goal is solved first: once its answer is out, the command is searching.
    out, err, after = interrupted(COMMAND, "\tshortest", "stdout", f"{NEAR}\n{HARDEST}\n")
    assert out.split()[-2] == "130", err
    assert after < WITHIN, err


def test_the_command_stops_a_build_at_once(tmp_path: Path) -> None:
    out, err, after = interrupted(COMMAND, BUILD_LEVEL, "terminal", f"{HARDEST}\n", tmp_path)
    assert out.split()[-2] == "130", err
    assert after < WITHIN, err
