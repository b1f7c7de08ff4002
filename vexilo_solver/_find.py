"""Solutions as strings of engine letters (moves of the blank), ready for move_sequence.

Boards up to 4x4 get a shortest solution from the native solver: IDA* over additive pattern
databases on 4x4 (built on first need and kept in the user's cache folder), over the manhattan
distance plus linear conflicts on smaller boards. 5x5 boards get a near-shortest solution within
about a second, from weighted rounds over 5x5 databases that lower the weight while time is left,
or the proven shortest on request. Larger boards get a shortest solution when a search of
bounded size finds one, which it does only near the goal. Otherwise, from 6x6 to REDUCE_UP_TO,
beams over the 6x6 databases find a near-shortest one within about a second, once those tables
are at hand (loaded, or kept in the cache folder): on 6x6 directly, above by placing the top row
and the left column together until a 6x6 square is left. Until then, the reduction places the
outer lines by short searches until a 5x5 square is left, which the near-shortest search ends.
Other boards get the plain constructive solution, which always finishes, in time that grows
with its length.
"""

from typing import Callable, NamedTuple, Optional, Sequence

from . import _arguments, _cores, _solver
from ._board import Board
from ._constructive import REDUCE_UP_TO, construct, reduce, without_returns
from ._solver import SolverFault as SolverFault
from ._stop import Cancelled, Stop, flag_of, unless_stopped
from ._tables import (
    BEAMED_FROM,
    EXACT_UP_TO,
    FINISH,
    OPTIMAL_UP_TO,
    REDUCED_FROM,
    Progress,
    beam_tables,
    used,
)

# How long the near-shortest search takes by default, in seconds.
NEAR_SHORTEST_SECONDS = 1.0
# States a search on a board above EXACT_UP_TO may take before the constructive answer is given
# instead: a few milliseconds.
BOUNDED_SEARCH = 200_000
# The largest side the bounded search takes.
SEARCHED_UP_TO = 255
# The time the near-shortest search takes by default for the square that a reduction leaves, in
# seconds: ending on a 5x5 square made scrambled 6x6 and 8x8 answers some 20 moves shorter than
# ending on the shortest solution of a 4x4 one.
FINISH_SECONDS = 0.5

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


def solve(rows: Sequence[Sequence[int]], optimal: bool = True) -> str:
    """Moves of the blank that take `rows` to the solved layout ("" if it is solved already):
    a shortest solution up to 4x4, or any solution, found faster, with `optimal` false.

    Raises ValueError for a malformed board (cells are ints) or one that no moves can solve.
    """
    return find(rows, optimal).moves


def solve_constructive(rows: Sequence[Sequence[int]], stop: Optional[Stop] = None) -> str:
    """Moves of the blank that take `rows` to the solved layout, put together piece by piece:
    found fast for a board of any side, but longer than the shortest. Setting `stop` from
    another thread makes it raise Cancelled; see solve() for the errors."""
    return find(rows, False, stop).moves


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

    `optimal` false gives the constructive solution. Otherwise boards up to 4x4 get the proven
    shortest; 5x5 a near-shortest one found within `seconds` (None: about a second), "shortest"
    when the search proved it; larger boards the shortest when a small search finds it, and
    otherwise, up to REDUCE_UP_TO, the beams' answer within about `seconds` once the 6x6 tables
    are at hand, or else a reduction whose last search takes about `seconds`. `exact`
    asks for the proven shortest, up to 5x5 (a 5x5 board may take minutes, and builds the
    strongest 5x5 tables first if need be). A time in `seconds` is more than 0 and at most a
    billion (some 31 years). `threads` is the number of cores the solver may use (None: every
    one the process may run on, shared with the other calls that run at the same time: each has
    a core of its own, and takes those that are free as helpers; more than those are taken as
    those). Setting `stop` from another thread makes it raise Cancelled. `progress` is told, in
    words, how the building of tables and the proof of a shortest solution go; `notice` why the
    tables could not be kept on disk, if they could not (by default standard error is). An answer
    that does not solve the board raises SolverFault, as does a condition the native solver
    cannot continue from.

    Every argument is checked before any work: TypeError names one of the wrong kind, and
    ValueError one out of range, a malformed board or one that no moves can solve.
    """
    optimal = _arguments.flag("optimal", optimal)
    stop = _arguments.stop_of(stop)
    progress = _arguments.callback("progress", progress)
    notice = _arguments.callback("notice", notice)
    exact = _arguments.flag("exact", exact)
    time = None if seconds is None else _arguments.seconds(seconds)
    cores = _arguments.threads(threads)
    board = checked(rows, exact)
    if board.is_solved():
        return Solution("", True, SHORTEST, 0)
    return replayed(board, _answer(board, optimal, stop, progress, notice, exact, time, cores))


def checked(rows: Sequence[Sequence[int]], exact: bool) -> Board:
    """`rows` as a Board, once it is a board that find() takes (`exact` as find() takes it);
    ValueError says why it is not."""
    board = Board(rows)
    if not board.is_solvable():
        raise ValueError("no sequence of moves solves this board")
    if exact and board.n > EXACT_UP_TO:
        side = f"{EXACT_UP_TO}x{EXACT_UP_TO}"
        raise ValueError(f"the proven shortest is found for boards up to {side}")
    return board


def replayed(board: Board, solution: Solution) -> Solution:
    """`solution`, once played on a copy of `board`; SolverFault if it does not solve it. Wrong
    tables make wrong answers: every answer is played before it is given."""
    if not _solver.solves(tiles=board.packed(), side=board.n, moves=solution.moves):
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
    cores: int,
) -> Solution:
    """find's answer for an unsolved board that moves can solve, its arguments checked, not yet
    replayed."""
    flag = flag_of(stop)
    n = board.n
    if exact or (optimal and n <= OPTIMAL_UP_TO):
        tables = used(n, True, stop, progress, notice)
        moves, _, _, _ = _solver.solve(
            tiles=board.tiles,
            side=n,
            tables=tables,
            budget=0,
            stop=flag,
            threads=cores,
            progress=_proof_reporter(progress),
            cores=_shared(cores),
        )
        if moves is not None:
            return Solution(moves, True, SHORTEST, len(moves))
        raise Cancelled()
    if optimal and n == 5:
        time = NEAR_SHORTEST_SECONDS if seconds is None else seconds
        return _near_shortest(board, stop, progress, notice, time, cores)
    if optimal and n <= SEARCHED_UP_TO:
        moves, _, _, _ = _solver.solve(
            tiles=board.tiles, side=n, tables=None, budget=BOUNDED_SEARCH, stop=flag, threads=1
        )
        if moves is not None:
            return Solution(moves, True, SHORTEST, len(moves))
        unless_stopped(stop, "")
    if optimal and BEAMED_FROM <= n <= REDUCE_UP_TO:
        tables = beam_tables(n)
        if tables is not None:
            time = NEAR_SHORTEST_SECONDS if seconds is None else seconds
            beamed = _solver.beam(
                tiles=board.tiles, side=n, tables=tables, stop=flag, threads=cores, seconds=time
            )
            moves, bound = unless_stopped(stop, beamed)
            if moves is not None:
                if len(moves) == bound:
                    return Solution(moves, True, SHORTEST, bound)
                return Solution(moves, False, NEAR_SHORTEST, bound)
    if optimal and REDUCED_FROM <= n <= REDUCE_UP_TO:
        moves, rest = unless_stopped(stop, reduce(board, FINISH, flag))
        if not rest.is_solved():
            time = FINISH_SECONDS if seconds is None else seconds
            moves += _near_shortest(rest, stop, progress, notice, time, cores).moves
        return Solution(without_returns(moves), False, CONSTRUCTIVE, board.manhattan())
    moves = unless_stopped(stop, construct(board, flag))
    return Solution(moves, False, CONSTRUCTIVE, board.manhattan())


def _near_shortest(
    board: Board,
    stop: Optional[Stop],
    progress: Optional[Progress],
    notice: Optional[Progress],
    seconds: float,
    cores: int,
) -> Solution:
    """The shortest solution of an unsolved 5x5 `board` that the search finds within `seconds`,
    or the constructive one if the search finds none shorter."""
    flag = flag_of(stop)
    constructive = unless_stopped(stop, construct(board, flag))
    tables = used(5, False, stop, progress, notice)
    # As long as the constructive answer will do, so that the search may prove it shortest.
    limit = len(constructive) + 1
    moves, _, shortest, bound = _solver.solve(
        tiles=board.tiles,
        side=5,
        tables=tables,
        budget=0,
        stop=flag,
        threads=cores,
        seconds=seconds,
        shorter_than=limit,
        cores=_shared(cores),
    )
    if moves is not None:
        return Solution(moves, shortest, SHORTEST if shortest else NEAR_SHORTEST, bound)
    unless_stopped(stop, constructive)
    return Solution(constructive, False, CONSTRUCTIVE, max(bound, board.manhattan()))


def _shared(threads: int) -> Optional[object]:
    """The process's shared cores for a search on every core (`threads` 0), or none: the search
    then has `threads` of its own."""
    return _cores.shared() if threads == 0 else None


def _proof_reporter(progress: Optional[Progress]) -> Optional[Callable[[int, int], None]]:
    """What the native search tells of a proof, in words for `progress`."""
    if progress is None:
        return None

    def report(bound: int, states: int) -> None:
        counted = f"{states:,}".replace(",", " ")
        progress(f"proving the shortest: at least {bound} moves, {counted} states searched")

    return report
