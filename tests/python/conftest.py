"""Fixtures shared by the tests of the Python surface: the fault class and a state check."""

import os
import re
from pathlib import Path

import pytest

from surface_support import internal_fault_class, replay

# The solver's 4x4 databases are built by the first test that needs them and kept for every
# later run, on either interpreter, under build/ rather than in the user's cache. Processes the
# tests start, the game in tmux among them, inherit the place.
os.environ["XDG_CACHE_HOME"] = str(Path(__file__).resolve().parents[2] / "build" / "cache")


@pytest.fixture(scope="session")
def internal_fault():
    return internal_fault_class()


def state(puzzle):
    return puzzle.get_puzzle(), puzzle.get_cmds_str(), puzzle.get_mode()


def assert_still_works(puzzle, before):
    """`puzzle` holds exactly `before` and every method answers normally."""
    assert state(puzzle) == before
    board, log, size = before
    assert puzzle.move_tile("U") in ("U", "")
    assert puzzle.get_cmds_str() == log + "U"
    assert puzzle.get_puzzle() == replay(size, "U", board)
    assert re.fullmatch(r"\d+:\d+:\d+", puzzle.duration())
    assert puzzle.move_sequence("d") in (True, False)
    assert puzzle.get_cmds_str() == "D"
    assert puzzle.get_mode() == size


@pytest.fixture
def unchanged():
    """Takes a puzzle and returns a check that the puzzle is as it was and still works."""

    def take(puzzle):
        before = state(puzzle)
        return lambda: assert_still_works(puzzle, before)

    return take
