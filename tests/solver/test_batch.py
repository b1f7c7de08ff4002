"""Batches of boards on this machine: solve_many and solve_as_ready, what they give, in which
order, and how a batch ends: at a board that is refused, at a stop, or when let go."""

from __future__ import annotations

import random
import threading
import time
from typing import Iterator

import pytest

import vexilo_solver
from support.model import solves
from support.walks import random_walk, rows_of
from vexilo_solver import _batch, _tables

# One of the 4x4 boards that need the most moves, 80: a second on 15 cores over the full tables,
# minutes over those of the fixture `long_4x4`.
HARDEST_4X4: Rows = [[0, 12, 9, 13], [15, 11, 10, 14], [3, 7, 5, 6], [4, 8, 2, 1]]
SOLVED: Rows = [[1, 2], [3, 0]]


Rows = list[list[int]]


def near(side: int, moves: int, seed: int) -> Rows:
    return rows_of(random_walk(side, moves, random.Random(seed)), side)


# Boards whose searches are small, so that every answer is the one find() gives.
BOARDS = [near(3, 40, seed) for seed in range(6)] + [near(4, 30, seed) for seed in range(4)]
BOARDS += [SOLVED, near(2, 5, 1)]


@pytest.fixture
def long_4x4(monkeypatch: pytest.MonkeyPatch) -> None:
    """4x4 boards searched over one group of five tiles, which builds in a fraction of a second:
    the hardest board's search outlasts any test."""
    monkeypatch.setitem(_tables.PARTITIONS, 4, ((1, 2, 3, 4, 5),))


def batch_threads() -> set[threading.Thread]:
    return {thread for thread in threading.enumerate() if thread.daemon}


@pytest.mark.parametrize("jobs", [1, 3, None])
def test_each_board_gets_what_find_gives_in_order_or_as_ready(jobs: int | None) -> None:
    expected = [vexilo_solver.find(rows) for rows in BOARDS]
    assert list(vexilo_solver.solve_many(BOARDS, jobs=jobs)) == expected
    ready = list(vexilo_solver.solve_as_ready(iter(BOARDS), jobs=jobs))
    assert sorted(index for index, _ in ready) == list(range(len(BOARDS)))
    assert all(solution == expected[index] for index, solution in ready)


def test_the_kind_asked_for_is_the_one_given() -> None:
    rows = near(3, 40, 11)
    (constructive,) = vexilo_solver.solve_many([rows], optimal=False)
    assert constructive.kind == vexilo_solver.CONSTRUCTIVE and solves(rows, constructive.moves)
    (exact,) = vexilo_solver.solve_many([rows], exact=True)
    assert exact == vexilo_solver.find(rows, exact=True)


@pytest.mark.parametrize(
    "bad",
    [
        "abcde",
        [[1, 2, 3, 4, 5]] * 5,
        [[2, 1, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 14, 15, 0]],
    ],
    ids=["a str of five letters", "five rows of the same tiles", "two tiles swapped"],
)
def test_a_board_refused_loads_no_tables_first(
    bad: object, monkeypatch: pytest.MonkeyPatch
) -> None:
    loads: list[int] = []
    monkeypatch.setattr(_batch, "tables_used", lambda side, *rest: loads.append(side))
    with pytest.raises(ValueError):
        next(vexilo_solver.solve_many([bad]))  # type: ignore[list-item]
    assert loads == []


@pytest.mark.parametrize("jobs", [1, 4])
@pytest.mark.parametrize(
    "bad, error",
    [
        ([[1, 2], [2, 0]], "a 2x2 board holds 0 ... 3 once each"),
        ([[2, 1], [3, 0]], "no sequence of moves solves this board"),
        ("not a board", "a board is a sequence of rows"),
    ],
)
def test_a_board_refused_raises_at_its_turn_and_ends_the_batch(
    long_4x4: None, jobs: int, bad: object, error: str
) -> None:
    before = batch_threads()
    boards: list[object] = [BOARDS[0], bad, HARDEST_4X4, BOARDS[1]]
    answers = vexilo_solver.solve_many(boards, jobs=jobs)  # type: ignore[arg-type]
    assert next(answers) == vexilo_solver.find(BOARDS[0])
    started = time.monotonic()
    with pytest.raises(ValueError, match=error):
        next(answers)
    # The hardest board, which a thread may have started, is left at once.
    assert time.monotonic() - started < 2
    with pytest.raises(StopIteration):
        next(answers)
    deadline = time.monotonic() + 5
    while batch_threads() - before and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not batch_threads() - before, "the batch's threads did not end"


@pytest.mark.parametrize("jobs", [1, 2])
def test_a_stop_set_from_another_thread_ends_a_long_batch_soon(long_4x4: None, jobs: int) -> None:
    stop = vexilo_solver.Stop()
    answers = vexilo_solver.solve_many([BOARDS[0], HARDEST_4X4, BOARDS[1]], jobs=jobs, stop=stop)
    assert next(answers) == vexilo_solver.find(BOARDS[0])
    setter = threading.Timer(0.5, stop.set)
    setter.start()
    started = time.monotonic()
    with pytest.raises(vexilo_solver.Cancelled):
        next(answers)
    assert time.monotonic() - started < 1.5
    setter.join()


def test_boards_are_taken_as_they_are_needed() -> None:
    taken = []

    def boards() -> Iterator[Rows]:
        for index in range(1000):
            taken.append(index)
            yield near(3, 30, index)

    answers = vexilo_solver.solve_many(boards(), jobs=2)
    assert not taken, "boards were taken before an answer was asked for"
    next(answers)
    time.sleep(0.2)
    # A few ahead of the answers, not the thousand.
    assert 1 <= len(taken) <= 20
    answers.close()


@pytest.mark.parametrize("jobs", [0, -1, 1.5, True])
def test_jobs_that_make_no_sense_are_refused_before_any_work(jobs: object) -> None:
    with pytest.raises(ValueError, match="jobs is a number of boards from 1 up"):
        vexilo_solver.solve_many([SOLVED], jobs=jobs)  # type: ignore[arg-type]
