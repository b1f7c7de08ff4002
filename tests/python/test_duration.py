"""The time since creation, on the real clock and on a clock frozen by libfaketime.

The frozen clock lives in a child process preloaded with libfaketime: the stamp file holds an
absolute time such as "2026-01-01 00:00:00.999" (fractions of a second are honoured to the
nanosecond), and FAKETIME_NO_CACHE=1 makes every clock reading read the file again, so the child
moves its own clock by rewriting the file.
"""

from __future__ import annotations

import glob
import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Any

import pytest

from vexilo import PuzzleCore

FAKETIME = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
needs_faketime = pytest.mark.skipif(
    not FAKETIME, reason="needs libfaketime (Debian package faketime)"
)

CHILD_PRELUDE = textwrap.dedent(
    """
    import json, sys
    import vexilo

    def set_clock(stamp):
        # PyPy closes files only when it collects them; the clock must move now.
        with open(sys.argv[1], "w") as stamp_file:
            stamp_file.write(stamp)

    def attempt(call):
        try:
            return ["ok", call()]
        except Exception as error:
            return ["caught by except Exception", repr(error)]
        except BaseException as error:
            kind = type(error)
            name = kind.__module__ + "." + kind.__qualname__
            return [name, str(error), kind.__bases__[0].__name__]
    """
)


def run_child(
    tmp_path: Path, body: str, start: str = "2026-01-01 00:00:00"
) -> tuple[list[Any], str]:
    """What the child printed as one JSON list, of whatever each test's child reports, and its
    standard error."""
    stamp = tmp_path / "stamp"
    stamp.write_text(start)
    env = dict(
        os.environ,
        LD_PRELOAD=FAKETIME[0],
        FAKETIME_TIMESTAMP_FILE=str(stamp),
        FAKETIME_NO_CACHE="1",
        TZ="UTC",
    )
    child = subprocess.run(
        [sys.executable, "-c", CHILD_PRELUDE + textwrap.dedent(body), str(stamp)],
        capture_output=True,
        text=True,
        env=env,
        timeout=60,
    )
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout), child.stderr


def test_fresh_puzzle_reads_zero() -> None:
    assert PuzzleCore(4).duration() == "0:0:0"


def test_duration_changes_nothing() -> None:
    puzzle = PuzzleCore(3)
    before = puzzle.get_puzzle(), puzzle.get_cmds_str()
    for _ in range(3):
        assert type(puzzle.duration()) is str
    assert (puzzle.get_puzzle(), puzzle.get_cmds_str()) == before


BOUNDARIES = [
    ("2026-01-01 00:00:00.999", "0:0:0"),
    ("2026-01-01 00:00:59.999", "0:0:59"),
    ("2026-01-01 00:01:00", "0:1:0"),
    ("2026-01-01 00:59:59.999", "0:59:59"),
    ("2026-01-01 01:00:00", "1:0:0"),
    ("2026-01-01 01:02:03.999", "1:2:3"),
    ("2026-01-02 01:00:00", "25:0:0"),
    ("2026-01-04 00:00:00", "72:0:0"),
    # Set back below the creation stamp: no time has passed.
    ("2025-12-31 23:59:59", "0:0:0"),
    ("2026-01-01 00:00:01", "0:0:1"),
    # Within the same second, and the same reading again: the text of the call before.
    ("2026-01-01 00:00:01.999", "0:0:1"),
    ("2026-01-01 00:00:01.999", "0:0:1"),
    ("2026-01-01 00:00:02", "0:0:2"),
]


@pytest.mark.own_process
@needs_faketime
def test_unit_boundaries_on_a_frozen_clock(tmp_path: Path) -> None:
    results, _ = run_child(
        tmp_path,
        f"""
        puzzle = vexilo.PuzzleCore(3)
        before = [puzzle.get_puzzle(), puzzle.get_cmds_str()]
        texts = []
        for stamp in {[stamp for stamp, _ in BOUNDARIES]!r}:
            set_clock(stamp)
            texts.append(puzzle.duration())
        unchanged = [puzzle.get_puzzle(), puzzle.get_cmds_str()] == before
        puzzle.move_sequence("UDLR" * 10)
        set_clock("2026-01-01 00:02:00")
        print(json.dumps([texts, unchanged, puzzle.duration()]))
        """,
    )
    texts, unchanged, after_sequence = results
    assert texts == [text for _, text in BOUNDARIES]
    assert unchanged
    # A move sequence, which clears the log, leaves the creation stamp alone.
    assert after_sequence == "0:2:0"


@pytest.mark.own_process
@needs_faketime
def test_clock_at_the_epoch_is_valid(tmp_path: Path) -> None:
    results, stderr = run_child(
        tmp_path,
        """
        made = attempt(lambda: vexilo.PuzzleCore(3))
        puzzle = made[1]
        first = puzzle.duration()
        set_clock("1970-01-01 00:00:01.5")
        print(json.dumps([made[0], first, puzzle.duration()]))
        """,
        start="1970-01-01 00:00:00",
    )
    assert results == ["ok", "0:0:0", "0:0:1"]
    assert stderr == ""


@pytest.mark.own_process
@needs_faketime
@pytest.mark.parametrize(
    "stamp", ["1969-12-31 23:59:59", "1969-12-31 23:59:59.999", "1900-01-01 00:00:00"]
)
def test_clock_before_the_epoch_faults_construction(tmp_path: Path, stamp: str) -> None:
    results, stderr = run_child(
        tmp_path,
        """
        print(json.dumps(attempt(lambda: vexilo.PuzzleCore(3))))
        """,
        start=stamp,
    )
    kind, message, base = results
    assert (kind, base) == ("vexilo.InternalFault", "BaseException")
    assert message.startswith("Time went backwards: ")
    assert message in stderr


@pytest.mark.own_process
@needs_faketime
def test_clock_set_before_the_epoch_faults_duration_only(tmp_path: Path) -> None:
    results, stderr = run_child(
        tmp_path,
        """
        puzzle = vexilo.PuzzleCore(3)
        before = [puzzle.get_puzzle(), puzzle.get_cmds_str()]
        set_clock("1969-12-31 23:59:59")
        fault = attempt(puzzle.duration)
        state = [puzzle.get_puzzle(), puzzle.get_cmds_str()] == before
        moved = attempt(lambda: puzzle.move_tile("x"))
        set_clock("2026-01-01 00:00:07")
        print(json.dumps([fault, state, moved, puzzle.duration()]))
        """,
    )
    (kind, message, base), unchanged, moved, later = results
    assert (kind, base) == ("vexilo.InternalFault", "BaseException")
    assert message.startswith("Time went backwards: ") and message in stderr
    assert unchanged and moved == ["ok", ""]
    assert later == "0:0:7"
