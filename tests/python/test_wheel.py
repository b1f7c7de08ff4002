"""The wheel as a user gets it: built by pip with this interpreter, installed into a fresh
virtual environment, and played there."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Mapping, Optional

import pytest

from support.pane import GamePane, shown_text
from vexilo_solver import __version__

ROOT = Path(__file__).resolve().parents[2]
# Every test checks the wheel, built and run in processes of its own.
pytestmark = [pytest.mark.own_build, pytest.mark.own_process]


def run(
    *command: str,
    env: Optional[Mapping[str, str]] = None,
    cwd: Optional[Path] = None,
    input: Optional[str] = None,
) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        command, check=True, capture_output=True, text=True, env=env, cwd=cwd, input=input
    )


# The wheel, the environment it is installed in, and the variables to run it with.
Installed = tuple[Path, Path, dict[str, str]]


@pytest.fixture(scope="module")
def installed(tmp_path_factory: pytest.TempPathFactory) -> Installed:
    """The wheel's path and a fresh environment holding it, with nothing from the source tree
    or the build folders in reach."""
    place = tmp_path_factory.mktemp("wheel")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = str(os.cpu_count() or 2)
    pip = [sys.executable, "-m", "pip", "--disable-pip-version-check"]
    run(*pip, "wheel", "--no-deps", "-q", "-w", str(place), str(ROOT), env=env, cwd=place)
    (wheel,) = place.glob("vexilo-*.whl")
    fresh = place / "fresh"
    run(sys.executable, "-m", "venv", "--without-pip", str(fresh), env=env)
    python = fresh / "bin" / "python"
    run(*pip, "--python", str(python), "install", "-q", "--no-deps", str(wheel), env=env)
    return wheel, fresh, env


def test_the_wheel_carries_the_module_its_stub_the_game_the_script_and_the_licence(
    installed: Installed,
) -> None:
    wheel, _, _ = installed
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = f"vexilo-{__version__}.dist-info"
        metadata = archive.read(f"{info}/METADATA").decode()
        entry_points = archive.read(f"{info}/entry_points.txt").decode()
        licence = archive.read(f"{info}/licenses/LICENSE").decode()
    assert wheel.name.startswith(f"vexilo-{__version__}-")
    assert [n for n in names if n.startswith("vexilo.") and n.endswith(".so")]
    assert [n for n in names if n.startswith("vexilo_solver/_solver.") and n.endswith(".so")]
    assert {"vexilo.pyi", "vexilo-stubs/__init__.pyi", "vexilo_solver/_solver.pyi"} <= names
    assert {"vexilo_solver/py.typed", "vexilo_game/py.typed"} <= names
    game = ("__main__", "app", "game", "view", "solver")
    assert {f"vexilo_game/{m}.py" for m in game} <= names
    solver = ("__init__", "__main__", "command")
    assert {f"vexilo_solver/{m}.py" for m in solver} <= names
    assert not [n for n in names if "__pycache__" in n or n.startswith("tests/")]
    assert "vexilo-play = vexilo_game.app:main" in entry_points
    assert "vexilo-solve = vexilo_solver.command:main" in entry_points
    assert "Requires-Python: >=3.9" in metadata
    assert "Classifier: Programming Language :: Python :: Implementation :: PyPy" in metadata
    assert {"License-Expression: MIT", "License-File: LICENSE"} <= set(metadata.splitlines())
    assert licence == (ROOT / "LICENSE").read_text()


def test_the_installed_game_plays_and_is_solved(installed: Installed, tmp_path: Path) -> None:
    _, fresh, env = installed
    found = run(
        str(fresh / "bin" / "python"),
        "-c",
        "import vexilo, vexilo_game; print(vexilo.__file__); print(vexilo_game.__file__)",
        env=env,
        cwd=tmp_path,
    ).stdout.split()
    assert all(Path(path).is_relative_to(fresh) for path in found), found

    pane = GamePane(
        [str(fresh / "bin" / "vexilo-play"), "--size", "3"],
        tmp_path,
        env={"PYTHONPATH": ""},
        cwd=tmp_path,
    )
    try:
        pane.wait_for(lambda text: "vexilo 3x3" in text)
        pane.keys("Up", "Left", "?", "!")
        text = shown_text(pane.wait_for(lambda text: "Solved in" in text))
        assert re.search(r"by the solver|then the solver played", text), text
        pane.keys("q")
        assert pane.ended()[0] == "exit 0, terminal restored"
    finally:
        pane.close()


@pytest.mark.parametrize("command", [["vexilo-solve"], ["python", "-m", "vexilo_solver"]])
def test_the_installed_command_solves(
    installed: Installed, tmp_path: Path, command: list[str]
) -> None:
    _, fresh, env = installed
    boards = "8 6 7 2 5 4 3 0 1\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 0 15\n"
    program = [str(fresh / "bin" / command[0]), *command[1:]]
    result = run(*program, input=boards, env=env, cwd=tmp_path)
    lines = [line.split("\t") for line in result.stdout.splitlines()]
    assert [(length, kind) for length, kind, *_ in lines] == [
        ("31", "shortest"),
        ("1", "shortest"),
    ]


def test_type_checkers_find_the_installed_stub(installed: Installed, tmp_path: Path) -> None:
    pytest.importorskip("mypy", reason="CPython only: the tests install mypy for CPython alone")
    _, fresh, env = installed
    program = tmp_path / "uses_vexilo.py"
    program.write_text(
        "import vexilo\n"
        "from vexilo_solver import solve\n"
        "reveal_type(vexilo.PuzzleCore(3).get_puzzle())\n"
        "reveal_type(vexilo.PuzzleCore(3).move_tile('U'))\n"
        "reveal_type(solve)\n"
    )
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--python-executable", str(fresh / "bin" / "python"), str(program)],
        capture_output=True, text=True, env=env, cwd=tmp_path,
    )  # fmt: skip
    assert result.returncode == 0, result.stdout
    assert 'Revealed type is "list[list[int]]"' in result.stdout
    assert "Literal['U'] | Literal['D'] | Literal['L'] | Literal['R'] | Literal['']" in (
        result.stdout
    )
    # The solver's package is typed too.
    assert "(rows: typing.Sequence[typing.Sequence[int]], optimal: bool =) -> str" in result.stdout
