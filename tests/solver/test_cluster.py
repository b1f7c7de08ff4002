"""Batches of boards on a Dask cluster of worker processes on loopback: the answers, in order;
a worker lost while it holds tasks; the tables built once for every worker of the machine; and
every answer played here, whatever a worker says."""

from __future__ import annotations

import logging
import os
import random
import signal
import sys
import time
from pathlib import Path
from typing import Any, Iterator

import pytest

import vexilo_solver
from support.model import solves
from support.walks import random_walk, rows_of

distributed = pytest.importorskip(
    "distributed", reason="Dask's distributed runs on CPython 3.10 and newer only"
)
cloudpickle = pytest.importorskip("cloudpickle")
# The code they check runs in the worker processes they start.
pytestmark = pytest.mark.own_process
# What client.run sends from here goes whole: the workers cannot import this file.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

Rows = list[list[int]]
SOLVED: Rows = [[1, 2], [3, 0]]


def near(side: int, moves: int, seed: int) -> Rows:
    return rows_of(random_walk(side, moves, random.Random(seed)), side)


# Small searches, so that each answer is the one find() gives.
BOARDS = [near(3, 40, seed) for seed in range(6)] + [near(4, 30, seed) for seed in range(6)]
BOARDS += [SOLVED, near(5, 12, 1)]


def cluster(**options: Any) -> Any:
    """A cluster of two worker processes of a thread each, on loopback."""
    return distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
        silence_logs=logging.ERROR,
        **options,
    )


@pytest.fixture(scope="module")
def client() -> Iterator[Any]:
    with cluster() as workers, distributed.Client(workers) as client:
        yield client


def test_each_board_gets_what_find_gives_in_order_or_as_ready(client: Any) -> None:
    expected = [vexilo_solver.find(rows) for rows in BOARDS]
    assert list(vexilo_solver.solve_many(BOARDS, client=client)) == expected
    ready = list(vexilo_solver.solve_as_ready(BOARDS, client=client))
    assert sorted(index for index, _ in ready) == list(range(len(BOARDS)))
    assert all(solution == expected[index] for index, solution in ready)


@pytest.mark.parametrize(
    "bad, error",
    [
        ([[2, 1], [3, 0]], "no sequence of moves solves this board"),
        ([[1, 2], [2, 0]], "a 2x2 board holds 0 ... 3 once each"),
    ],
    ids=["found by a worker", "found here"],
)
def test_a_board_refused_raises_at_its_turn(client: Any, bad: Rows, error: str) -> None:
    answers = vexilo_solver.solve_many([BOARDS[0], bad, BOARDS[1]], client=client)
    assert next(answers) == vexilo_solver.find(BOARDS[0])
    with pytest.raises(ValueError, match=error):
        next(answers)


def running(dask_worker: Any) -> int:
    """How many tasks of the solver `dask_worker` runs (called there by client.run)."""
    return len(dask_worker.plugins["vexilo-solver"].running)


def test_a_batch_let_go_stops_the_searches_its_tasks_run(client: Any) -> None:
    # 5x5 boards far from the goal, each a task of its own, whose searches take their time.
    far = [near(5, 1000, seed) for seed in (1, 2)]
    answers = vexilo_solver.solve_many([BOARDS[0], *far], seconds=60, client=client)
    next(answers)
    deadline = time.monotonic() + 30
    while sum(client.run(running).values()) < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert sum(client.run(running).values()) == 2
    answers.close()
    deadline = time.monotonic() + 5
    while sum(client.run(running).values()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert sum(client.run(running).values()) == 0, "the searches went on"


# Each task answers with moves that do not solve its boards.
WRONG_ANSWERS = """
import vexilo_solver._batch as batch
from vexilo_solver import Solution
batch.find = lambda *arguments, **options: Solution("UD", True, "shortest", 2)
"""


def test_an_answer_that_does_not_solve_its_board_is_a_fault_found_here() -> None:
    with cluster(preload=[WRONG_ANSWERS]) as workers, distributed.Client(workers) as client:
        answers = vexilo_solver.solve_many([BOARDS[0]], client=client)
        with pytest.raises(vexilo_solver.SolverFault, match="does not solve the board"):
            next(answers)


def test_a_worker_killed_while_it_holds_tasks_loses_no_board(client: Any) -> None:
    # 5x5 boards far from the goal take the near-shortest search its whole time, each a task of
    # its own: both workers are busy when one is killed.
    boards = [near(5, 1000, seed) for seed in range(8)]
    pids = client.run(os.getpid)
    answers = vexilo_solver.solve_many(boards, seconds=0.4, client=client)
    solutions = [next(answers)]
    os.kill(next(iter(pids.values())), signal.SIGKILL)
    solutions += list(answers)
    assert len(solutions) == len(boards)
    assert all(solves(rows, solution.moves) for rows, solution in zip(boards, solutions))
    client.wait_for_workers(2, timeout=30)
    assert set(client.run(os.getpid).values()) != set(pids.values()), "no worker was lost"


# Each worker counts the databases it builds, of a 4x4 set that takes a moment to build (the
# preload runs more than once in a worker's process).
COUNTING = """
import vexilo_solver._tables as tables
if not hasattr(tables, "built"):
    tables.PARTITIONS[4] = ((1, 2, 3, 4, 5, 6),)
    loading = tables.load_tables
    tables.built = 0
    def counted(*arguments):
        loaded = loading(*arguments)
        tables.built += loaded.built
        return loaded
    tables.load_tables = counted
"""
# What a worker built, and how many sets of tables it keeps.
BUILT = (
    "(lambda tables: (tables.built, len(tables._loaded)))"
    "(__import__('sys').modules['vexilo_solver._tables'])"
)


def test_the_tables_are_built_once_for_every_worker_of_the_machine(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    boards = [near(4, 30, seed) for seed in range(16)]
    with cluster(preload=[COUNTING]) as workers, distributed.Client(workers) as client:
        solutions = list(vexilo_solver.solve_many(boards, client=client))
        counts = client.run(eval, BUILT)
    assert all(solves(rows, solution.moves) for rows, solution in zip(boards, solutions))
    # Built once, read by the other worker; both keep them.
    assert sorted(built for built, _ in counts.values()) == [0, 1]
    assert [loaded for _, loaded in counts.values()] == [1, 1]
