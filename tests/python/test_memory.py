"""What an object holds beyond its record."""

import gc
import platform

import pytest

from vexilo import PuzzleCore

ON_PYPY = platform.python_implementation() == "PyPy"

# The row lists kept for a board of 256 x 256: a reference or, on PyPy, an int per cell and a list
# per row.
KEPT_BOUND = 1 << 20
# What a measurement may see of the interpreter's own doings meanwhile.
NOISE = 64 << 10


def collect():
    # On PyPy what C code held is freed a layer per collection.
    for _ in range(4):
        gc.collect()


def held_after(call):
    """Bytes of Python objects made by `call()` that are still alive after it returns and every
    collection has run."""
    collect()
    if ON_PYPY:
        before = gc._get_stats().total_gc_memory
        call()
        collect()
        return gc._get_stats().total_gc_memory - before
    import tracemalloc

    tracemalloc.start()
    try:
        call()
        collect()
        return tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()


@pytest.fixture(scope="module")
def warm():
    """Everything the module makes once for the process: the shared ints, and on PyPy the
    functions that copy and fill lists, with their imports."""
    for size in (256, 257):
        PuzzleCore(size).get_puzzle()


@pytest.mark.usefixtures("warm")
@pytest.mark.parametrize(
    "size, bound", [(4, KEPT_BOUND), (100, KEPT_BOUND), (256, KEPT_BOUND), (257, 0), (1024, 0)]
)
def test_get_puzzle_keeps_lists_only_for_boards_up_to_256(size, bound):
    puzzle = PuzzleCore(size)
    held = held_after(lambda: [puzzle.get_puzzle() for _ in range(2)])
    assert held <= bound + NOISE
    # What is kept still shows the board as it is.
    puzzle.move_sequence("ULDR" * 4)
    board = puzzle.get_puzzle()
    assert sorted(cell for row in board for cell in row) == list(range(size * size))
