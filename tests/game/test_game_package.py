"""The package as a programmer meets it: the README's first example run as the README says, from
a folder outside the tree, its types, the version, and the game without the module built."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path
from typing import Sequence

import pytest

import vexilo
import vexilo_game
from support.pane import found

ROOT = Path(__file__).resolve().parents[2]
# Every test runs the package in a process of its own.
pytestmark = pytest.mark.own_process
# The build tree that this suite runs on, which the README's command names.
TREE = Path(vexilo.__file__).resolve().parent

# The engine's scramble can end at the solved layout.
SOLVED_DEAL = "from support.model import ModelPuzzle as PuzzleCore\n"


@pytest.fixture
def short_game(tmp_path: Path) -> Path:
    """The README's first example, saved in a folder of its own as the README says."""
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    example = re.compile(r"## A short game\n\n```python\n(.*?)```", re.S)
    source = found(example, readme).group(1)
    assert "PYTHONPATH=~/vexilo/build/pypy pypy3 short_game.py" in readme
    folder = tmp_path / "elsewhere"
    folder.mkdir()
    (folder / "short_game.py").write_text(source, encoding="utf-8")
    return folder


def run(command: list[str], cwd: Path, path: Sequence[Path]) -> subprocess.CompletedProcess[str]:
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(map(str, path))}
    env.pop("MYPYPATH", None)
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)


def trees_built_by(target: str) -> set[str]:
    """The build trees that a make target builds, read from the Makefile's recipe."""
    makefile = (ROOT / "Makefile").read_text(encoding="utf-8")
    recipe = found(re.compile(rf"^{target}:.*\n((?:\t.*\n)+)", re.M), makefile).group(1)
    return set(re.findall(r"\$\(call tree,(\w+),", recipe))


def test_the_readme_commands_run_in_their_order() -> None:
    # Each command that runs the example on a build tree comes after one that builds it.
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    block = found(re.compile(r"## A short game\n.*?```sh\n(.*?)```", re.S), readme).group(1)
    built: set[str] = set()
    for line in block.splitlines():
        made = re.search(r"\bmake\b.*\b(build|play)\b", line)
        if made:
            built |= trees_built_by(made.group(1))
        for tree in re.findall(r"/build/(\w+)", line):
            assert tree in built, f"{line!r} runs on build/{tree} before a command builds it"
    assert built == {"pypy", "cpython"}
    assert trees_built_by("play") == {"pypy"}
    assert "`make play` builds it for PyPy alone, into `build/pypy`" in readme


def test_the_readme_example_runs_from_any_folder_with_the_build_tree_alone(
    short_game: Path,
) -> None:
    result = run([sys.executable, "short_game.py"], short_game, [TREE])
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[-3:-1] == ["True", "[[1, 2, 3], [4, 5, 6], [7, 8, 0]]"]
    assert re.fullmatch(r"\d+:\d+:\d+", lines[-1])


def test_the_readme_example_holds_for_a_board_scrambled_to_the_goal(
    short_game: Path, tmp_path: Path
) -> None:
    (tmp_path / "vexilo.py").write_text(SOLVED_DEAL, encoding="utf-8")
    result = run([sys.executable, "short_game.py"], short_game, [tmp_path, ROOT / "tests", TREE])
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[:3] == ["[1, 2, 3]", "[4, 5, 6]", "[7, 8, 0]"]
    assert result.stdout.splitlines()[-3:-1] == ["True", "[[1, 2, 3], [4, 5, 6], [7, 8, 0]]"]


def test_type_checkers_see_the_readme_example_typed_through_the_build_tree(
    short_game: Path,
) -> None:
    pytest.importorskip("mypy", reason="CPython only: the tests install mypy for CPython alone")
    program = short_game / "short_game.py"
    program.write_text(program.read_text() + "reveal_type(solve)\n")
    result = run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "short_game.py"],
        short_game,
        [TREE],
    )
    assert result.returncode == 0, result.stdout
    assert "(rows: typing.Sequence[typing.Sequence[int]], optimal: bool =) -> str" in result.stdout


def test_the_game_without_the_module_built_says_how_to_build_it_in_one_line(tmp_path: Path) -> None:
    # Without site-packages nor a build tree, only the sources are in reach.
    result = run([sys.executable, "-S", "-m", "vexilo_game"], tmp_path, [ROOT])
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr == (
        "vexilo-play: the native module vexilo is not built: run `make play` in the source tree, "
        "or `make build` and put build/pypy on PYTHONPATH, or `pip install .`\n"
    )


def test_the_newest_release_in_the_changelog_is_the_version() -> None:
    changelog = (ROOT / "CHANGELOG.md").read_text(encoding="utf-8")
    releases = re.findall(r"^## (\d+\.\d+\.\d+) \((\d{4}-\d\d-\d\d)\)$", changelog, re.M)
    headings = re.findall(r"^## (.*)$", changelog, re.M)
    # Only "Unreleased" may stand above the newest release, and every release has its date.
    assert headings[: headings.index(f"{releases[0][0]} ({releases[0][1]})")] in (
        [],
        ["Unreleased"],
    )
    assert len(releases) == len(headings) - headings[:1].count("Unreleased")
    assert releases[0][0] == vexilo_game.__version__


def test_the_version_is_the_packages() -> None:
    result = run([sys.executable, "-m", "vexilo_game", "--version"], ROOT, [ROOT, TREE])
    assert result.returncode == 0
    assert result.stdout == f"vexilo-play {vexilo_game.__version__}\n"
    assert re.fullmatch(r"\d+\.\d+\.\d+", vexilo_game.__version__)
