"""A terminal game on the vexilo engine, with a solver for any board.

Run it with ``python -m vexilo_game`` or ``vexilo-play``; ``vexilo_game.solver.solve`` turns a
board from ``PuzzleCore.get_puzzle()`` into letters for ``move_sequence``.
"""

from pkgutil import extend_path

__version__ = "0.1.0"

# A build tree keeps the native part in a folder vexilo_game of its own, found on the path.
__path__ = extend_path(__path__, __name__)
