"""A terminal game on the vexilo engine, with hints and answers from the solver vexilo_solver.

Run it with ``python -m vexilo_game`` or ``vexilo-play``.
"""

from typing import Any


def __getattr__(name: str) -> Any:
    # The version is the solver's, read only when asked for: importing the game's package must
    # not need the native modules, so that `python -m vexilo_game` can say how to build them.
    if name == "__version__":
        from vexilo_solver import __version__

        return __version__
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
