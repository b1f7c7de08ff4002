"""New puzzles: the board's shape and values, the scramble's log, the values accepted as a size."""

from __future__ import annotations

from typing import Callable

import pytest

from support.model import reachable, replay
from support.standins import Index
from vexilo import PuzzleCore


class Size(int):
    pass


# 255 to 257 stand either side of 256, the largest side whose cells are all ints that the module
# makes once and shares.
@pytest.mark.parametrize("size", [1, 2, 3, 4, 5, 8, 12, 16, 255, 256, 257])
def test_board_shape_and_values(size: int) -> None:
    puzzle = PuzzleCore(size)
    board = puzzle.get_puzzle()
    assert type(board) is list and len(board) == size
    assert all(type(row) is list and len(row) == size for row in board)
    cells = [cell for row in board for cell in row]
    assert all(type(cell) is int for cell in cells)
    assert sorted(cells) == list(range(size * size))
    assert puzzle.get_mode() == size and type(puzzle.get_mode()) is int


@pytest.mark.parametrize("size", [2, 3, 4, 7])
def test_log_replays_to_the_board(size: int) -> None:
    puzzle = PuzzleCore(size)
    log = puzzle.get_cmds_str()
    assert len(log) == 1000 and set(log) <= set("UDLR")
    assert puzzle.get_puzzle() == replay(size, log)


@pytest.mark.parametrize("size", [2, 3, 4, 5, 6])
def test_board_is_solvable(size: int) -> None:
    for _ in range(5):
        assert reachable(PuzzleCore(size).get_puzzle())


def test_size_one_is_the_lone_blank() -> None:
    puzzle = PuzzleCore(1)
    assert puzzle.get_puzzle() == [[0]]
    assert len(puzzle.get_cmds_str()) == 1000
    for letter in "UDLR":
        assert puzzle.move_tile(letter) == ""
    assert puzzle.get_puzzle() == [[0]]


@pytest.mark.parametrize(
    "make, size",
    [
        (lambda: PuzzleCore(mode=4), 4),
        (lambda: PuzzleCore(True), 1),
        (lambda: PuzzleCore(Index(3)), 3),
        (lambda: PuzzleCore(Size(5)), 5),
        (lambda: PuzzleCore(mode=Index(2)), 2),
    ],
    ids=["keyword", "True", "index", "int subclass", "keyword index"],
)
def test_accepted_sizes(make: Callable[[], PuzzleCore], size: int) -> None:
    puzzle = make()
    assert puzzle.get_mode() == size and type(puzzle.get_mode()) is int
    assert sorted(cell for row in puzzle.get_puzzle() for cell in row) == list(range(size * size))


def test_each_construction_scrambles_afresh() -> None:
    logs = {PuzzleCore(4).get_cmds_str() for _ in range(10)}
    assert len(logs) == 10
    boards = {str(PuzzleCore(4).get_puzzle()) for _ in range(10)}
    assert len(boards) == 10
