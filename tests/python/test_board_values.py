"""Sizes and cells as Python sees them, across the range where the module shares its ints."""

from __future__ import annotations

import sys

import pytest

import vexilo


def test_one_move_changes_two_cells_by_the_blank() -> None:
    puzzle = vexilo.PuzzleCore(3)
    puzzle.move_sequence("DDRR")  # the blank ends in the bottom-right corner from anywhere
    before = puzzle.get_puzzle()
    assert before[2][2] == 0
    assert puzzle.move_tile("U") == "U"
    after = puzzle.get_puzzle()
    assert after[1][2] == 0 and after[2][2] == before[1][2]


@pytest.mark.skipif(
    not hasattr(sys, "pypy_version_info"),
    reason="PyPy only: it checks how PyPy stores lists of ints",
)
@pytest.mark.parametrize("mode", [1, 4, 256, 257])
def test_pypy_hands_out_rows_in_its_int_storage(mode: int) -> None:
    # Rows that C code fills or patches by index are in generic object storage, which every read
    # from Python pays for; so is a list of rows patched that way.
    import __pypy__  # type: ignore[import-not-found]

    puzzle = vexilo.PuzzleCore(mode)
    for _ in range(2):
        board = puzzle.get_puzzle()
        assert __pypy__.strategy(board) in ("ObjectListStrategy", "EmptyListStrategy")
        assert {__pypy__.strategy(row) for row in board} == {"IntegerListStrategy"}
        # The rows changed by these moves are built again.
        puzzle.move_sequence("ULDR" * 4 + "UU")
