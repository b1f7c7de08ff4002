"""Solutions put together piece by piece, for any solvable board, by the native solver
(vexilo_solver._solver): not the shortest, but they always finish.

construct places the top rows one tile at a time, then the last two rows column by
column, then the last 2x2 square, in time that grows with the solution's length (a board scrambled
by PuzzleCore(1000) takes milliseconds). reduce places the top row and the left column in turn,
a few tiles at a time by short searches, until a small square is left for a search that finds
its shortest solution: far shorter, for sides up to REDUCE_UP_TO.
"""

from typing import List, Optional, Tuple

from . import _solver
from ._board import OPPOSITE, Board

# The largest side that reduce takes.
REDUCE_UP_TO = _solver.REDUCE_UP_TO


def without_returns(moves: str) -> str:
    """`moves` without the moves that the next one takes back, such as "UD"; they end the same."""
    kept: List[str] = []
    for letter in moves:
        if kept and kept[-1] == OPPOSITE[letter]:
            kept.pop()
        else:
            kept.append(letter)
    return "".join(kept)


def construct(board: Board, stop: Optional[object] = None) -> Optional[str]:
    """A solution of a solvable board, without moves that the next one takes back; None once
    the native stop flag `stop` is set."""
    return _solver.construct(tiles=board.packed(), side=board.n, stop=stop)


def reduce(board: Board, until: int, stop: Optional[object] = None) -> Optional[Tuple[str, Board]]:
    """Moves that bring every tile of a solvable board of side up to REDUCE_UP_TO home but those
    of its bottom-right square of side `until`, and that square after them as a board of its
    own, its moves the same letters; None once the native stop flag `stop` is set."""
    reduced = _solver.reduce(tiles=board.packed(), side=board.n, until=until, stop=stop)
    if reduced is None:
        return None
    moves, rest = reduced
    return moves, Board([rest[r * until : (r + 1) * until] for r in range(until)])
