"""The solver's old place: it is the package vexilo_solver now."""

import warnings

from vexilo_solver import *  # noqa: F403
from vexilo_solver import __all__  # noqa: F401

warnings.warn(
    "vexilo_game.solver is deprecated: the solver is the package vexilo_solver "
    "(from vexilo_solver import solve)",
    DeprecationWarning,
    stacklevel=2,
)
