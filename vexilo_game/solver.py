"""Solutions as strings of engine letters (moves of the blank), ready for move_sequence.

Boards up to 4x4 get a shortest solution from the native solver, vexilo_game._solver: IDA* over
additive pattern databases on 4x4 (built on first need and kept in the user's cache folder), over
the manhattan distance plus linear conflicts on smaller boards. Larger boards get a shortest
solution when a search of bounded size finds one, which it does only near the goal. Otherwise,
from 6x6 to REDUCE_UP_TO, the reduction of vexilo_game.constructive places the outer lines by
short searches until a 4x4 square is left, whose shortest solution ends the answer; other boards
get the plain constructive solution, which always finishes, in time that grows with its length.
The command vexilo-solve is vexilo_game.solver_command.
"""

import os
import sys
import threading
from typing import Callable, Dict, NamedTuple, Optional, Sequence, Tuple, TypeVar

from . import _solver
from .board import Board
from .constructive import REDUCE_UP_TO, reduce, solve_constructive, without_returns

# The largest side whose every board gets a shortest solution.
OPTIMAL_UP_TO = 4
# The groups of tiles whose pattern databases guide the search, by side. On 4x4:
#
#    1  2  3 | 4
#    5  6  7 | 8
#    9 10 |11 12
#   13 |14 15
#
# Of the partitions into six, six and three tiles measured on a hundred dealt boards, this one
# needs the fewest states at the median and the 95th percentile. The 3x3 ones take milliseconds
# to build and are not kept; the manhattan search needs up to 54 000 states on 3x3, these 2 600.
PARTITIONS = {
    3: ((1, 2, 3, 4), (5, 6, 7, 8)),
    4: ((1, 2, 3, 5, 6, 7), (4, 8, 11, 12, 14, 15), (9, 10, 13)),
}
# States a search on a board above OPTIMAL_UP_TO may take before the constructive answer is given
# instead: a few milliseconds.
BOUNDED_SEARCH = 200_000
# The largest side the bounded search takes.
SEARCHED_UP_TO = 255
# The sides whose answer is reduced to a FINISH x FINISH square, and the states the search for
# that square's shortest solution may take (a few tenths of a second) before the square is reduced
# once more, to 3x3, whose shortest is found at once.
REDUCED_FROM = 6
FINISH = 4
FINISH_STATES = 3_000_000
# The states the 4x4 search takes a second at the least, on this project's slowest machines.
FINISH_STATES_A_SECOND = 5_000_000

Progress = Callable[[str], None]

# The kinds of solution: proven shortest, found by a search whose answers are at most a little
# longer than the shortest, or put together piece by piece.
SHORTEST = "shortest"
NEAR_SHORTEST = "near-shortest"
CONSTRUCTIVE = "constructive"


class Solution(NamedTuple):
    moves: str
    # Whether no shorter solution exists.
    shortest: bool
    # SHORTEST, NEAR_SHORTEST or CONSTRUCTIVE.
    kind: str
    # A length that no solution undercuts: len(moves) for a shortest one.
    bound: int


class Cancelled(Exception):
    """The solver was stopped before it finished."""


class SolverFault(RuntimeError):
    """The solver's answer does not solve the board: its tables, most likely, are wrong."""


class Stop:
    """Stops a search running on another thread, soon after set() is called."""

    def __init__(self) -> None:
        self.flag = _solver.new_stop()
        self.is_set = False

    def set(self) -> None:
        self.is_set = True
        _solver.set_stop(self.flag)


def solve(rows: Sequence[Sequence[int]], optimal: bool = True) -> str:
    """Moves of the blank that take `rows` to the solved layout ("" if it is solved already):
    a shortest solution up to 4x4, or any solution, found faster, with `optimal` false.

    Raises ValueError for a malformed board (cells are ints) or one that no moves can solve.
    """
    return find(rows, optimal).moves


def find(
    rows: Sequence[Sequence[int]],
    optimal: bool = True,
    stop: Optional[Stop] = None,
    progress: Optional[Progress] = None,
    notice: Optional[Progress] = None,
    *,
    exact: bool = False,
    seconds: Optional[float] = None,
    threads: Optional[int] = None,
) -> Solution:
    """A solution of `rows`, its kind and a bound on the shortest; see solve().

    `exact` asks for the proven shortest (boards up to 4x4). `seconds` is the time the search
    for a near-shortest solution may take (from 6x6 up, the search that ends a reduction);
    `threads` the cores the solver may use (None: every one the process may run on). Setting
    `stop` from another thread makes it raise Cancelled. `progress` is told, in words, how the
    building of the 4x4 databases goes; `notice` why they could not be kept on disk, if they
    could not (by default standard error is). An answer that does not solve the board raises
    SolverFault.
    """
    board = Board(rows)
    solution = _answer(board, optimal, stop, progress, notice, exact, seconds, threads)
    # Wrong tables make wrong answers: every answer is played before it is given.
    replay = board.copy()
    if not all(replay.move(letter) for letter in solution.moves) or not replay.is_solved():
        raise SolverFault(
            f"the solver's answer ({solution.kind}, {len(solution.moves)} moves) does not "
            "solve the board"
        )
    return solution


def _answer(
    board: Board,
    optimal: bool,
    stop: Optional[Stop],
    progress: Optional[Progress],
    notice: Optional[Progress],
    exact: bool,
    seconds: Optional[float],
    threads: Optional[int],
) -> Solution:
    """find's answer, not yet replayed."""
    if not board.is_solvable():
        raise ValueError("no sequence of moves solves this board")
    if exact and board.n > OPTIMAL_UP_TO:
        side = f"{OPTIMAL_UP_TO}x{OPTIMAL_UP_TO}"
        raise ValueError(f"the proven shortest is found for boards up to {side}")
    if board.is_solved():
        return Solution("", True, SHORTEST, 0)
    flag = None if stop is None else stop.flag
    if optimal and board.n <= SEARCHED_UP_TO:
        tables = tables_for(board.n, stop, progress, notice) if board.n in PARTITIONS else None
        budget = 0 if board.n <= OPTIMAL_UP_TO else BOUNDED_SEARCH
        moves, _ = _solver.solve(board.tiles, board.n, tables, budget, flag)
        if moves is not None:
            return Solution(moves, True, SHORTEST, len(moves))
        if stop is not None and stop.is_set:
            raise Cancelled()
    if optimal and REDUCED_FROM <= board.n <= REDUCE_UP_TO:
        moves, rest = _unless_stopped(stop, reduce(board, FINISH, flag))
        finish = _finish(rest, stop, progress, notice, seconds)
        return Solution(without_returns(moves + finish), False, CONSTRUCTIVE, board.manhattan())
    moves = _unless_stopped(stop, solve_constructive(board, flag))
    return Solution(moves, False, CONSTRUCTIVE, board.manhattan())


Result = TypeVar("Result")


def _unless_stopped(stop: Optional[Stop], result: Optional[Result]) -> Result:
    """The result of a native call, which answers None once `stop` is set: Cancelled then."""
    if result is None or (stop is not None and stop.is_set):
        raise Cancelled()
    return result


def _finish(
    rest: Board,
    stop: Optional[Stop],
    progress: Optional[Progress],
    notice: Optional[Progress],
    seconds: Optional[float],
) -> str:
    """The shortest solution of the square that a reduction leaves, if the search finds it
    within FINISH_STATES (fewer when `seconds` allows less time); otherwise the square reduced
    to 3x3 and that one's shortest."""
    flag = None if stop is None else stop.flag
    budget = FINISH_STATES
    if seconds is not None:
        budget = max(1, min(budget, int(seconds * FINISH_STATES_A_SECOND)))
    tables = tables_for(rest.n, stop, progress, notice)
    moves, _ = _solver.solve(rest.tiles, rest.n, tables, budget, flag)
    if moves is not None:
        return moves
    lines, last = _unless_stopped(stop, reduce(rest, 3, flag))
    moves, _ = _solver.solve(last.tiles, 3, tables_for(3), 0, flag)
    return lines + _unless_stopped(stop, moves)


# --- The databases --------------------------------------------------------------------------

_loaded: Dict[int, object] = {}
# Each side's tables are loaded under a lock of their own, so that a side's long build holds up
# no other side. The thread that holds one is named in _building meanwhile.
_table_locks = {side: threading.Lock() for side in PARTITIONS}
_building: Dict[int, int] = {}
# How often a thread that waits for another's build looks at its stop flag, in seconds.
WAIT_SLICE = 0.02


class Loaded(NamedTuple):
    tables: object
    # How many databases were built rather than read from the cache folder.
    built: int
    # Why one that was built could not be kept there, or "".
    unsaved: str


def cache_folder() -> Optional[str]:
    """$XDG_CACHE_HOME/vexilo, or ~/.cache/vexilo; None if there is no home to put it in."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vexilo") if os.path.isabs(base) else None


def load_tables(
    side: int,
    groups: Sequence[Sequence[int]],
    folder: Optional[str],
    stop: Optional[Stop] = None,
    progress: Optional[Progress] = None,
) -> Loaded:
    """The native tables of `groups` of tiles for boards of side `side`: each database is read
    from `folder`, or built and kept there (None: in memory only)."""

    def report(pattern: int, patterns: int, depth: int, states: int) -> None:
        if progress is not None:
            counted = f"{states:,}".replace(",", " ")
            progress(
                f"building the solver's tables, {pattern} of {patterns}: "
                f"{depth} moves out, {counted} states"
            )

    loaded = _solver.load(folder, side, groups, 0, None if stop is None else stop.flag, report)
    if loaded is None:
        raise Cancelled()
    return Loaded(*loaded)


def tables_for(
    side: int,
    stop: Optional[Stop] = None,
    progress: Optional[Progress] = None,
    notice: Optional[Progress] = None,
) -> object:
    """The tables of PARTITIONS[side], loaded once per process: read from the cache folder, or
    built (telling `progress` how it goes) and kept there. `notice` is told, once, why they
    could not be kept (by default standard error is).

    A thread that finds another building them waits, until `stop` is set. One that is building
    them itself, and asks for them from `progress`, gets RuntimeError: they are not made yet.
    """
    if side in _loaded:
        return _loaded[side]
    if side not in _table_locks:
        raise ValueError(f"the solver has no tables for {side}x{side} boards")
    if _building.get(side) == threading.get_ident():
        raise RuntimeError(
            f"the solver's tables for {side}x{side} boards are being built on this thread, "
            "which cannot use them before they are done"
        )
    lock = _table_locks[side]
    while not lock.acquire(timeout=WAIT_SLICE):
        if stop is not None and stop.is_set:
            raise Cancelled()
    said = ""
    try:
        if side not in _loaded:
            _building[side] = threading.get_ident()
            try:
                _loaded[side], said = _load(side, stop, progress)
            finally:
                del _building[side]
    finally:
        lock.release()
    if said:
        (notice or _to_standard_error)(said)
    return _loaded[side]


def _load(side: int, stop: Optional[Stop], progress: Optional[Progress]) -> Tuple[object, str]:
    """The tables of PARTITIONS[side] and what to say, once, if they could not be kept."""
    if side != 4:
        return load_tables(side, PARTITIONS[side], None, stop).tables, ""
    folder = cache_folder()
    tables, built, unsaved = load_tables(4, PARTITIONS[4], folder, stop, progress)
    if built and (folder is None or unsaved):
        reason = unsaved or "no home folder to keep them in"
        return tables, f"vexilo: {reason}; the solver's tables are kept in memory only"
    return tables, ""


def _to_standard_error(text: str) -> None:
    print(text, file=sys.stderr)
