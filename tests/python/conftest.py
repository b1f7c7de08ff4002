"""Fixtures shared by the tests of the Python surface: the fault class and a state check."""

import pytest

from support.model import assert_still_works, state
from support.standins import internal_fault_class


@pytest.fixture(scope="session")
def internal_fault():
    return internal_fault_class()


@pytest.fixture
def unchanged():
    """Takes a puzzle and returns a check that the puzzle is as it was and still works."""

    def take(puzzle):
        before = state(puzzle)
        return lambda: assert_still_works(puzzle, before)

    return take
