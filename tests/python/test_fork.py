"""Boards scrambled after fork(): a child must scramble boards of its own, not those its parent
scrambles, as the workers of a multiprocessing pool or of a pre-fork server would otherwise all
do."""

from __future__ import annotations

import multiprocessing
import multiprocessing.synchronize
import os
from typing import Optional

from vexilo import PuzzleCore

BOARDS = 5
WORKERS = 4


def scrambles(count: int = BOARDS) -> list[str]:
    return [PuzzleCore(4).get_cmds_str() for _ in range(count)]


def test_a_forked_child_scrambles_boards_of_its_own() -> None:
    # The parent's generator is seeded before the fork.
    scrambles(1)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            os.write(write, "\n".join(scrambles()).encode())
            status = 0
        finally:
            os._exit(status)
    os.close(write)
    with os.fdopen(read) as pipe:
        child = pipe.read().split("\n")
    assert os.waitpid(pid, 0)[1] == 0
    parent = scrambles()
    assert len(child) == BOARDS
    assert len(set(parent + child)) == 2 * BOARDS


# Made before the pool forks, so that every worker has it: each task waits until all the workers
# hold one, so that every worker scrambles.
barrier: Optional[multiprocessing.synchronize.Barrier] = None


def scrambled_by_a_worker(_: int) -> tuple[int, list[str]]:
    assert barrier is not None
    barrier.wait(timeout=60)
    return os.getpid(), scrambles()


def test_the_workers_of_a_fork_pool_scramble_boards_of_their_own() -> None:
    global barrier
    scrambles(1)
    context = multiprocessing.get_context("fork")
    barrier = context.Barrier(WORKERS)
    with context.Pool(WORKERS) as pool:
        made = pool.map(scrambled_by_a_worker, range(WORKERS), chunksize=1)
    assert len({pid for pid, _ in made}) == WORKERS
    boards = [board for _, boards in made for board in boards] + scrambles()
    assert len(set(boards)) == len(boards) == (WORKERS + 1) * BOARDS
