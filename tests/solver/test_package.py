"""The solver's package as a programmer meets it: the names it offers, the old import that still
works and says where the solver went, and the engine's module, which offers the engine alone."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import vexilo
import vexilo_solver


def test_the_package_offers_its_face_and_nothing_else() -> None:
    offered = set(vexilo_solver.__all__)
    assert {"solve", "find", "Solution", "Stop", "Cancelled", "SolverFault"} <= offered
    assert {"tables_for", "tables_ready", "tables_used", "solve_constructive"} <= offered
    assert all(hasattr(vexilo_solver, name) for name in offered)
    # Submodules show up once imported; nothing else public is left lying about.
    public = {name for name in dir(vexilo_solver) if not name.startswith("_")}
    assert public - offered <= {"command"}
    assert vexilo.__all__ == ["PuzzleCore"]


def test_stop_behaves_as_an_event_does() -> None:
    stop = vexilo_solver.Stop()
    assert not stop.is_set()
    stop.set()
    stop.set()
    assert stop.is_set()
    with pytest.raises(vexilo_solver.Cancelled):
        vexilo_solver.find([[1, 2, 3], [4, 5, 6], [0, 7, 8]], stop=stop)


@pytest.mark.own_process
def test_the_old_import_works_and_warns_naming_the_new_one() -> None:
    code = "from vexilo_game.solver import solve\nprint(solve([[1, 2], [0, 3]]))\n"
    result = subprocess.run(
        [sys.executable, "-W", "always::DeprecationWarning", "-c", code],
        capture_output=True,
        text=True,
        env={**os.environ},
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "R\n"
    # The warning names the importing line, not the package's own code.
    assert result.stderr.startswith("<string>:1: DeprecationWarning: ")
    assert (
        "vexilo_game.solver is deprecated: the solver is the package vexilo_solver "
        "(from vexilo_solver import solve)"
    ) in result.stderr
