"""find and solve: shortest solutions against breadth-first searches, every solution played to
the goal, near-shortest ones within their bounds, the boards refused, and stopping a search."""

from __future__ import annotations

import random
import threading
import time
from pathlib import Path
from typing import Any, Iterator, Optional

import pytest
from _pytest.mark import ParameterSet

import vexilo
from support.model import OPPOSITE, solves
from support.processes import run_python, under_address_limit
from support.walks import distance_to_goal, distances_from_goal, mixed, random_walk, rows_of
from vexilo_solver import (
    Board,
    Cancelled,
    Stop,
    _constructive,
    _find,
    _solver,
    _tables,
    find,
    solve,
    tables_for,
)
from vexilo_solver._constructive import construct

# A move and the one that takes it back.
BACK_AND_FORTH = [letter + back for letter, back in OPPOSITE.items()]

# Boards on which the last two cells of a row or a column need the close search, because the
# second tile ends up shut in behind the first.
SHUT_IN = [
    [[4, 0, 8], [7, 5, 3], [2, 1, 6]],
    [[8, 13, 2, 4], [5, 7, 14, 11], [9, 0, 12, 1], [6, 3, 15, 10]],
    [[3, 12, 7, 11], [10, 0, 9, 15], [1, 2, 6, 4], [13, 8, 14, 5]],
    [
        [12, 15, 4, 1, 22],
        [9, 16, 2, 5, 10],
        [13, 24, 14, 18, 19],
        [7, 8, 17, 11, 20],
        [21, 6, 23, 0, 3],
    ],
]
# The two 3x3 layouts that need the most moves, 31.
HARDEST_3X3 = [(8, 6, 7, 2, 5, 4, 3, 0, 1), (6, 4, 7, 8, 5, 0, 3, 2, 1)]


def scrambled_4x4(count: int) -> Iterator[vexilo.PuzzleCore]:
    """Boards scrambled by PuzzleCore(4) whose shortest solution the search finds within a million
    states, as most are, so that the suite's time stays bounded (the bench times all kinds)."""
    tables = tables_for(4)
    while count:
        puzzle = vexilo.PuzzleCore(4)
        tiles = [cell for row in puzzle.get_puzzle() for cell in row]
        if _solver.solve(tiles, 4, tables, 1_000_000, None)[0] is not None:
            count -= 1
            yield puzzle


def scrambled(size: int, count: int) -> Iterator[vexilo.PuzzleCore]:
    if size == 4:
        yield from scrambled_4x4(count)
    else:
        for _ in range(count):
            yield vexilo.PuzzleCore(size)


@pytest.mark.parametrize(
    "size, optimal, count",
    [(2, True, 40), (3, True, 40), (4, True, 3), (5, True, 2), (8, True, 3)]
    + [(size, False, 20) for size in range(2, 9)],
)
def test_solutions_of_scrambled_boards_make_move_sequence_true(
    size: int, optimal: bool, count: int
) -> None:
    for puzzle in scrambled(size, count):
        rows = puzzle.get_puzzle()
        solution = find(rows, optimal, seconds=0.3)
        if Board(rows).is_solved():
            assert solution == ("", True, "shortest", 0)
            continue
        assert set(solution.moves) <= set("UDLR")
        assert puzzle.move_sequence(solution.moves) is True
        # A scrambled board above 5x5 is too far from its goal for the bounded search.
        if optimal and size <= 4:
            assert solution.kind == "shortest"
        elif optimal and size == 5:
            # Under valgrind the search may find nothing in its time: the constructive answer,
            # then.
            searched = solution.kind in ("shortest", "near-shortest")
            assert searched or solution.moves == construct(Board(rows))
        else:
            assert solution.kind == "constructive"
        assert solution.shortest is (solution.kind == "shortest")
        assert 0 < solution.bound <= len(solution.moves)
        assert (solution.bound == len(solution.moves)) or not solution.shortest
        if solution.kind == "constructive":
            assert not any(pair in solution.moves for pair in BACK_AND_FORTH), solution.moves


@pytest.mark.parametrize("rows", SHUT_IN, ids=lambda rows: f"{len(rows)}x{len(rows)}")
def test_pairs_shut_in_behind_their_partner_are_sorted_out(rows: list[list[int]]) -> None:
    constructed = construct(Board(rows))
    assert constructed is not None and solves(rows, constructed)
    assert solves(rows, solve(rows, optimal=False))


def test_every_2x2_and_sampled_3x3_boards_get_their_breadth_first_distance() -> None:
    """The manhattan search, and on 3x3 the pattern search that the solver uses there, against
    one breadth-first search over every position."""
    for tiles, distance in distances_from_goal(2).items():
        rows = rows_of(tiles, 2)
        solution = find(rows)
        assert solution.shortest and len(solution.moves) == distance
        assert solves(rows, solution.moves)

    distances = distances_from_goal(3)
    assert len(distances) == 181_440 and max(distances.values()) == 31
    sample = random.Random(3).sample(sorted(distances), 2000) + HARDEST_3X3
    for tiles in sample:
        rows = rows_of(tiles, 3)
        moves = solve(rows)
        assert len(moves) == distances[tiles], rows
        assert solves(rows, moves), rows
        by_lines, *_ = _solver.solve(list(tiles), 3, None, 0, None)
        assert by_lines is not None and len(by_lines) == distances[tiles], rows
        assert solves(rows, by_lines), rows


def test_4x4_boards_a_known_distance_away_get_a_solution_that_long() -> None:
    draw = random.Random(4)
    for length in (10, 14, 18, 22, 26, 30, 30):
        tiles = random_walk(4, length, draw)
        rows = rows_of(tiles, 4)
        solution = find(rows)
        assert len(solution.moves) == distance_to_goal(tiles, 4), rows
        assert solution.shortest and solves(rows, solution.moves)


def test_boards_above_4x4_near_the_goal_get_a_shortest_solution() -> None:
    draw = random.Random(5)
    for size in (5, 7):
        tiles = random_walk(size, 14, draw)
        rows = rows_of(tiles, size)
        solution = find(rows)
        assert solution.shortest and solves(rows, solution.moves)
        assert len(solution.moves) == distance_to_goal(tiles, size)


@pytest.mark.parametrize(
    "moves, kept",
    [("", ""), ("UD", ""), ("LURDDR", "LURDDR"), ("ULRD", ""), ("UUDL", "UL"), ("RLLR", "")],
)
def test_back_and_forth_pairs_are_removed(moves: str, kept: str) -> None:
    assert _constructive.without_returns(moves) == kept


def test_a_search_lets_other_threads_run_and_stops_when_told() -> None:
    # No search of a scrambled 6x6 board ends within its budget; the budget only ends one that
    # kept the interpreter lock, rather than let it hang the test.
    tiles = [cell for row in vexilo.PuzzleCore(6).get_puzzle() for cell in row]
    stop = Stop()
    results = []
    worker = threading.Thread(
        target=lambda: results.append(_solver.solve(tiles, 6, None, 200_000_000, stop.flag))
    )
    worker.start()
    ticks = 0
    started = time.monotonic()
    while worker.is_alive() and time.monotonic() - started < 0.3:
        ticks += 1
    running = worker.is_alive()
    stop.set()
    worker.join(timeout=10)
    assert running and ticks > 1000, "the search kept the interpreter lock"
    assert not worker.is_alive()
    ((moves, nodes, _, _),) = results
    assert moves is None and 0 < nodes < 200_000_000


@pytest.mark.parametrize("size", [3, 4, 5])
def test_a_search_stopped_before_it_ends_raises_cancelled(size: int) -> None:
    rows = rows_of(random_walk(size, 30, random.Random(size)), size)
    stop = Stop()
    stop.set()
    with pytest.raises(Cancelled):
        find(rows, stop=stop)
    assert solves(rows, find(rows).moves)


# Boards of the bench's 100 and the states a search on one thread takes for each, with the 4x4
# tables: looking the databases up for the board's mirror image too cuts them to a third, and the
# order of the moves tried decides the last round. A change of the estimate or of the search that
# moves these counts by more than the margin is one to look at.
PINNED_4X4 = [
    ("11 3 12 8 0 7 9 4 2 14 15 5 10 6 1 13", 113_684),
    ("12 3 11 0 13 10 15 4 2 14 9 6 8 1 5 7", 201_368),
    ("1 4 7 6 0 5 2 14 12 3 9 10 13 8 15 11", 347_015),
]


def test_the_4x4_search_looks_at_as_many_states_as_it_did() -> None:
    tables = tables_for(4)
    for line, states in PINNED_4X4:
        tiles = [int(word) for word in line.split()]
        moves, looked, shortest, bound = _solver.solve(tiles, 4, tables, 0, None, 1)
        assert moves is not None and shortest and bound == len(moves)
        assert solves(rows_of(tiles, 4), moves)
        assert 0.8 * states <= looked <= 1.2 * states, line


def test_a_4x4_board_that_needs_more_states_than_a_bounded_search_gets_its_shortest() -> None:
    """Bounded searches are for larger boards: this board takes more states than they may."""
    tiles = [int(word) for word in PINNED_4X4[2][0].split()]
    assert PINNED_4X4[2][1] > _find.BOUNDED_SEARCH
    solution = find(rows_of(tiles, 4))
    assert solution == (solution.moves, True, "shortest", 45)
    assert solves(rows_of(tiles, 4), solution.moves)


def constructive_length(rows: list[list[int]]) -> int:
    constructed = construct(Board(rows))
    assert constructed is not None
    return len(_constructive.without_returns(constructed))


def test_5x5_answers_lie_between_their_bound_and_the_constructive_answer() -> None:
    """A few 5x5 boards far from their goal, each searched for a short while: the answer is never
    shorter than the bound it states, never longer than the constructive one, and done in about
    the time given."""
    for seed in (1, 2, 3):
        rows = rows_of(random_walk(5, 400, random.Random(seed)), 5)
        find(rows, seconds=0.05)  # the tables, outside the time taken
        started = time.monotonic()
        solution = find(rows, seconds=0.3, threads=2)
        took = time.monotonic() - started
        assert solves(rows, solution.moves)
        assert Board(rows).manhattan() <= solution.bound <= len(solution.moves)
        assert len(solution.moves) <= constructive_length(rows)
        assert solution.kind in ("near-shortest", "shortest", "constructive")
        assert solution.shortest is (solution.kind == "shortest")
        assert took < 1.3


@pytest.mark.parametrize("exact", [False, True])
def test_a_5x5_search_stops_soon_when_told_and_says_how_the_proof_goes(
    monkeypatch: pytest.MonkeyPatch, exact: bool
) -> None:
    # The proven shortest on 5x5 takes the strongest tables; the quick ones stand in for them.
    monkeypatch.setitem(_tables.PARTITIONS, 5, _tables.QUICK_5X5)
    rows = rows_of(random_walk(5, 1000, random.Random(7)), 5)
    find(rows, seconds=0.05)
    stop = Stop()
    told: list[str] = []
    outcome: list[str] = []

    def search() -> None:
        with pytest.raises(Cancelled):
            find(rows, stop=stop, progress=told.append, exact=exact, seconds=60)
        outcome.append("cancelled")

    worker = threading.Thread(target=search)
    worker.start()
    # Stopped once the proof has told how it goes, which a slow build (valgrind's) takes longer
    # to reach; the search against the clock, after a while.
    waited = time.monotonic() + 0.8
    while time.monotonic() < waited or (exact and not told and time.monotonic() < waited + 60):
        time.sleep(0.01)
    stopped = time.monotonic()
    stop.set()
    worker.join(10)
    assert not worker.is_alive() and outcome == ["cancelled"]
    assert time.monotonic() - stopped < 0.5
    # A search that takes a while tells how far its proof has got; against the clock it has none.
    if exact:
        assert told and all(text.startswith("proving the shortest: at least ") for text in told)
    else:
        assert told == []


def test_the_proven_shortest_on_5x5_is_one(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setitem(_tables.PARTITIONS, 5, _tables.QUICK_5X5)
    tiles = random_walk(5, 30, random.Random(11))
    rows = rows_of(tiles, 5)
    solution = find(rows, exact=True)
    assert solution.shortest and solution.kind == "shortest"
    assert len(solution.moves) == solution.bound == distance_to_goal(tiles, 5)
    assert solves(rows, solution.moves)
    with pytest.raises(ValueError, match="boards up to 5x5"):
        find(rows_of(random_walk(6, 10, random.Random(1)), 6), exact=True)


@pytest.mark.parametrize("seconds", [0.002, 0.02, 3.0])
def test_a_5x5_answer_claims_no_more_than_the_exact_search_proves(
    monkeypatch: pytest.MonkeyPatch, seconds: float
) -> None:
    """Its kind, shortest and bound against the proven length, on boards of random walks (44 to 68
    moves) whose proofs take the quick tables milliseconds: the shortest times end the search
    before its proof, as a rule, and the longest after."""
    monkeypatch.setitem(_tables.PARTITIONS, 5, _tables.QUICK_5X5)
    draw = random.Random(27)
    for steps in (150, 200, 300):
        rows = rows_of(random_walk(5, steps, draw), 5)
        length = len(find(rows, exact=True).moves)
        solution = find(rows, seconds=seconds, threads=2)
        assert solves(rows, solution.moves)
        assert solution.bound <= length <= len(solution.moves), (steps, solution)
        assert solution.shortest is (solution.kind == "shortest")
        if solution.shortest:
            assert len(solution.moves) == solution.bound == length, (steps, solution)


class Seconds(float):
    """A time that says it is within any range."""

    def __gt__(self, other: object) -> bool:
        return True

    def __lt__(self, other: object) -> bool:
        return True


def refused(
    name: str, value: object, error: type[Exception], message: str, shown: str = ""
) -> ParameterSet:
    return pytest.param({name: value}, error, message, id=f"{name}={shown or value!r}")


RANGE = "more than 0 and at most 1000000000"
# Each argument of find refused by its name, with the error its kind of fault raises.
REFUSED = [
    refused("seconds", 0, ValueError, f"seconds is {RANGE}, not 0"),
    refused("seconds", -1.5, ValueError, f"seconds is {RANGE}, not -1.5"),
    refused("seconds", float("inf"), ValueError, f"seconds is {RANGE}, not inf"),
    refused("seconds", float("nan"), ValueError, f"seconds is {RANGE}, not nan"),
    refused("seconds", 1e10, ValueError, f"seconds is {RANGE}, not 10000000000.0"),
    refused("seconds", 2e9, ValueError, f"seconds is {RANGE}, not 2000000000.0"),
    refused(
        "seconds", 10**400, ValueError, f"seconds is {RANGE}, not an int of 1329 bits", "10**400"
    ),
    refused("seconds", Seconds(-1), ValueError, f"seconds is {RANGE}, not -1.0", "lying float"),
    refused("seconds", "1", TypeError, "seconds is an int or a float, not str"),
    refused("seconds", True, TypeError, "seconds is an int or a float, not bool"),
    refused("threads", 0, ValueError, "threads is a number of cores from 1 up, not 0"),
    refused("threads", True, TypeError, "threads is a whole number of cores, not True"),
    refused("threads", 2.0, TypeError, "threads is a whole number of cores, not 2.0"),
    refused("optimal", 0.5, TypeError, "optimal is True or False, not 0.5"),
    refused("exact", 1, TypeError, "exact is True or False, not 1"),
    refused(
        "stop",
        threading.Event(),
        TypeError,
        "stop is a vexilo_solver.Stop or None, not Event",
        "Event",
    ),
    refused("progress", 5, TypeError, "progress is a callable or None, not int"),
    refused("notice", "stderr", TypeError, "notice is a callable or None, not str"),
]


@pytest.mark.parametrize("options, error, message", REFUSED)
@pytest.mark.parametrize("side", [4, 5, 8])
def test_each_argument_is_refused_by_its_name_before_any_table_is_loaded(
    monkeypatch: pytest.MonkeyPatch,
    side: int,
    options: dict[str, object],
    error: type[Exception],
    message: str,
) -> None:
    def loaded(*arguments: object) -> object:
        raise AssertionError("tables were loaded")

    monkeypatch.setattr(_tables, "_loaded_set", loaded)
    with pytest.raises(error) as refused:
        find(rows_of(random_walk(side, 40, random.Random(2)), side), **options)  # type: ignore[arg-type]
    assert str(refused.value) == message


def test_threads_beyond_the_cores_are_taken_as_the_cores(monkeypatch: pytest.MonkeyPatch) -> None:
    asked: list[object] = []
    searched = _solver.solve

    def solve(*arguments: Any, **keywords: Any) -> tuple[Optional[str], int, bool, int]:
        asked.append(keywords.get("threads", arguments[5:6]))
        return searched(*arguments, **keywords)

    monkeypatch.setattr(_solver, "solve", solve)
    cores = _solver.usable_cores()
    rows = rows_of(random_walk(4, 20, random.Random(8)), 4)
    for threads in (1, cores, cores + 1, 2000, 10**400):
        assert solves(rows, find(rows, threads=threads).moves)
    assert asked == [1, cores, cores, cores, cores]


@pytest.mark.parametrize("seconds", [1e-10, 5e-324])
@pytest.mark.parametrize("side", [5, 8])
def test_a_time_however_short_is_a_time_limit(side: int, seconds: float) -> None:
    """A time too short for a nanosecond still ends the search, which never takes it as none and
    sets out to prove the shortest: for these boards a proof takes minutes."""
    rows = mixed(side, random.Random(side))
    find(rows, seconds=0.05)  # the tables, outside the watch
    stop = Stop()
    watch = threading.Timer(60, stop.set)
    watch.start()
    try:
        solution = find(rows, stop=stop, seconds=seconds)
    finally:
        watch.cancel()
    assert solves(rows, solution.moves) and not solution.shortest


@under_address_limit
def test_a_process_short_of_address_space_builds_and_searches_on_fewer_threads(
    tmp_path: Path,
) -> None:
    """600 MB of address space leaves no room for a thread per core of this machine's 15, nor
    perhaps for more than one; the 4x4 tables are built afresh, then a board is searched."""
    rows = rows_of(random_walk(4, 200, random.Random(2)), 4)
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (600_000 * 1024, 600_000 * 1024))\n"
        "from vexilo_solver import find\n"
        f"print(find({rows!r}).moves)\n"
    )
    result = run_python(code, env={"XDG_CACHE_HOME": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    moves = result.stdout.strip()
    assert solves(rows, moves)
    assert len(moves) == len(find(rows).moves)


def test_exact_is_refused_above_5x5() -> None:
    with pytest.raises(ValueError, match="up to 5x5"):
        find(vexilo.PuzzleCore(6).get_puzzle(), exact=True)
