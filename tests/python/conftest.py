"""Fixtures shared by the tests of the Python surface: the fault class and a state check."""

from __future__ import annotations

from typing import Callable

import pytest

import vexilo
from support.model import Unchanged, assert_still_works, state
from support.standins import internal_fault_class


@pytest.fixture(scope="session")
def internal_fault() -> type[BaseException]:
    return internal_fault_class()


@pytest.fixture
def unchanged() -> Unchanged:
    """Takes a puzzle and returns a check that the puzzle is as it was and still works."""

    def take(puzzle: vexilo.PuzzleCore) -> Callable[[], None]:
        before = state(puzzle)
        return lambda: assert_still_works(puzzle, before)

    return take
