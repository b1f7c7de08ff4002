"""The solver's answers from 6x6 up: reduced ones and plain constructive ones, at every side the
engine makes, each replayed to the goal; stopping them."""

from __future__ import annotations

import os
import random
import signal
import threading
import time
from typing import Optional

import pytest

import vexilo
from support.model import OPPOSITE, STEPS, solved_layout
from support.model import Board as Rows
from support.walks import mixed
from vexilo_solver import Board, Cancelled, Solution, Stop, find
from vexilo_solver._constructive import construct, reduce


def replayed(rows: Rows, moves: str) -> Optional[Rows]:
    """`rows` after `moves`, each a move the border allows (else None)."""
    n = len(rows)
    tiles = [cell for row in rows for cell in row]
    at = tiles.index(0)
    for letter in moves:
        dr, dc = STEPS[letter]
        row, column = divmod(at, n)
        if not (0 <= row + dr < n and 0 <= column + dc < n):
            return None
        to = at + dr * n + dc
        tiles[at], tiles[to] = tiles[to], 0
        at = to
    return [tiles[r * n : (r + 1) * n] for r in range(n)]


def has_returns(moves: str) -> bool:
    return any(letter + back in moves for letter, back in OPPOSITE.items())


@pytest.mark.parametrize(
    "size, optimal, count",
    [
        (6, True, 3),
        (9, True, 1),
        (12, True, 1),
        # The largest side the reduction takes, and the one after it.
        (16, True, 1),
        (17, True, 1),
        (300, True, 1),
        (300, False, 1),
    ],
)
def test_answers_to_scrambled_boards_make_move_sequence_true(
    size: int, optimal: bool, count: int
) -> None:
    for _ in range(count):
        puzzle = vexilo.PuzzleCore(size)
        rows = puzzle.get_puzzle()
        solution = find(rows, optimal)
        assert solution.kind == "constructive" and not solution.shortest
        assert 0 < solution.bound <= len(solution.moves)
        assert not has_returns(solution.moves)
        assert puzzle.move_sequence(solution.moves) is True


@pytest.mark.parametrize("size, optimal", [(6, True), (8, True), (12, True), (40, False)])
def test_answers_to_mixed_boards_reach_the_goal(size: int, optimal: bool) -> None:
    rows = mixed(size, random.Random(size))
    solution = find(rows, optimal)
    assert solution.kind == "constructive"
    assert not has_returns(solution.moves)
    assert replayed(rows, solution.moves) == solved_layout(size)


# Boards mixed(size, random.Random(size)) and the most moves that find's answer to each may take:
# the reduction's moves and the constructive answer of the 5x5 square they leave, which is what
# find gives when its last search finds nothing shorter in its time (as under valgrind), and 3%
# more. With that search's time the answers are 100 to 170 moves shorter today (300, 789, 3211,
# 8164). An answer longer than its pin is a change to look at; shorter ones may lower the pins.
PINNED_LENGTHS = [(6, 486), (8, 1006), (12, 3464), (16, 8547)]


@pytest.mark.parametrize("size, most", PINNED_LENGTHS)
def test_answers_from_6x6_up_are_no_longer_than_they_were(size: int, most: int) -> None:
    rows = mixed(size, random.Random(size))
    solution = find(rows)
    assert replayed(rows, solution.moves) == solved_layout(size)
    assert len(solution.moves) <= most


def test_a_reduced_answer_is_far_shorter_than_the_plain_one() -> None:
    boards = [vexilo.PuzzleCore(8).get_puzzle() for _ in range(3)]
    reduced = sum(len(find(rows).moves) for rows in boards)
    plain = sum(len(find(rows, optimal=False).moves) for rows in boards)
    assert reduced < 0.75 * plain


def test_a_reduction_whose_last_search_gets_almost_no_time_still_reaches_the_goal() -> None:
    # The 5x5 search then ends at its first look at the clock, with what it has or nothing.
    rows = mixed(6, random.Random(6))
    quick = find(rows, seconds=1e-9)
    assert quick.kind == "constructive" and not has_returns(quick.moves)
    assert replayed(rows, quick.moves) == solved_layout(6)
    assert len(quick.moves) >= len(find(rows).moves)


def test_a_reduction_leaves_the_corner_square_as_a_board_of_its_own() -> None:
    rows = mixed(7, random.Random(7))
    reduced = reduce(Board(rows), 4)
    assert reduced is not None
    moves, rest = reduced
    after = replayed(rows, moves)
    assert after is not None
    goal = solved_layout(7)
    assert [row[:3] for row in after] == [row[:3] for row in goal]
    assert after[:3] == goal[:3]
    # Numbered as on a 4x4 board: tile 25, at home in row 3 and column 3 of 7x7, is its 1.
    numbered = {0: 0}
    numbered.update(
        {
            goal[3 + r][3 + c]: goal4
            for r, row in enumerate(solved_layout(4))
            for c, goal4 in enumerate(row)
            if goal4
        }
    )
    assert rest.rows() == [[numbered[cell] for cell in row[3:]] for row in after[3:]]


def test_native_calls_answer_none_once_stopped() -> None:
    stop = Stop()
    stop.set()
    assert construct(Board(mixed(30, random.Random(1))), stop.flag) is None
    assert reduce(Board(mixed(12, random.Random(2))), 4, stop.flag) is None
    with pytest.raises(Cancelled):
        find(mixed(12, random.Random(3)), stop=stop)
    with pytest.raises(Cancelled):
        find(mixed(30, random.Random(4)), optimal=False, stop=stop)


def test_ctrl_c_stops_a_long_constructive_answer_at_once() -> None:
    # The whole answer takes seconds (about 6 on CPython here), so that the bound tells an answer
    # cut short from one that ran to its end, with room for a pause of the process before the
    # call starts (a collection, a busy machine).
    rows = mixed(300, random.Random(300))
    timer = threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT))
    answered: list[Solution] = []
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            answered.append(find(rows, optimal=False))
            time.sleep(5)
        elapsed = time.monotonic() - started
    finally:
        timer.cancel()
    assert not answered, "the answer came before the signal"
    assert elapsed < 2
