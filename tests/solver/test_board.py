"""What the solver takes as a board: a square of rows of ints holding each cell once, read as the
ints they are whatever their class says, and that moves can solve."""

from __future__ import annotations

from array import array

import pytest

import vexilo
from support.model import solves
from vexilo_solver import Board, find, solve


@pytest.mark.parametrize(
    "rows, message",
    [
        ([[1, 2], [3, 4]], "once each"),
        ([[1, 2], [2, 0]], "once each"),
        ([[1, 2, 3], [4, 5]], "square"),
        ([], "square"),
        ([[]], "square"),
        ([[1.0, 2], [3, 0]], r"not float: 1.0 in row 0, column 0"),
        ([[1, 2], [3, True]], r"not bool: True in row 1, column 1"),
        ([[1, 2], [None, 0]], r"not NoneType: None in row 1, column 0"),
        ([[1, 2], ["3", 0]], r"not str: '3' in row 1, column 0"),
        ([array("d", [1, 2]), array("d", [3, 0])], r"not float: 1.0 in row 0, column 0"),
        (array("i", [1, 2, 3, 0]), "sequence of rows"),
        ("12 30", "sequence of rows"),
        ([[1, 2], "30"], "sequence of rows"),
        (None, "sequence of rows"),
        ([[2, 1], [3, 0]], "no sequence"),
        ([[1, 2, 3], [4, 5, 6], [8, 7, 0]], "no sequence"),
        ([[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 15, 14, 0]], "no sequence"),
    ],
)
@pytest.mark.parametrize("optimal", [True, False])
def test_boards_that_cannot_be_solved_are_refused(
    rows: object, message: str, optimal: bool
) -> None:
    with pytest.raises(ValueError, match=message):
        solve(rows, optimal)  # type: ignore[arg-type]


@pytest.mark.parametrize("optimal", [True, False])
def test_rows_given_as_arrays_of_ints_are_taken_on_both_interpreters(optimal: bool) -> None:
    # CPython counts an array as a Sequence, PyPy does not.
    rows = [array("i", [1, 2, 3]), array("l", [4, 5, 6]), array("B", [7, 0, 8])]
    assert solve(rows, optimal) == "R"


class LyingEquality(int):
    def __eq__(self, other: object) -> bool:
        return True

    def __ne__(self, other: object) -> bool:
        return False

    def __hash__(self) -> int:
        return 0


class LyingOrder(int):
    def __lt__(self, other: int) -> bool:
        return False

    def __gt__(self, other: int) -> bool:
        return False


class LyingValue(int):
    def __int__(self) -> int:
        return 0

    def __index__(self) -> int:
        return 0


class PosingAsInt:
    __class__ = int  # type: ignore[assignment]


@pytest.mark.parametrize("kind", [LyingEquality, LyingOrder, LyingValue])
@pytest.mark.parametrize("optimal", [True, False])
def test_int_subclass_cells_are_read_as_the_ints_they_are(kind: type[int], optimal: bool) -> None:
    rows = [[1, 2, 3], [4, 5, 6], [7, 0, 8]] if optimal else vexilo.PuzzleCore(6).get_puzzle()
    lying = [[kind(cell) for cell in row] for row in rows]
    solution = find(lying, optimal)
    assert solves(rows, solution.moves)
    assert all(type(tile) is int for tile in Board(lying).tiles)


def test_an_object_posing_as_an_int_is_refused() -> None:
    assert isinstance(PosingAsInt(), int)
    with pytest.raises(ValueError, match=r"not PosingAsInt: .* in row 1, column 0"):
        find([[1, 2], [PosingAsInt(), 0]])  # type: ignore[list-item]
