"""A terminal game on the vexilo engine, with a solver for any board.

Run it with ``python -m vexilo_game`` or ``vexilo-play``; ``vexilo_game.solver.solve`` turns a
board from ``PuzzleCore.get_puzzle()`` into letters for ``move_sequence``.
"""
