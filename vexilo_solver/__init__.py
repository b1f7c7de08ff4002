"""A solver for sliding-tile boards of any side, as vexilo.PuzzleCore.get_puzzle() returns them.

    import vexilo
    from vexilo_solver import find, solve

    puzzle = vexilo.PuzzleCore(4)
    puzzle.move_sequence(solve(puzzle.get_puzzle()))  # True: a shortest solution
    find(vexilo.PuzzleCore(5).get_puzzle())  # Solution(moves=..., kind='near-shortest', ...)

solve() gives the moves of the blank, letters for move_sequence; find() gives them with their
kind and a bound on the shortest, and takes a stop flag, a time, threads and progress;
solve_many() gives those of many boards, solved at once on this machine's cores or on a Dask
cluster, in order (solve_as_ready(): each as it is ready). Boards up
to 4x4 get a shortest solution, 5x5 a near-shortest one within about a second (the proven
shortest on request), 6x6 to 16x16 a near-shortest one by beams within about a second once the
6x6 tables are at hand (a reduction to a 5x5 square until then), larger ones a constructive
solution. The pattern databases are built on first need and kept in the user's cache folder,
those that take long to build only when asked: tables_for() builds them ahead of time. The
command vexilo-solve (python -m vexilo_solver) solves boards read from standard input.
"""

import importlib as _importlib
from pkgutil import extend_path as _extend_path

__version__ = "0.2.0"

# A build tree keeps the native part in a folder vexilo_solver of its own, found on the path.
__path__ = _extend_path(__path__, __name__)
# The native module first and by its name, so that a tree without it fails naming it (`from .
# import _solver` would fail as if the package imported itself in a circle).
_importlib.import_module("._solver", __name__)

from ._board import Board, inverse  # noqa: E402
from ._find import (  # noqa: E402
    CONSTRUCTIVE,
    NEAR_SHORTEST,
    SHORTEST,
    Solution,
    SolverFault,
    find,
    solve,
    solve_constructive,
)
from ._many import solve_as_ready, solve_many  # noqa: E402
from ._stop import Cancelled, Stop  # noqa: E402
from ._tables import (  # noqa: E402
    Progress,
    full_tables_side,
    tables_for,
    tables_ready,
    tables_used,
)

__all__ = [
    "CONSTRUCTIVE",
    "NEAR_SHORTEST",
    "SHORTEST",
    "Board",
    "Cancelled",
    "Progress",
    "Solution",
    "SolverFault",
    "Stop",
    "find",
    "full_tables_side",
    "inverse",
    "solve",
    "solve_as_ready",
    "solve_constructive",
    "solve_many",
    "tables_for",
    "tables_ready",
    "tables_used",
]
