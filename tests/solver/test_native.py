"""The native solver, vexilo_solver._solver, as Python code can call it: what it refuses,
in which words, and what hostile arguments cannot do to it."""

from __future__ import annotations

import os
import pickle
import platform
import threading
from array import array
from pathlib import Path
from typing import Callable, Optional, Sequence

import pytest
from _pytest.mark import ParameterSet

import vexilo_solver
from support.processes import run_python
from support.standins import internal_fault_class
from vexilo_solver import _solver
from vexilo_solver._tables import load_tables

PYPY = platform.python_implementation() == "PyPy"
NEGATIVE = (
    "cannot convert negative integer to unsigned int"
    if PYPY
    else "can't convert negative int to unsigned"
)
SOLVED_3X3 = [1, 2, 3, 4, 5, 6, 7, 8, 0]
GROUPS_3X3 = [[1, 2, 3, 4], [5, 6, 7, 8]]


def solve(
    tiles: Sequence[int] = SOLVED_3X3,
    side: int = 3,
    tables: Optional[object] = None,
    budget: int = 0,
    stop: Optional[object] = None,
) -> tuple[Optional[str], int, bool, int]:
    return _solver.solve(tiles, side, tables, budget, stop)


def load(
    folder: Optional[bytes] = None,
    side: int = 3,
    groups: Sequence[Sequence[int]] = GROUPS_3X3,
    threads: int = 1,
    stop: Optional[object] = None,
    progress: Optional[Callable[[int, int, int, int], None]] = None,
) -> Optional[tuple[object, int, bytes]]:
    return _solver.load(folder, side, groups, threads, stop, progress)


def loaded_tables() -> object:
    loaded = load()
    assert loaded is not None
    return loaded[0]


def six_tables() -> object:
    """Tables of 6x6 boards of a group of two tiles and single ones: built in moments."""
    loaded = load(side=6, groups=[[1, 2]])
    assert loaded is not None
    return loaded[0]


def packed(tiles: Sequence[int]) -> bytes:
    return array("i", tiles).tobytes()


def case(
    name: str, call: Callable[[], object], error: type[BaseException], message: str
) -> ParameterSet:
    return pytest.param(call, error, message, id=name)


CASES = [
    # Binding, in the module's own words.
    case(
        "solve-missing",
        lambda: _solver.solve(SOLVED_3X3, 3, None, 0),  # type: ignore[call-arg]
        TypeError,
        "_solver.solve() missing 1 required positional argument: 'stop'",
    ),
    case(
        "solve-multiple",
        lambda: _solver.solve(SOLVED_3X3, 3, None, 0, None, budget=1),  # type: ignore[misc]
        TypeError,
        "_solver.solve() got multiple values for argument 'budget'",
    ),
    case(
        "load-unexpected",
        lambda: _solver.load(None, 3, [], 1, None, None, seconds=1),  # type: ignore[call-arg]
        TypeError,
        "_solver.load() got an unexpected keyword argument 'seconds'",
    ),
    # A TypeError of a conversion names its parameter; any other error passes as it arose.
    case(
        "side-str",
        lambda: solve([1], "3"),  # type: ignore[arg-type]
        TypeError,
        "argument 'side': 'str' object cannot be interpreted as an integer",
    ),
    case(
        "tiles-not-a-sequence",
        lambda: solve(5),  # type: ignore[arg-type]
        TypeError,
        "argument 'tiles': expected a sequence of ints",
    ),
    case(
        "tiles-str-cell",
        lambda: solve([1, "a"]),  # type: ignore[list-item]
        TypeError,
        "argument 'tiles': expected an int, not 'str'",
    ),
    case("tiles-huge-cell", lambda: solve([1, 2**40]), ValueError, "no board holds 1099511627776"),
    case(
        "tables-int",
        lambda: solve(tables=5),
        TypeError,
        "argument 'tables': expected tables or None, not 'int'",
    ),
    case("budget-negative", lambda: solve(budget=-1), OverflowError, NEGATIVE),
    # No time is "no limit": that is None, which no arithmetic gives.
    case(
        "seconds-zero",
        lambda: _solver.solve(SOLVED_3X3, 3, None, 0, None, seconds=0),
        ValueError,
        "a time in seconds is more than 0 and at most 1000000000, not 0.0",
    ),
    case(
        "seconds-too-long",
        lambda: _solver.solve(SOLVED_3X3, 3, None, 0, None, seconds=2e9),
        ValueError,
        "a time in seconds is more than 0 and at most 1000000000, not 2000000000.0",
    ),
    case(
        "seconds-str",
        lambda: _solver.solve(SOLVED_3X3, 3, None, 0, None, seconds="1"),  # type: ignore[arg-type]
        TypeError,
        "argument 'seconds': must be real number, not str",
    ),
    case(
        "folder-int",
        lambda: load(folder=5),  # type: ignore[arg-type]
        TypeError,
        "argument 'folder': expected bytes, not 'int'",
    ),
    # Paths are os.fsencode's bytes: a str could not name every folder.
    case(
        "folder-str",
        lambda: load(folder="/tmp/cache"),  # type: ignore[arg-type]
        TypeError,
        "argument 'folder': expected bytes, not 'str'",
    ),
    case(
        "kept-folder-str",
        lambda: _solver.kept("/tmp/cache", 3, GROUPS_3X3),  # type: ignore[arg-type]
        TypeError,
        "argument 'folder': expected bytes, not 'str'",
    ),
    case(
        "read-folder-none",
        lambda: _solver.read(None, 3, GROUPS_3X3),  # type: ignore[arg-type]
        TypeError,
        "argument 'folder': expected bytes, not 'NoneType'",
    ),
    case(
        "groups-not-a-sequence",
        lambda: load(groups=5),  # type: ignore[arg-type]
        TypeError,
        "argument 'groups': expected a sequence of groups of tiles",
    ),
    case(
        "group-not-a-sequence",
        lambda: load(groups=[5]),  # type: ignore[list-item]
        TypeError,
        "argument 'groups': expected a sequence of ints",
    ),
    case(
        "progress-int",
        lambda: load(progress=5),  # type: ignore[arg-type]
        TypeError,
        "argument 'progress': expected a callable or None, not 'int'",
    ),
    # A bad stop flag is refused in the same words wherever it is given.
    case(
        "solve-stop-int",
        lambda: solve(stop=5),
        TypeError,
        "argument 'stop': expected a stop flag, not 'int'",
    ),
    case(
        "load-stop-int",
        lambda: load(stop=5),
        TypeError,
        "argument 'stop': expected a stop flag, not 'int'",
    ),
    case(
        "set-stop-int",
        lambda: _solver.set_stop(5),
        TypeError,
        "argument 'stop': expected a stop flag, not 'int'",
    ),
    case(
        "set-stop-none",
        lambda: _solver.set_stop(None),
        TypeError,
        "argument 'stop': expected a stop flag, not 'NoneType'",
    ),
    case(
        "stop-of-tables",
        lambda: solve(stop=loaded_tables()),
        TypeError,
        "argument 'stop': expected a stop flag, not 'PyCapsule'",
    ),
    # The solver's refusals are ValueError.
    case(
        "board-short",
        lambda: solve([1, 2, 3]),
        ValueError,
        "a board of side 3 holds 9 cells, not 3",
    ),
    case(
        "board-unsolvable",
        lambda: solve([1, 2, 3, 4, 5, 6, 8, 7, 0]),
        ValueError,
        "no sequence of moves solves this board",
    ),
    case(
        "groups-overlap",
        lambda: load(groups=[[1, 2], [2, 3]]),
        ValueError,
        "groups hold tiles 1 ... 8, each in one group at most",
    ),
    case(
        "groups-side",
        lambda: load(side=9, groups=[[1]]),
        ValueError,
        "pattern databases are for boards of side 2 to 6",
    ),
    case(
        "groups-of-six-on-6x6",
        lambda: load(side=6, groups=[[1, 2, 3, 4, 5, 6]]),
        ValueError,
        "a group of a 6x6 board holds 1 to 5 tiles",
    ),
    # The beams take boards of side 6 up, and the tables of 6x6 only.
    case(
        "beam-side",
        lambda: _solver.beam(SOLVED_3X3, 3, six_tables(), None),
        ValueError,
        "the beam takes boards of side 6 to 16",
    ),
    case(
        "beam-tables-of-3x3",
        lambda: _solver.beam(list(range(1, 36)) + [0], 6, loaded_tables(), None),
        ValueError,
        "the beam takes the tables of 6x6 boards, not of 3x3",
    ),
    case(
        "beam-tables-none",
        lambda: _solver.beam(list(range(1, 36)) + [0], 6, None, None),
        TypeError,
        "argument 'tables': expected tables, not 'NoneType'",
    ),
    case(
        "beam-board-unsolvable",
        lambda: _solver.beam([2, 1] + list(range(3, 36)) + [0], 6, six_tables(), None),
        ValueError,
        "no sequence of moves solves this board",
    ),
    case(
        "solves-board-short",
        lambda: _solver.solves(packed([1, 2, 0]), 2, ""),
        ValueError,
        "a board of side 2 holds 4 cells, not 3",
    ),
    case(
        "solves-moves-bytes",
        lambda: _solver.solves(packed(SOLVED_3X3), 3, b"R"),  # type: ignore[arg-type]
        TypeError,
        "argument 'moves': 'bytes' object cannot be converted to 'str'",
    ),
]


NEAR_3X3 = [1, 2, 3, 4, 5, 6, 7, 0, 8]
# Moves of the blank from NEAR_3X3, and whether they leave it solved: every move must move it,
# as move_tile would.
REPLAYS = [
    ("R", True),
    ("", False),
    ("RLR", True),
    ("RD", False),
    ("LRR", True),
    ("r", False),
    ("R\u00e9", False),
    ("UDR", True),
    ("DUR", False),
]


@pytest.mark.parametrize("moves, solved", REPLAYS)
def test_an_answer_is_played_as_the_engine_would_play_it(moves: str, solved: bool) -> None:
    assert _solver.solves(packed(NEAR_3X3), 3, moves) is solved


@pytest.mark.parametrize("moves", ["", "R", "LR", "ULDR"])
def test_no_moves_solve_a_board_that_cannot_be_solved(moves: str) -> None:
    # Two tiles swapped: the replay tells, with no check of its own.
    assert _solver.solves(packed([2, 1, 3, 4, 5, 6, 7, 8, 0]), 3, moves) is False


@pytest.mark.parametrize("call, error, message", CASES)
def test_refusals_name_what_they_refuse(
    call: Callable[[], object], error: type[BaseException], message: str
) -> None:
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error
    assert str(caught.value) == message


# Each group's __iter__ empties the caller's list and lets a collection run, so that the groups
# still to be read die then unless the module holds them; the garbage made after it takes their
# memory. The module reads the groups as they were when the call began.
EMPTIED_WHILE_READ = """
import gc
from vexilo_solver import _solver

class Emptying:
    def __init__(self, tiles):
        self.tiles = tiles

    def __iter__(self):
        groups.clear()
        gc.collect()
        garbage = [[n] * 4 for n in range(10_000)]
        return iter(self.tiles)

groups = [Emptying([1, 2]), OUTER_REST]
tables, built, unsaved = _solver.load(None, 3, groups, 1, None, None)
print(built, _solver.solve([0, 1, 2, 3, 4, 5, 6, 7, 8], 3, tables, 0, None)[0])
"""


@pytest.mark.own_process
@pytest.mark.parametrize(
    "rest",
    ["[3, 4], [5, 6, 7, 8]", "Emptying([3, 4]), Emptying([5, 6, 7, 8])", "(3, 4), iter([5, 6])"],
    ids=["lists", "emptying groups", "tuple and iterator"],
)
def test_groups_emptied_while_they_are_read_are_read_whole(rest: str) -> None:
    child = run_python(EMPTIED_WHILE_READ.replace("OUTER_REST", rest))
    assert child.returncode == 0, child.stderr
    built, moves = child.stdout.split()
    assert int(built) == 3
    assert moves == _solver.solve([0, 1, 2, 3, 4, 5, 6, 7, 8], 3, None, 0, None)[0]


# A daemon thread whose call runs while the interpreter shuts down, which the objects it frees
# make slow. CPython ends such a thread from inside the call that takes the interpreter lock back,
# by a forced unwind through the module's frames: in the hook that checks for signals, in Python
# code that the call runs, or on the way out.
SHUTDOWN_DURING_CALL = """
import gc
import threading
import time
from vexilo_solver import _solver

def work():
    CALL

gc.disable()
threading.Thread(target=work, daemon=True).start()
time.sleep(0.1)
garbage = [[] for _ in range(3_000_000)]
print("exiting")
"""
FAR_5X5 = list(range(24, 0, -1)) + [0]
GROUPS_4X4 = [[1, 2, 3, 5, 6, 7], [4, 8, 11, 12, 14, 15], [9, 10, 13]]


@pytest.mark.own_process
@pytest.mark.parametrize(
    "call",
    [
        f"_solver.solve({FAR_5X5}, 5, None, 0, None)",
        f"_solver.load(None, 4, {GROUPS_4X4}, 2, None, lambda *step: time.sleep(0.001))",
        "_solver.beam([254, 255] + list(range(253, 0, -1)) + [0], 16,"
        " _solver.load(None, 6, [[1, 2]], 1, None, None)[0], None, 2, 30)",
    ],
    ids=["search", "build with progress", "beams"],
)
def test_a_call_on_a_daemon_thread_lets_the_interpreter_shut_down(call: str) -> None:
    child = run_python(SHUTDOWN_DURING_CALL.replace("CALL", call))
    assert (child.returncode, child.stdout, child.stderr) == (0, "exiting\n", "")


@pytest.mark.parametrize("seconds", [1e-10, 5e-324])
def test_a_time_too_short_for_a_nanosecond_still_ends_the_search(seconds: float) -> None:
    # Without a time, the search sets out to prove the shortest: for this board, for good.
    stop = _solver.new_stop()
    fired: list[bool] = []

    def expire() -> None:
        fired.append(True)
        _solver.set_stop(stop)

    watch = threading.Timer(60, expire)
    watch.start()
    try:
        _, _, shortest, _ = _solver.solve(FAR_5X5, 5, None, 0, stop, seconds=seconds)
    finally:
        watch.cancel()
    assert not fired and not shortest


@pytest.mark.parametrize(
    "call",
    [
        lambda folder: load_tables(3, [[1, 2, 3, 4]], folder),
        lambda folder: _solver.kept(os.fsencode(folder), 3, GROUPS_3X3),
        lambda folder: _solver.read(os.fsencode(folder), 3, GROUPS_3X3),
    ],
    ids=["load", "kept", "read"],
)
def test_a_folder_that_holds_a_nul_is_refused_before_anything_is_made(
    tmp_path: Path, call: Callable[[str], object]
) -> None:
    with pytest.raises(ValueError) as caught:
        call(f"{tmp_path}/x\0/y")
    assert str(caught.value) == "embedded null byte"
    assert list(tmp_path.iterdir()) == []


def test_the_solvers_faults_have_a_class_and_a_name_of_their_own() -> None:
    """vexilo's fault class is no class of the solver's: an except clause for one never misses
    the other for sharing its name. The face raises the binding's class too."""
    engine = internal_fault_class()
    assert (engine.__module__, engine.__qualname__) == ("vexilo", "InternalFault")
    fault = _solver.SolverFault
    assert fault is vexilo_solver.SolverFault
    assert (fault.__module__, fault.__qualname__, fault.__bases__) == (
        "vexilo_solver",
        "SolverFault",
        (RuntimeError,),
    )
    assert type(pickle.loads(pickle.dumps(fault("wrong")))) is fault
