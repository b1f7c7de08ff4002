"""Objects made and used on several threads at once, and one object shared between them."""

from __future__ import annotations

import sys
import threading
from typing import Iterator, Sequence

import pytest

from support.model import Board, replay
from vexilo import PuzzleCore

THREADS = 8
MOVES = 300


def is_permutation(board: Sequence[Sequence[int]], size: int) -> bool:
    cells = sorted(cell for row in board for cell in row)
    return len(board) == size and cells == list(range(size * size))


@pytest.fixture
def frequent_switches() -> Iterator[None]:
    # Hands the interpreter lock around often enough that the threads' calls interleave.
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(before)


@pytest.mark.usefixtures("frequent_switches")
def test_threads_use_their_own_objects_and_a_shared_one() -> None:
    shared = PuzzleCore(5)
    shared_log = shared.get_cmds_str()
    start = threading.Barrier(THREADS)
    # What each thread made, by its slot: its puzzle, the board it was scrambled, and its moves.
    results: dict[int, tuple[PuzzleCore, Board, list[str]]] = {}
    errors: list[BaseException] = []

    def work(slot: int) -> None:
        try:
            start.wait()
            own = PuzzleCore(4)
            made = own.get_puzzle()
            letters = "UDLR"[slot % 4] + "ULDR"
            texts = [letters[(slot + i) % len(letters)] for i in range(MOVES)]
            for i, text in enumerate(texts):
                own.move_tile(text)
                shared.move_tile(text)
                if i % 50 == 0:
                    assert is_permutation(shared.get_puzzle(), 5)
            results[slot] = (own, made, texts)
        except BaseException as error:  # reported on the main thread
            errors.append(error)

    workers = [threading.Thread(target=work, args=(slot,)) for slot in range(THREADS)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert errors == [] and sorted(results) == list(range(THREADS))

    for own, made, texts in results.values():
        log = own.get_cmds_str()
        assert len(log) == 1000 + MOVES and log.endswith("".join(texts))
        assert replay(4, log[:1000]) == made
        assert own.get_puzzle() == replay(4, log) and is_permutation(own.get_puzzle(), 4)

    # The shared log holds every thread's letters, each one whole, in some interleaving.
    log = shared.get_cmds_str()
    assert log.startswith(shared_log) and len(log) == 1000 + THREADS * MOVES
    assert sorted(log[1000:]) == sorted(t for _, _, texts in results.values() for t in texts)
    assert shared.get_puzzle() == replay(5, log)
    assert shared.get_mode() == 5

    boards = {str(made) for _, made, _ in results.values()}
    assert len(boards) == THREADS
