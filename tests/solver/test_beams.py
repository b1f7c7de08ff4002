"""find from 6x6 to 16x16: today's answer while the 6x6 tables are neither loaded nor kept, and
none built unasked; once they are at hand, the beams' answer within its time, above its bound,
stopped when told. Small groups stand in for the 6x6 set, so that nothing takes long."""

from __future__ import annotations

import random
import threading
import time
from pathlib import Path

import pytest

import vexilo
from support.model import Board as Rows
from support.model import solves
from support.processes import SLACK, run_python, under_address_limit
from vexilo_solver import (
    CONSTRUCTIVE,
    NEAR_SHORTEST,
    Board,
    Cancelled,
    Stop,
    _tables,
    find,
    full_tables_side,
    tables_for,
    tables_ready,
    tables_used,
)

# Groups of three tiles, row by row: they build in milliseconds.
STAND_IN = tuple(tuple(range(first, min(first + 3, 36))) for first in range(1, 36, 3))


@pytest.fixture
def cache(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> Path:
    """A cache folder of the test's own, the stand-in as the 6x6 set, none loaded yet."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    monkeypatch.setitem(_tables.PARTITIONS, 6, STAND_IN)
    monkeypatch.setattr(_tables, "_loaded", {})
    return tmp_path / "vexilo"


def mixed(size: int, seed: int) -> Rows:
    """A uniformly random board that moves can solve."""
    tiles = list(range(size * size))
    random.Random(seed).shuffle(tiles)
    rows = [tiles[r * size : (r + 1) * size] for r in range(size)]
    if not Board(rows).is_solvable():
        first, second = [(r, c) for r in range(2) for c in range(size) if rows[r][c]][:2]
        rows[first[0]][first[1]], rows[second[0]][second[1]] = (
            rows[second[0]][second[1]],
            rows[first[0]][first[1]],
        )
    return rows


def kept_6x6(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.glob("pattern-6x6-*")) if folder.exists() else []


def test_the_6x6_tables_serve_sides_6_to_16_and_the_5x5_ones_5x5() -> None:
    assert [full_tables_side(side) for side in (4, 5, 6, 7, 16, 17)] == [None, 5, 6, 6, 6, None]


@pytest.mark.parametrize("size", [6, 9])
def test_without_the_6x6_tables_the_answer_is_todays_and_nothing_is_built(
    cache: Path, size: int
) -> None:
    rows = mixed(size, size)
    solution = find(rows, seconds=0.2)
    assert solution.kind == CONSTRUCTIVE
    assert solves(rows, solution.moves)
    assert Board(rows).manhattan() == solution.bound
    assert not tables_ready(6) and kept_6x6(cache) == []


@pytest.mark.parametrize("size", [6, 7, 12])
def test_with_the_6x6_tables_at_hand_the_beams_answer_in_time_above_its_bound(
    cache: Path, size: int
) -> None:
    tables_for(6)
    assert tables_ready(6) and len(kept_6x6(cache)) == len(STAND_IN)
    assert tables_used(size, False) is tables_for(6)
    for rows in (vexilo.PuzzleCore(size).get_puzzle(), mixed(size, 2 * size)):
        started = time.monotonic()
        solution = find(rows, seconds=0.3, threads=2)
        took = time.monotonic() - started
        assert solution.kind == NEAR_SHORTEST and not solution.shortest
        assert solves(rows, solution.moves)
        # The bound is the larger of the tables' estimate and the distance with linear
        # conflicts: never above the answer.
        assert Board(rows).manhattan() <= solution.bound < len(solution.moves)
        assert took < 0.3 + SLACK


def test_with_the_6x6_tables_at_hand_16x16_is_beamed_and_17x17_constructed(cache: Path) -> None:
    tables_for(6)
    rows = mixed(16, 16)
    solution = find(rows, seconds=0.3)
    assert solution.kind == NEAR_SHORTEST and solves(rows, solution.moves)
    rows = vexilo.PuzzleCore(17).get_puzzle()
    solution = find(rows, seconds=0.3)
    assert solution.kind == CONSTRUCTIVE and solves(rows, solution.moves)


# Near the goal the bounded search gives the proven shortest before any beam.
def test_a_board_near_the_goal_gets_its_shortest_with_the_6x6_tables_at_hand(cache: Path) -> None:
    tables_for(6)
    rows = [list(range(r * 8 + 1, r * 8 + 9)) for r in range(8)]
    rows[6][7], rows[7][7] = 0, 56
    solution = find(rows)
    assert solution.shortest and solution.moves == "D"


@pytest.mark.parametrize("size", [6, 16])
def test_a_beam_stops_soon_when_told(cache: Path, size: int) -> None:
    tables_for(6)
    rows = mixed(size, 3 * size)
    stop = Stop()
    outcome: list[str] = []

    def search() -> None:
        with pytest.raises(Cancelled):
            find(rows, stop=stop, seconds=60)
        outcome.append("cancelled")

    worker = threading.Thread(target=search)
    worker.start()
    time.sleep(0.5)
    stopped = time.monotonic()
    stop.set()
    worker.join(10)
    assert not worker.is_alive() and outcome == ["cancelled"]
    assert time.monotonic() - stopped < 0.5


# The command loads a board's tables before it times the search: asked for the proven shortest
# of a board above 5x5, which find() refuses, it must not build the 6x6 ones.
def test_the_proven_shortest_asked_above_5x5_loads_no_tables(cache: Path) -> None:
    assert tables_used(6, True) is None
    assert kept_6x6(cache) == []


@under_address_limit
def test_a_process_short_of_address_space_beams_on_fewer_threads(tmp_path: Path) -> None:
    """600 MB of address space leaves no room for a thread per core of this machine's 15: the
    beams go on with the helpers that could start, and hold no more than the room left."""
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (600_000 * 1024, 600_000 * 1024))\n"
        "import vexilo_solver._tables as tables\n"
        f"tables.PARTITIONS[6] = {STAND_IN!r}\n"
        "from vexilo_solver import find, tables_for\n"
        "tables_for(6)\n"
        f"print(find({mixed(8, 5)!r}, seconds=0.3, threads=15).kind)\n"
    )
    result = run_python(code, env={"XDG_CACHE_HOME": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"{NEAR_SHORTEST}\n"
