"""What an object holds beyond its record, and how soon PyPy's collector gives back what dead
objects held."""

from __future__ import annotations

import gc
import platform
import subprocess
import sys
import textwrap
from typing import Callable

import pytest

from vexilo import PuzzleCore

ON_PYPY = platform.python_implementation() == "PyPy"

# The row lists kept for a board of 256 x 256: a reference or, on PyPy, an int per cell and a list
# per row.
KEPT_BOUND = 1 << 20
# What a measurement may see of the interpreter's own doings meanwhile.
NOISE = 64 << 10


def collect() -> None:
    # On PyPy what C code held is freed a layer per collection.
    for _ in range(4):
        gc.collect()


def held_after(call: Callable[[], object]) -> int:
    """Bytes of Python objects made by `call()` that are still alive after it returns and every
    collection has run."""
    collect()
    if ON_PYPY:
        # PyPy's own statistics, which typeshed does not know.
        before: int = gc._get_stats().total_gc_memory  # type: ignore[attr-defined]
        call()
        collect()
        after: int = gc._get_stats().total_gc_memory  # type: ignore[attr-defined]
        return after - before
    import tracemalloc

    tracemalloc.start()
    try:
        call()
        collect()
        return tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()


@pytest.fixture(scope="module")
def warm() -> None:
    """Everything the module makes once for the process: the shared ints, and on PyPy the
    functions that copy and fill lists, with their imports."""
    for size in (256, 257):
        PuzzleCore(size).get_puzzle()


@pytest.mark.usefixtures("warm")
@pytest.mark.parametrize(
    "size, bound", [(4, KEPT_BOUND), (100, KEPT_BOUND), (256, KEPT_BOUND), (257, 0), (1024, 0)]
)
def test_get_puzzle_keeps_lists_only_for_boards_up_to_256(size: int, bound: int) -> None:
    puzzle = PuzzleCore(size)
    held = held_after(lambda: [puzzle.get_puzzle() for _ in range(2)])
    assert held <= bound + NOISE
    # What is kept still shows the board as it is.
    puzzle.move_sequence("ULDR" * 4)
    board = puzzle.get_puzzle()
    assert sorted(cell for row in board for cell in row) == list(range(size * size))


# A loop that makes and drops objects which each hold `BLOCK` bytes in blocks of their own, and
# the same loop with a bytearray of that size in their place, which the collector sees.
CHURN = textwrap.dedent(
    """
    import sys
    from vexilo import PuzzleCore

    BLOCK = 1 << 20
    TEXT = "x" * BLOCK
    CASES = {
        "grids": (lambda: PuzzleCore(362), 300),
        "log": (lambda: PuzzleCore(2).move_sequence(TEXT), 300),
    }
    make, count = CASES[sys.argv[1]]
    if sys.argv[2] == "plain":
        FILLED = TEXT.encode()
        make = lambda: bytearray(FILLED)

    def churn():
        for _ in range(count):
            make()

    def peak():
        # The high-water mark of this process's own memory: getrusage's would start from the
        # parent's at the fork.
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024

    start = peak()
    churn()
    print(peak() - start)
    """
)


def peak_growths(case: str) -> list[int]:
    """The growth of the peak resident set over the loop, with vexilo and with plain bytes; the
    two run side by side."""
    children = [
        subprocess.Popen(
            [sys.executable, "-c", CHURN, case, engine],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for engine in ("vexilo", "plain")
    ]
    growths: list[int] = []
    for child in children:
        output, errors = child.communicate(timeout=120)
        assert child.returncode == 0, errors
        growths.append(int(output))
    return growths


@pytest.mark.own_process
@pytest.mark.skipif(
    not ON_PYPY, reason="PyPy only: CPython frees each puzzle at once, at its last reference"
)
@pytest.mark.parametrize("case", ["grids", "log"])
def test_pypy_collects_objects_as_soon_as_the_memory_they_hold_is_seen(case: str) -> None:
    vexilo_growth, plain_growth = peak_growths(case)
    assert vexilo_growth <= 1.3 * plain_growth + (16 << 20), (vexilo_growth, plain_growth)
